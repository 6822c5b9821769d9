#pragma once

// The vocabulary of Wide.h on two 256-bit registers (AVX2 and FMA), for the processors
// that lack AVX-512, which are most. AVX2 has no mask registers, no masked arithmetic,
// no compress and no conversions of 64-bit integers, so those are built here from what
// it has: a lane mask becomes a vector of all-ones lanes, a compress a permutation from a
// small table, and a 16-bit field a 32-bit one before it is converted. Included only by
// the kernels compiled for it and by the tests of the vocabulary.

#include <array>

#include "sim/fast/Wide.h"

#ifdef TRELVO_VECTORS
#define TRELVO_AVX2_TARGET __attribute__((target("avx2,fma,popcnt")))

namespace avx2_tables {

/// For each mask of eight lanes, the lanes it holds in order, one byte each (0 after
/// them): the permutation that packs 32-bit lanes to the front.
constexpr std::array<uint64_t, 256> packEight() {
  std::array<uint64_t, 256> t{};
  for (unsigned m = 0; m < 256; ++m) {
    uint64_t v = 0;
    int at = 0;
    for (unsigned k = 0; k < 8; ++k) {
      if ((m >> k) & 1) v |= uint64_t{k} << (8 * at++);
    }
    t[m] = v;
  }
  return t;
}
inline constexpr std::array<uint64_t, 256> kPackEight = packEight();

/// For each mask of four 64-bit lanes, the pairs of 32-bit lanes that pack them to the
/// front, one byte each.
constexpr std::array<uint64_t, 16> packFour() {
  std::array<uint64_t, 16> t{};
  for (unsigned m = 0; m < 16; ++m) {
    uint64_t v = 0;
    int at = 0;
    for (unsigned k = 0; k < 4; ++k) {
      if ((m >> k) & 1) {
        v |= uint64_t{2 * k} << (8 * at++);
        v |= uint64_t{2 * k + 1} << (8 * at++);
      }
    }
    t[m] = v;
  }
  return t;
}
inline constexpr std::array<uint64_t, 16> kPackFour = packFour();

}  // namespace avx2_tables

/// The vocabulary on two 256-bit registers: lanes 0 to 3 in `lo`, 4 to 7 in `hi`.
struct TAvx2Lanes {
  struct D {
    __m256d lo, hi;
  };
  using I = __m256i;
  struct E {
    __m256i lo, hi;
  };

  /// All-ones in each 64-bit lane k (of four) whose bit k of m is set.
  TRELVO_AVX2_TARGET static __m256i lanes64(unsigned m) {
    const __m256i bits = _mm256_setr_epi64x(1, 2, 4, 8);
    return _mm256_cmpeq_epi64(
        _mm256_and_si256(_mm256_set1_epi64x(static_cast<long long>(m & 15)), bits), bits);
  }
  /// All-ones in each 32-bit lane k whose bit k of m is set.
  TRELVO_AVX2_TARGET static __m256i lanes32(TLaneMask m) {
    const __m256i bits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    return _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(m), bits), bits);
  }
  TRELVO_AVX2_TARGET static TLaneMask maskOf(__m256d lo, __m256d hi) {
    return static_cast<TLaneMask>(_mm256_movemask_pd(lo) | _mm256_movemask_pd(hi) << 4);
  }
  TRELVO_AVX2_TARGET static TLaneMask maskOf(__m256i lo, __m256i hi) {
    return maskOf(_mm256_castsi256_pd(lo), _mm256_castsi256_pd(hi));
  }
  /// How many lanes a mask holds, by the processor's population count.
  TRELVO_AVX2_TARGET static int count(unsigned m) { return __builtin_popcount(m & 0xFFu); }
  TRELVO_AVX2_TARGET static TLaneMask maskOf32(__m256i m) {
    return static_cast<TLaneMask>(_mm256_movemask_ps(_mm256_castsi256_ps(m)));
  }

  TRELVO_AVX2_TARGET static D set1(double x) { return {_mm256_set1_pd(x), _mm256_set1_pd(x)}; }
  TRELVO_AVX2_TARGET static D zero() { return {_mm256_setzero_pd(), _mm256_setzero_pd()}; }
  TRELVO_AVX2_TARGET static D load(TLaneMask m, const double* p) {
    if (m == 0xFF) return {_mm256_loadu_pd(p), _mm256_loadu_pd(p + 4)};
    // A masked load reads nothing of the lanes left out, which may lie past the end.
    return {_mm256_maskload_pd(p, lanes64(m)), _mm256_maskload_pd(p + 4, lanes64(m >> 4))};
  }
  TRELVO_AVX2_TARGET static D loadOr(D rest, TLaneMask m, const double* p) {
    return select(m, load(m, p), rest);
  }
  TRELVO_AVX2_TARGET static void store(double* p, TLaneMask m, D a) {
    if (m == 0xFF) {
      _mm256_storeu_pd(p, a.lo);
      _mm256_storeu_pd(p + 4, a.hi);
      return;
    }
    _mm256_maskstore_pd(p, lanes64(m), a.lo);
    _mm256_maskstore_pd(p + 4, lanes64(m >> 4u), a.hi);
  }
  TRELVO_AVX2_TARGET static D add(D a, D b) {
    return {_mm256_add_pd(a.lo, b.lo), _mm256_add_pd(a.hi, b.hi)};
  }
  TRELVO_AVX2_TARGET static D sub(D a, D b) {
    return {_mm256_sub_pd(a.lo, b.lo), _mm256_sub_pd(a.hi, b.hi)};
  }
  TRELVO_AVX2_TARGET static D mul(D a, D b) {
    return {_mm256_mul_pd(a.lo, b.lo), _mm256_mul_pd(a.hi, b.hi)};
  }
  TRELVO_AVX2_TARGET static D div(D a, D b) {
    return {_mm256_div_pd(a.lo, b.lo), _mm256_div_pd(a.hi, b.hi)};
  }
  TRELVO_AVX2_TARGET static D mulAdd(D a, D b, D c) {
    return {_mm256_fmadd_pd(a.lo, b.lo, c.lo), _mm256_fmadd_pd(a.hi, b.hi, c.hi)};
  }
  TRELVO_AVX2_TARGET static D min(D a, D b) {
    return {_mm256_min_pd(a.lo, b.lo), _mm256_min_pd(a.hi, b.hi)};
  }
  TRELVO_AVX2_TARGET static D max(D a, D b) {
    return {_mm256_max_pd(a.lo, b.lo), _mm256_max_pd(a.hi, b.hi)};
  }
  TRELVO_AVX2_TARGET static D abs(D a) {
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(INT64_MAX));
    return {_mm256_and_pd(a.lo, magnitude), _mm256_and_pd(a.hi, magnitude)};
  }
  TRELVO_AVX2_TARGET static D floor(D a) {
    constexpr int down = _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC;
    return {_mm256_round_pd(a.lo, down), _mm256_round_pd(a.hi, down)};
  }
  /// The exponent field minus the bias for normal numbers, -inf for zero, +inf for an
  /// infinity and the lane itself for NaN; subnormals, which never arise in the kernels'
  /// weights but must still agree, take the portable form.
  TRELVO_AVX2_TARGET static __m256d exponentOfFour(__m256d a, bool& subnormal) {
    const __m256i bits = _mm256_castpd_si256(a);
    const __m256i field = _mm256_and_si256(bits, _mm256_set1_epi64x(0x7FF0000000000000));
    // e + 2^52 as a double from its bits, then less 2^52 and the bias: both exact.
    const __m256d biased =
        _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(_mm256_srli_epi64(field, 52),
                                                          _mm256_set1_epi64x(0x4330000000000000))),
                      _mm256_set1_pd(0x1p52 + 1023));
    const __m256i magnitude = _mm256_and_si256(bits, _mm256_set1_epi64x(INT64_MAX));
    const __m256d isZero =
        _mm256_castsi256_pd(_mm256_cmpeq_epi64(magnitude, _mm256_setzero_si256()));
    const __m256i top = _mm256_set1_epi64x(0x7FF0000000000000);
    const __m256d isSpecial = _mm256_castsi256_pd(_mm256_cmpeq_epi64(field, top));
    const __m256d isNaN = _mm256_cmp_pd(a, a, _CMP_UNORD_Q);
    const __m256d lowField = _mm256_castsi256_pd(_mm256_cmpeq_epi64(field, _mm256_setzero_si256()));
    subnormal = _mm256_movemask_pd(_mm256_andnot_pd(isZero, lowField)) != 0;
    __m256d r = _mm256_blendv_pd(biased, _mm256_set1_pd(-HUGE_VAL), isZero);
    r = _mm256_blendv_pd(r, _mm256_set1_pd(HUGE_VAL), isSpecial);
    return _mm256_blendv_pd(r, a, isNaN);
  }
  TRELVO_AVX2_TARGET static D exponent(D a) {
    bool low = false, high = false;
    D r{exponentOfFour(a.lo, low), exponentOfFour(a.hi, high)};
    if (low || high) {
      TPortableLanes::D p;
      _mm256_storeu_pd(p.v, a.lo);
      _mm256_storeu_pd(p.v + 4, a.hi);
      p = TPortableLanes::exponent(p);
      r = {_mm256_loadu_pd(p.v), _mm256_loadu_pd(p.v + 4)};
    }
    return r;
  }
  TRELVO_AVX2_TARGET static D shiftInOnes(D a, int s) {
    const __m256d ones = _mm256_set1_pd(1.0);
    switch (s) {
      case 1: {
        // Lanes 1 to 4, then 5 to 7 and a one: each half from itself and the half after.
        const __m256d mid = _mm256_permute2f128_pd(a.lo, a.hi, 0x21);
        const __m256d end = _mm256_permute2f128_pd(a.hi, ones, 0x21);
        return {_mm256_shuffle_pd(a.lo, mid, 0x5), _mm256_shuffle_pd(a.hi, end, 0x5)};
      }
      case 2:
        return {_mm256_permute2f128_pd(a.lo, a.hi, 0x21), _mm256_permute2f128_pd(a.hi, ones, 0x21)};
      default:
        return {a.hi, ones};
    }
  }
  TRELVO_AVX2_TARGET static D broadcastFirst(D a) {
    const __m256d f = _mm256_permute4x64_pd(a.lo, 0);
    return {f, f};
  }
  TRELVO_AVX2_TARGET static double first(D a) { return _mm256_cvtsd_f64(a.lo); }
  TRELVO_AVX2_TARGET static D select(TLaneMask m, D a, D b) {
    return {_mm256_blendv_pd(b.lo, a.lo, _mm256_castsi256_pd(lanes64(m))),
            _mm256_blendv_pd(b.hi, a.hi, _mm256_castsi256_pd(lanes64(m >> 4u)))};
  }
  TRELVO_AVX2_TARGET static double sumOf(D a) {
    const __m256d q = _mm256_add_pd(a.hi, a.lo);
    const __m128d p = _mm_add_pd(_mm256_extractf128_pd(q, 1), _mm256_castpd256_pd128(q));
    return _mm_cvtsd_f64(_mm_add_pd(p, _mm_unpackhi_pd(p, p)));
  }
  TRELVO_AVX2_TARGET static double maxOf(D a) {
    const __m256d q = _mm256_max_pd(a.hi, a.lo);
    const __m128d p = _mm_max_pd(_mm256_extractf128_pd(q, 1), _mm256_castpd256_pd128(q));
    return _mm_cvtsd_f64(_mm_max_pd(p, _mm_unpackhi_pd(p, p)));
  }
  TRELVO_AVX2_TARGET static TLaneMask greater(D a, D b) {
    return maskOf(_mm256_cmp_pd(a.lo, b.lo, _CMP_GT_OQ), _mm256_cmp_pd(a.hi, b.hi, _CMP_GT_OQ));
  }
  TRELVO_AVX2_TARGET static TLaneMask less(D a, D b) {
    return maskOf(_mm256_cmp_pd(a.lo, b.lo, _CMP_LT_OQ), _mm256_cmp_pd(a.hi, b.hi, _CMP_LT_OQ));
  }
  TRELVO_AVX2_TARGET static TLaneMask ordered(D a, D b) {
    return maskOf(_mm256_cmp_pd(a.lo, b.lo, _CMP_ORD_Q), _mm256_cmp_pd(a.hi, b.hi, _CMP_ORD_Q));
  }
  TRELVO_AVX2_TARGET static I truncToInt(D a) {
    // Out of range or not a number, the conversion gives INT32_MIN, as the others do.
    return _mm256_set_m128i(_mm256_cvttpd_epi32(a.hi), _mm256_cvttpd_epi32(a.lo));
  }
  TRELVO_AVX2_TARGET static TLaneMask lessEqual(D a, D b) {
    return maskOf(_mm256_cmp_pd(a.lo, b.lo, _CMP_LE_OQ), _mm256_cmp_pd(a.hi, b.hi, _CMP_LE_OQ));
  }
  TRELVO_AVX2_TARGET static TLaneMask lessThanSquareAsFloats(D a, I r) {
    const __m256 f = _mm256_cvtepi32_ps(r);
    const __m256 x = _mm256_set_m128(_mm256_cvtpd_ps(a.hi), _mm256_cvtpd_ps(a.lo));
    return static_cast<TLaneMask>(
        _mm256_movemask_ps(_mm256_cmp_ps(x, _mm256_mul_ps(f, f), _CMP_LT_OQ)));
  }
  /// The lanes of m among four packed to the front, zeros after them.
  TRELVO_AVX2_TARGET static __m256d packFour(__m256d a, unsigned m) {
    const __m256i order =
        _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(avx2_tables::kPackFour[m])));
    const __m256d packed = _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(a), order));
    return _mm256_and_pd(
        packed, _mm256_castsi256_pd(lanes64((1u << count(static_cast<TLaneMask>(m))) - 1)));
  }
  TRELVO_AVX2_TARGET static void compress(double* out, TLaneMask keep, D a) {
    // Zeros beyond the first half's place, the first half packed, then the second
    // packed after the first half's lanes.
    _mm256_storeu_pd(out + 4, _mm256_setzero_pd());
    _mm256_storeu_pd(out, packFour(a.lo, keep & 15u));
    _mm256_storeu_pd(out + count(keep & 15u), packFour(a.hi, keep >> 4u));
  }

  TRELVO_AVX2_TARGET static I set1i(int32_t x) { return _mm256_set1_epi32(x); }
  TRELVO_AVX2_TARGET static I loadi(TLaneMask m, const int32_t* p) {
    if (m == 0xFF) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return _mm256_maskload_epi32(p, lanes32(m));
  }
  TRELVO_AVX2_TARGET static void storei(int32_t* p, TLaneMask m, I a) {
    _mm256_maskstore_epi32(p, lanes32(m), a);
  }
  TRELVO_AVX2_TARGET static I subi(I a, I b) { return _mm256_sub_epi32(a, b); }
  TRELVO_AVX2_TARGET static I addi(I a, I b) { return _mm256_add_epi32(a, b); }
  TRELVO_AVX2_TARGET static I absi(I a) { return _mm256_abs_epi32(a); }
  TRELVO_AVX2_TARGET static I selecti(TLaneMask m, I a, I b) {
    return _mm256_blendv_epi8(b, a, lanes32(m));
  }
  TRELVO_AVX2_TARGET static TLaneMask greateri(I a, I b) {
    return maskOf32(_mm256_cmpgt_epi32(a, b));
  }
  TRELVO_AVX2_TARGET static TLaneMask equali(I a, I b) {
    return maskOf32(_mm256_cmpeq_epi32(a, b));
  }
  TRELVO_AVX2_TARGET static int32_t lane(I a, int k) {
    alignas(32) int32_t v[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(v), a);
    return v[k];
  }
  TRELVO_AVX2_TARGET static I withLane(I a, int k, int32_t x) {
    return selecti(static_cast<TLaneMask>(1u << k), _mm256_set1_epi32(x), a);
  }
  /// By eight loads: as on AVX-512, a gather instruction is no faster.
  TRELVO_AVX2_TARGET static D gather(const double* base, I index) {
    alignas(32) int32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), index);
    return {_mm256_setr_pd(base[at[0]], base[at[1]], base[at[2]], base[at[3]]),
            _mm256_setr_pd(base[at[4]], base[at[5]], base[at[6]], base[at[7]])};
  }

  TRELVO_AVX2_TARGET static E loade(TLaneMask m, const uint64_t* p) {
    const auto* q = reinterpret_cast<const long long*>(p);
    if (m == 0xFF)
      return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q)),
              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 4))};
    return {_mm256_maskload_epi64(q, lanes64(m)), _mm256_maskload_epi64(q + 4, lanes64(m >> 4u))};
  }
  /// The field in the top 16 bits of each 64-bit lane, shifted down with its sign into
  /// the lane's upper 32 bits, then those four gathered and converted.
  TRELVO_AVX2_TARGET static __m256d shortFieldOfFour(__m256i e, int bit) {
    const __m256i top = _mm256_sll_epi64(e, _mm_cvtsi32_si128(48 - bit));
    const __m256i wide = _mm256_srai_epi32(top, 16);
    const __m256i odd =
        _mm256_permutevar8x32_epi32(wide, _mm256_setr_epi32(1, 3, 5, 7, 1, 3, 5, 7));
    return _mm256_cvtepi32_pd(_mm256_castsi256_si128(odd));
  }
  TRELVO_AVX2_TARGET static D shortField(E e, int bit) {
    return {shortFieldOfFour(e.lo, bit), shortFieldOfFour(e.hi, bit)};
  }
  TRELVO_AVX2_TARGET static E shiftRight(E e, int s) {
    const __m128i count = _mm_cvtsi32_si128(s);
    return {_mm256_srl_epi64(e.lo, count), _mm256_srl_epi64(e.hi, count)};
  }
  TRELVO_AVX2_TARGET static E ande(E e, uint64_t bits) {
    const __m256i b = _mm256_set1_epi64x(static_cast<long long>(bits));
    return {_mm256_and_si256(e.lo, b), _mm256_and_si256(e.hi, b)};
  }
  TRELVO_AVX2_TARGET static TLaneMask anyOf(E e, uint64_t bits) {
    const E masked = ande(e, bits);
    const __m256i none = _mm256_setzero_si256();
    return static_cast<TLaneMask>(
        ~maskOf(_mm256_cmpeq_epi64(masked.lo, none), _mm256_cmpeq_epi64(masked.hi, none)));
  }
  TRELVO_AVX2_TARGET static TLaneMask equale(E e, uint64_t x) {
    const __m256i v = _mm256_set1_epi64x(static_cast<long long>(x));
    return maskOf(_mm256_cmpeq_epi64(e.lo, v), _mm256_cmpeq_epi64(e.hi, v));
  }
  TRELVO_AVX2_TARGET static TLaneMask bitOf(uint64_t word, E index) {
    const __m256i w = _mm256_set1_epi64x(static_cast<long long>(word));
    const __m256i one = _mm256_set1_epi64x(1);
    return maskOf(_mm256_cmpeq_epi64(_mm256_and_si256(_mm256_srlv_epi64(w, index.lo), one), one),
                  _mm256_cmpeq_epi64(_mm256_and_si256(_mm256_srlv_epi64(w, index.hi), one), one));
  }
  TRELVO_AVX2_TARGET static TLaneMask signs(E e) { return maskOf(e.lo, e.hi); }
  TRELVO_AVX2_TARGET static void compressLow32(uint32_t* out, TLaneMask keep, E e) {
    // The low halves of the eight lanes side by side, then packed by the table.
    const __m256i even = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    const __m256i low = _mm256_permute2x128_si256(_mm256_permutevar8x32_epi32(e.lo, even),
                                                  _mm256_permutevar8x32_epi32(e.hi, even), 0x20);
    const __m256i order = _mm256_cvtepu8_epi32(
        _mm_cvtsi64_si128(static_cast<long long>(avx2_tables::kPackEight[keep])));
    const __m256i packed =
        _mm256_and_si256(_mm256_permutevar8x32_epi32(low, order),
                         lanes32(static_cast<TLaneMask>((1u << count(keep)) - 1)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
  }
};
#endif
