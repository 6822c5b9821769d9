#pragma once

// The small vocabulary the vector kernels are written in: eight lanes of doubles (D),
// eight lanes of 32-bit integers (I) and a mask of eight lanes (TLaneMask). It has three
// bodies: TPortableLanes here, plain C++ that runs everywhere; TAvx2Lanes (WideAvx2.h),
// the same operations on two 256-bit registers for processors with AVX2 and FMA, as most
// have; and TAvx512Lanes (WideAvx512.h), on 512-bit registers for processors with
// AVX-512 F, VL and DQ. Every operation but mulAdd gives identical bits in each, so a
// kernel written once over the vocabulary computes the same in any body (WideKernels.h
// holds the kernels); mulAdd rounds once where the body fuses it, and serves only
// estimates that decide nothing within a margin far wider than a rounding.
//
// The kernels run in the widest body the processor has, unless the environment keeps
// them narrower: TRELVO_VECTORS=off keeps every kernel to its portable body, and
// TRELVO_VECTORS=avx2 to at most AVX2.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#define TRELVO_VECTORS 1
// GCC 12's AVX-512 headers trip its own -Wmaybe-uninitialized and -Wuninitialized on
// their placeholder operands (GCC bug 105593); the warning is about the header, not
// about this code.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

/// The bodies of the vocabulary, from the plainest to the widest.
enum class TLanes : uint8_t { Portable, Avx2, Avx512 };
/// "portable", "avx2" or "avx512", as TRELVO_VECTORS names them.
const char* LanesName(TLanes lanes);
/// Whether this processor has the instructions of that body.
bool ProcessorHasLanes(TLanes lanes);
/// The widest body the environment allows: Portable for TRELVO_VECTORS=off, Avx2 for
/// TRELVO_VECTORS=avx2, else Avx512.
TLanes LanesAllowedByEnvironment();
/// Allows bodies up to `widest`; tests run each body and compare them.
void SetLanesAllowed(TLanes widest);
/// The body the kernels run in: the widest the processor has within what is allowed.
TLanes ChosenLanes();
/// Every body the processor has within what the environment allows, plainest first.
std::vector<TLanes> RunnableLanes();
/// Whether a vector body runs (AVX2 or AVX-512), rather than the portable one.
inline bool VectorsOn() {
  return ChosenLanes() != TLanes::Portable;
}

/// Which of eight lanes take part: bit k for lane k.
using TLaneMask = uint8_t;
/// The lanes of a group of eight starting at `at` of n items: all eight, or what is left.
inline TLaneMask LanesFrom(size_t at, size_t n) {
  return n - at >= 8 ? TLaneMask{0xFF} : static_cast<TLaneMask>((1u << (n - at)) - 1);
}

/// How many lanes a mask holds, without a library call where the processor's popcount
/// is not assumed.
inline int LaneCount(TLaneMask m) {
  unsigned v = m;
  v = v - ((v >> 1) & 0x55u);
  v = (v & 0x33u) + ((v >> 2) & 0x33u);
  return static_cast<int>((v + (v >> 4)) & 0x0Fu);
}

/// The vocabulary in plain C++: each operation lane by lane, as the vector instruction
/// defines it (minimum and maximum return the second operand unless the first is
/// strictly smaller or larger, which decides where a NaN goes).
struct TPortableLanes {
  struct D {
    double v[8];
  };
  struct I {
    int32_t v[8];
  };
  static bool in(TLaneMask m, int k) { return ((m >> k) & 1) != 0; }
  template <class F>
  static D map(F f) {
    D r;
    for (int k = 0; k < 8; ++k) r.v[k] = f(k);
    return r;
  }
  template <class F>
  static I mapI(F f) {
    I r;
    for (int k = 0; k < 8; ++k) r.v[k] = f(k);
    return r;
  }
  template <class F>
  static TLaneMask test(F f) {
    unsigned m = 0;
    for (int k = 0; k < 8; ++k) m |= (f(k) ? 1u : 0u) << k;
    return static_cast<TLaneMask>(m);
  }

  static D set1(double x) {
    return map([&](int) { return x; });
  }
  static D zero() { return set1(0.0); }
  /// The lanes of m from p, 0 in the others (which are not read).
  static D load(TLaneMask m, const double* p) {
    return map([&](int k) { return in(m, k) ? p[k] : 0.0; });
  }
  /// The lanes of m from p, the others from `rest`.
  static D loadOr(D rest, TLaneMask m, const double* p) {
    return map([&](int k) { return in(m, k) ? p[k] : rest.v[k]; });
  }
  static void store(double* p, TLaneMask m, D a) {
    for (int k = 0; k < 8; ++k)
      if (in(m, k)) p[k] = a.v[k];
  }
  static D add(D a, D b) {
    return map([&](int k) { return a.v[k] + b.v[k]; });
  }
  static D sub(D a, D b) {
    return map([&](int k) { return a.v[k] - b.v[k]; });
  }
  static D mul(D a, D b) {
    return map([&](int k) { return a.v[k] * b.v[k]; });
  }
  static D div(D a, D b) {
    return map([&](int k) { return a.v[k] / b.v[k]; });
  }
  /// a x b + c, for estimates that lie a margin from what they decide: rounded twice
  /// here, since without the processor's fused instruction assumed std::fma is a library
  /// call, and once in the vector bodies.
  static D mulAdd(D a, D b, D c) {
    return map([&](int k) { return a.v[k] * b.v[k] + c.v[k]; });
  }
  static D min(D a, D b) {
    return map([&](int k) { return a.v[k] < b.v[k] ? a.v[k] : b.v[k]; });
  }
  static D max(D a, D b) {
    return map([&](int k) { return a.v[k] > b.v[k] ? a.v[k] : b.v[k]; });
  }
  /// The magnitude: the sign bit cleared.
  static D abs(D a) {
    return map([&](int k) { return std::fabs(a.v[k]); });
  }
  /// Rounded toward minus infinity. Without SSE4.1's rounding instruction std::floor is a
  /// library call, so it is done here: a double of magnitude 2^52 or more (or NaN) is
  /// whole already, and zero keeps its sign.
  static D floor(D a) {
    return map([&](int k) {
      const double x = a.v[k];
      if (!(std::fabs(x) < 0x1p52) || x == 0) return x;
      const auto t = static_cast<double>(static_cast<int64_t>(x));  // toward zero
      return t > x ? t - 1 : t;
    });
  }
  /// The exponent of |a| as a double: floor(log2 |a|); -inf for 0, +inf for an infinity,
  /// NaN for NaN. Read off the bits (std::logb is a library call).
  static D exponent(D a) {
    return map([&](int k) {
      uint64_t b;
      std::memcpy(&b, &a.v[k], sizeof b);
      const auto e = static_cast<int>((b >> 52) & 0x7FF);
      const uint64_t m = b & ((uint64_t{1} << 52) - 1);
      if (e == 0x7FF) return m != 0 ? a.v[k] : HUGE_VAL;
      if (e != 0) return static_cast<double>(e - 1023);
      if (m == 0) return -HUGE_VAL;
      return static_cast<double>(-1011 - __builtin_clzll(m));  // m x 2^-1074
    });
  }
  /// Lane k takes lane k + s of a, and 1 beyond the last lane.
  static D shiftInOnes(D a, int s) {
    return map([&](int k) { return k + s < 8 ? a.v[k + s] : 1.0; });
  }
  static D broadcastFirst(D a) { return set1(a.v[0]); }
  static double first(D a) { return a.v[0]; }
  /// a in the lanes of m, b in the others.
  static D select(TLaneMask m, D a, D b) {
    return map([&](int k) { return in(m, k) ? a.v[k] : b.v[k]; });
  }
  /// The sum of the lanes, in the vector reduction's order: halves, quarters, pairs.
  static double sumOf(D a) {
    const double q0 = a.v[4] + a.v[0], q1 = a.v[5] + a.v[1], q2 = a.v[6] + a.v[2],
                 q3 = a.v[7] + a.v[3];
    return (q2 + q0) + (q3 + q1);
  }
  /// The largest lane, in the vector reduction's order.
  static double maxOf(D a) {
    const auto mx = [](double x, double y) { return x > y ? x : y; };
    const double q0 = mx(a.v[4], a.v[0]), q1 = mx(a.v[5], a.v[1]), q2 = mx(a.v[6], a.v[2]),
                 q3 = mx(a.v[7], a.v[3]);
    const double p0 = mx(q2, q0), p1 = mx(q3, q1);
    return mx(p0, p1);
  }
  static TLaneMask greater(D a, D b) {
    return test([&](int k) { return a.v[k] > b.v[k]; });
  }
  static TLaneMask less(D a, D b) {
    return test([&](int k) { return a.v[k] < b.v[k]; });
  }
  /// Neither lane is a NaN.
  static TLaneMask ordered(D a, D b) {
    return test([&](int k) { return !std::isnan(a.v[k]) && !std::isnan(b.v[k]); });
  }
  /// Truncated toward 0; INT32_MIN where that is out of range or not a number.
  static I truncToInt(D a) {
    return mapI([&](int k) {
      const double x = a.v[k];
      return x > -2147483649.0 && x < 2147483648.0 ? static_cast<int32_t>(x) : INT32_MIN;
    });
  }

  static TLaneMask lessEqual(D a, D b) {
    return test([&](int k) { return a.v[k] <= b.v[k]; });
  }
  /// Whether a, rounded to single precision, is less than r squared in single precision
  /// (r converted to it first).
  static TLaneMask lessThanSquareAsFloats(D a, I r) {
    return test([&](int k) {
      const auto f = static_cast<float>(r.v[k]);
      return static_cast<float>(a.v[k]) < f * f;
    });
  }
  /// Packs the lanes of `keep` to the front and stores all eight (0 after them).
  static void compress(double* out, TLaneMask keep, D a) {
    int at = 0;
    for (int k = 0; k < 8; ++k)
      if (in(keep, k)) out[at++] = a.v[k];
    while (at < 8) out[at++] = 0.0;
  }

  static int count(TLaneMask m) { return LaneCount(m); }
  static I set1i(int32_t x) {
    return mapI([&](int) { return x; });
  }
  static I loadi(TLaneMask m, const int32_t* p) {
    return mapI([&](int k) { return in(m, k) ? p[k] : 0; });
  }
  static void storei(int32_t* p, TLaneMask m, I a) {
    for (int k = 0; k < 8; ++k)
      if (in(m, k)) p[k] = a.v[k];
  }
  /// Wrapping, as the instruction does.
  static I subi(I a, I b) {
    return mapI([&](int k) {
      return static_cast<int32_t>(static_cast<uint32_t>(a.v[k]) - static_cast<uint32_t>(b.v[k]));
    });
  }
  static I addi(I a, I b) {
    return mapI([&](int k) {
      return static_cast<int32_t>(static_cast<uint32_t>(a.v[k]) + static_cast<uint32_t>(b.v[k]));
    });
  }
  /// INT32_MIN stays itself, as the instruction leaves it.
  static I absi(I a) {
    return mapI([&](int k) {
      const auto u = static_cast<uint32_t>(a.v[k]);
      return static_cast<int32_t>(a.v[k] < 0 ? 0u - u : u);
    });
  }
  static I selecti(TLaneMask m, I a, I b) {
    return mapI([&](int k) { return in(m, k) ? a.v[k] : b.v[k]; });
  }
  static TLaneMask greateri(I a, I b) {
    return test([&](int k) { return a.v[k] > b.v[k]; });
  }
  static TLaneMask equali(I a, I b) {
    return test([&](int k) { return a.v[k] == b.v[k]; });
  }
  static int32_t lane(I a, int k) { return a.v[k]; }
  static I withLane(I a, int k, int32_t x) {
    a.v[k] = x;
    return a;
  }
  /// base[index[k]] for each lane.
  static D gather(const double* base, I index) {
    return map([&](int k) { return base[index.v[k]]; });
  }

  // Eight 64-bit words (E), each holding packed fields.
  struct E {
    uint64_t v[8];
  };
  /// By bytes, so that p may point at packed structures of the same size.
  static E loade(TLaneMask m, const uint64_t* p) {
    E r{};
    for (int k = 0; k < 8; ++k)
      if (in(m, k)) std::memcpy(&r.v[k], p + k, sizeof(uint64_t));
    return r;
  }
  /// The signed 16-bit field from bit `bit` on, as a double.
  static D shortField(E e, int bit) {
    return map([&](int k) { return static_cast<double>(static_cast<int16_t>(e.v[k] >> bit)); });
  }
  static E shiftRight(E e, int s) {
    for (uint64_t& w : e.v) w >>= s;
    return e;
  }
  static E ande(E e, uint64_t bits) {
    for (uint64_t& w : e.v) w &= bits;
    return e;
  }
  /// Whether any of `bits` is set, lane by lane.
  static TLaneMask anyOf(E e, uint64_t bits) {
    return test([&](int k) { return (e.v[k] & bits) != 0; });
  }
  static TLaneMask equale(E e, uint64_t x) {
    return test([&](int k) { return e.v[k] == x; });
  }
  /// Bit index[k] of `word`, lane by lane (index below 64).
  static TLaneMask bitOf(uint64_t word, E index) {
    return test([&](int k) { return ((word >> index.v[k]) & 1) != 0; });
  }
  /// The top bit of each lane.
  static TLaneMask signs(E e) {
    return test([&](int k) { return (e.v[k] >> 63) != 0; });
  }
  /// Packs the low 32 bits of the lanes of `keep` to the front and stores all eight.
  static void compressLow32(uint32_t* out, TLaneMask keep, E e) {
    int at = 0;
    for (int k = 0; k < 8; ++k)
      if (in(keep, k)) out[at++] = static_cast<uint32_t>(e.v[k]);
    while (at < 8) out[at++] = 0;
  }
};
