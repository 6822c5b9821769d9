// The vocabulary of the vector kernels, operation by operation: each vector body must give
// the portable body's bits on the same inputs (mulAdd, which the vector bodies fuse, the
// library's fma), for ordinary numbers and for the edges: both zeros, subnormals,
// infinities, NaN, integers out of range, every mask.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "sim/fast/Wide.h"
#include "sim/fast/WideAvx2.h"
#include "sim/fast/WideAvx512.h"

namespace {

// Compiles one shared list of cases once per lane type, each copy in its own namespace where L
// names that type and apply is the way in. TInputs makes the inputs, the test hands each one to
// the portable apply and to a vector apply, and firstDifference compares the two results field by
// field. The vector copies exist only under TRELVO_VECTORS and use instructions the processor may
// lack, so ProcessorHasLanes has to be asked before their apply is called.
struct TLaneInputs {
  double a[8], b[8], c[8], table[16];
  int32_t i[8], j[8], index[8];
  uint64_t e[8];
  uint64_t bits;
  TLaneMask mask;
  int lane, shift;
};

struct TLaneResults {
  double d[24][8];
  // Kept apart from d because it is checked against std::fma and not against the portable result.
  double fused[8];
  double s[3];
  int32_t i[9][8];
  int32_t lane, count;
  uint32_t u[3][8];
  TLaneMask m[11];
};

}  // namespace

namespace portable {
using L = TPortableLanes;
#include "tests/sim/fast/LanesCases.inc"
TLaneResults apply(const TLaneInputs& in) {
  return applyVocabulary(in);
}
}  // namespace portable

#ifdef TRELVO_VECTORS
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma,popcnt")
#endif
namespace avx2 {
using L = TAvx2Lanes;
#include "tests/sim/fast/LanesCases.inc"
// Defined inside the target region, so it and the vocabulary it calls share one target; code
// outside needs only its address, as a TApply.
TLaneResults apply(const TLaneInputs& in) {
  return applyVocabulary(in);
}
}  // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#pragma clang attribute push(__attribute__((target("avx512f,avx512vl,avx512dq,popcnt"))), \
                             apply_to = function)
#else
#pragma GCC pop_options
#pragma GCC push_options
#pragma GCC target("avx512f,avx512vl,avx512dq,popcnt")
#endif
namespace avx512 {
using L = TAvx512Lanes;
#include "tests/sim/fast/LanesCases.inc"
TLaneResults apply(const TLaneInputs& in) {
  return applyVocabulary(in);
}
}  // namespace avx512
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

namespace {

/// Inputs from a pool of edge values and random ones.
class TInputs {
 public:
  TInputs() {
    const double inf = std::numeric_limits<double>::infinity();
    const double tiny = std::numeric_limits<double>::denorm_min();
    // Several values sit right at a limit: 0x1p52 - 0.5 is the last double before 2^52 with a
    // fraction, 2147483647.9 still truncates to the largest int32_t while 3e9 does not fit, and
    // 0x1p-1022 - tiny is the largest subnormal.
    edges_ = {0.0,
              -0.0,
              0.5,
              -0.5,
              1.0,
              -1.0,
              2.5,
              -7.25,
              0x1p52,
              -0x1p52,
              0x1p52 - 0.5,
              2147483647.9,
              -2147483648.9,
              3e9,
              -3e9,
              1e-300,
              tiny,
              -3 * tiny,
              0x1p-1022 - tiny,
              0x1p-1022,
              1e300,
              inf,
              -inf,
              std::nan("")};
  }
  TLaneInputs Next() {
    TLaneInputs in{};
    const auto number = [&] {
      if (pick(rng_) < 0.3) return edges_[rng_() % edges_.size()];
      // The exponent runs from -20 to 19, so these magnitudes stay below 2^19.
      return std::ldexp(real(rng_), static_cast<int>(rng_() % 40) - 20);
    };
    for (int k = 0; k < 8; ++k) {
      in.a[k] = number();
      // Independent random doubles hardly ever coincide, so one time in five b repeats a to give
      // lanes where the two are equal.
      in.b[k] = pick(rng_) < 0.2 ? in.a[k] : number();
      in.c[k] = number();
      const auto whole = [&] {
        const uint32_t w = static_cast<uint32_t>(rng_());
        // Half the draws span the whole int32_t range, negatives included; the others lie in 0 to
        // 399.
        return static_cast<int32_t>(pick(rng_) < 0.5 ? w : w % 400);
      };
      in.i[k] = whole();
      in.j[k] = pick(rng_) < 0.2 ? in.i[k] : whole();
      // Must stay below 16, the size of table.
      in.index[k] = static_cast<int32_t>(rng_() % 16);
      in.e[k] = rng_();
    }
    for (double& t : in.table) t = number();
    in.e[3] = in.e[2];
    in.bits = rng_();
    in.mask = static_cast<TLaneMask>(rng_());
    in.lane = static_cast<int>(rng_() % 8);
    // 0 to 63, the counts by which C++ allows a 64-bit word to be shifted.
    in.shift = static_cast<int>(rng_() % 64);
    return in;
  }

 private:
  std::vector<double> edges_;
  // The fixed seed makes a failure repeatable. All draws share this generator, so adding or
  // reordering one changes every case after it.
  std::mt19937_64 rng_{20270104};
  std::uniform_real_distribution<double> real{-1.0, 1.0};
  std::uniform_real_distribution<double> pick{0.0, 1.0};
};

using TApply = TLaneResults (*)(const TLaneInputs&);

/// The first difference between two bodies' results, or "".
std::string firstDifference(const TLaneResults& want, const TLaneResults& got,
                            const TLaneInputs& in) {
  const auto same = [](const void* x, const void* y, size_t n) {
    // Comparing bytes tells 0.0 from -0.0 and accepts a NaN only with the same bits, where ==
    // would do neither.
    return std::memcmp(x, y, n) == 0;
  };
  for (int n = 0; n < 24; ++n) {
    for (int k = 0; k < 8; ++k) {
      if (!same(&want.d[n][k], &got.d[n][k], sizeof(double)))
        return "double result " + std::to_string(n) + ", lane " + std::to_string(k) + ": " +
               std::to_string(want.d[n][k]) + " against " + std::to_string(got.d[n][k]);
    }
  }
  for (int k = 0; k < 8; ++k) {
    const double f = std::fma(in.a[k], in.b[k], in.c[k]);
    // Here any NaN matches any other, whatever its bits.
    if (!same(&f, &got.fused[k], sizeof f) && !(std::isnan(f) && std::isnan(got.fused[k])))
      return "mulAdd, lane " + std::to_string(k);
  }
  if (!same(want.s, got.s, sizeof want.s)) return "first, sumOf or maxOf";
  for (int n = 0; n < 9; ++n) {
    if (!same(want.i[n], got.i[n], sizeof want.i[n])) return "integer result " + std::to_string(n);
  }
  if (want.lane != got.lane) return "lane";
  if (want.count != got.count) return "count";
  for (int n = 0; n < 3; ++n) {
    if (!same(want.u[n], got.u[n], sizeof want.u[n])) return "word result " + std::to_string(n);
  }
  for (int n = 0; n < 11; ++n) {
    if (want.m[n] != got.m[n]) return "mask " + std::to_string(n);
  }
  return "";
}

}  // namespace

TEST(Lanes, EveryBodyGivesThePortableBitsOperationByOperation) {
  struct Body {
    TLanes lanes;
    TApply apply;
  };
  std::vector<Body> bodies;
#ifdef TRELVO_VECTORS
  bodies = {{TLanes::Avx2, avx2::apply}, {TLanes::Avx512, avx512::apply}};
#endif
  TInputs inputs;
  std::vector<TLaneInputs> cases;
  for (int n = 0; n < 20000; ++n) cases.push_back(inputs.Next());
  bool ran = false;
  for (const Body& body : bodies) {
    // Running a body without its instructions would crash the test, not fail it.
    if (!ProcessorHasLanes(body.lanes)) continue;
    ran = true;
    for (const TLaneInputs& in : cases) {
      const std::string diff = firstDifference(portable::apply(in), body.apply(in), in);
      ASSERT_EQ(diff, "") << LanesName(body.lanes) << ", mask " << int{in.mask};
    }
  }
  // Without this, a run that compared nothing would be reported as passed.
  if (!ran) GTEST_SKIP() << "this processor has no vector body";
}
