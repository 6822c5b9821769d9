#include "sim/fast/HeadingKernels.h"

#include <cmath>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "sim/fast/WideKernels.h"

namespace {
constexpr double kPi = 3.141592653589793;
}  // namespace

double ArcTangentDegreesEstimate(double t, bool fused) {
  const auto mulAdd = [fused](double a, double b, double c) {
    return fused ? std::fma(a, b, c) : a * b + c;
  };
  const double u = t * t;
  const auto c = [](int power) { return kArcTangentFit[9 - power]; };
  const double u2 = u * u;
  const double p01 = mulAdd(c(1), u, c(0));
  const double p23 = mulAdd(c(3), u, c(2));
  const double p45 = mulAdd(c(5), u, c(4));
  const double p67 = mulAdd(c(7), u, c(6));
  const double p89 = mulAdd(c(9), u, c(8));
  const double u4 = u2 * u2;
  const double p03 = mulAdd(p23, u2, p01);
  const double p47 = mulAdd(p67, u2, p45);
  const double u8 = u4 * u4;
  const double p = mulAdd(p89, u8, mulAdd(p47, u4, p03));
  return t * p * (180 / kPi);
}

namespace {

/// sin(k degrees) for k = -90 .. 90 (at index k + 90), and for each bucket of a fine grid
/// over [-1, 1] the index of the last sine at or below its left edge. The buckets are
/// narrower than the closest two sines (near +-90 degrees), so at most one sine lies
/// inside a bucket and one comparison finds the degrees around x.
class TSineThresholds {
 public:
  /// Near +-90 degrees the sines crowd and most buckets hold one, so the answer there
  /// takes the slower way; finer buckets leave fewer such, but larger tables. A step
  /// looks up one random bucket per heading, after a frame's drawing has passed through
  /// the cache: 4,096 (two 4 KiB tables) measured 5 % faster steps than 65,536, whose
  /// lookups missed the cache.
  static constexpr int kBuckets = 4096;
  /// At least this far from every whole degree's sine, far more than the rounding of
  /// asin, of the conversion and of finding a bucket, the whole degrees around x decide
  /// the truncation alone.
  static constexpr double kMargin = 1e-9;
  /// A bucket's answer when a sine lies in it or within the margin of it.
  static constexpr int8_t kUnsettled = INT8_MAX;

  TSineThresholds() {
    for (int k = -90; k <= 90; ++k) t_[k + 90] = std::sin(k * kPi / 180);
    int k = 0;  // index into t_
    for (int b = 0; b < kBuckets; ++b) {
      const double left = -1.0 + 2.0 * b / kBuckets;
      const double right = -1.0 + 2.0 * (b + 1) / kBuckets;
      while (k < 180 && t_[k + 1] <= left) ++k;
      first_[b] = static_cast<uint8_t>(k);
      // Settled when the bucket, widened by the margin, holds no sine: every x in it
      // then truncates alike.
      const bool clear = left - t_[k] >= kMargin && (k == 180 || t_[k + 1] - right >= kMargin);
      settled_[b] = clear ? static_cast<int8_t>(towardZero(k - 90)) : kUnsettled;
    }
  }
  int bucket(double x) const {
    const int b = static_cast<int>((x + 1.0) * (0.5 * kBuckets));
    return b >= kBuckets ? kBuckets - 1 : b;
  }
  /// The truncated degrees of every x in bucket b, or kUnsettled.
  int8_t settled(int b) const { return settled_[b]; }
  /// The index i with t[i] <= x < t[i + 1] for x in bucket b, up to the rounding of the
  /// bucket; the caller checks the answer against both sines.
  int below(double x, int b) const {
    const int i = first_[b];
    return i + (i < 180 && t_[i + 1] <= x ? 1 : 0);
  }
  double at(int i) const { return t_[i]; }
  /// x in [sin k, sin(k + 1)) truncates to k, or toward zero for a negative k.
  static int towardZero(int k) { return k >= 0 ? k : k + 1; }

 private:
  double t_[181];
  uint8_t first_[kBuckets];
  int8_t settled_[kBuckets];
};

const TSineThresholds kSines;

inline int32_t truncAsinDegrees(double x) {
  constexpr double kMargin = TSineThresholds::kMargin;
  if (!(x > -1 + kMargin && x < 1 - kMargin)) return TruncAsinDegrees(x);
  const int b = kSines.bucket(x);
  const int8_t settled = kSines.settled(b);
  if (settled != TSineThresholds::kUnsettled) return settled;
  const int i = kSines.below(x, b);
  if (!(x - kSines.at(i) >= kMargin && kSines.at(i + 1) - x >= kMargin)) return TruncAsinDegrees(x);
  return TSineThresholds::towardZero(i - 90);
}

/// The heading once the sine of the offset is known.
inline int32_t headingOfSine(double s, double DX) {
  return HeadingOfDegrees(truncAsinDegrees(-s), DX);
}

/// HeadingOfOffset, by the same operations up to the arc sine.
inline int32_t headingOfOffset(double DX, double DY) {
  const double dist = std::sqrt(DY * DY + DX * DX);
  double s = dist > 0 ? DY / dist : 0.0;
  if (std::isnan(s)) s = 0.0;
  if (s > 1.0) s = 1.0;
  if (s < -1.0) s = -1.0;
  return headingOfSine(s, DX);
}

}  // namespace

int32_t FastTruncAsinDegrees(double x) {
  return truncAsinDegrees(x);
}

int32_t HeadingOfOffsetsWithin(double DX, double DY, double EX, double EY) {
  // Only ordinary sizes: then no square below overflows, and none underflows enough to
  // matter against the whole.
  constexpr double kLargest = 0x1p+500, kSmallest = 0x1p-500;
  if (!(EX >= 0 && EY >= 0 && EX + EY <= kLargest)) return -1;
  if (!(std::fabs(DX) <= kLargest && std::fabs(DY) <= kLargest)) return -1;
  // The side of the ant, which decides 180 - a, is the sign of DX: it must not change.
  if (!(std::fabs(DX) > EX)) return -1;
  const double dist = std::sqrt(DX * DX + DY * DY);
  if (!(dist >= kSmallest && dist > 4 * (EX + EY))) return -1;
  // Moving the offset by e changes its direction by at most (pi / 2) e / dist radians,
  // and its sine by no more; 2.5 covers that and the rounding of dist. The sine that
  // headingOfOffset computes, and the one here, are each within 4 units in the last
  // place of the true ones: 2^-48 covers both, and the rounding of the interval's ends.
  const double x = -(DY / dist);
  const double spread = 2.5 * (EX + EY) / dist + 0x1p-48;
  const double lo = x - spread;
  const double hi = x + spread;
  constexpr double kMargin = TSineThresholds::kMargin;
  if (!(lo > -1 + kMargin && hi < 1 - kMargin)) return -1;
  // Every x from lo to hi takes the same degrees from truncAsinDegrees when they all lie
  // in one settled bucket (the usual case, the spread being tiny), or else in one
  // interval between the sines of two whole degrees, the margin away from both.
  const int b = kSines.bucket(lo);
  if (b == kSines.bucket(hi) && kSines.settled(b) != TSineThresholds::kUnsettled)
    return HeadingOfDegrees(kSines.settled(b), DX);
  const int k = kSines.below(lo, b);
  if (k != kSines.below(hi, kSines.bucket(hi)) || k >= 180) return -1;
  if (!(lo - kSines.at(k) >= kMargin && kSines.at(k + 1) - hi >= kMargin)) return -1;
  return HeadingOfDegrees(TSineThresholds::towardZero(k - 90), DX);
}

void HeadingsOfOffsets(const double* DX, const double* DY, int32_t* Headings, size_t n) {
  if (VectorsOn()) {
    ChosenKernels().Headings(DX, DY, Headings, n);
    return;
  }
  size_t i = 0;
#ifdef __SSE2__
  // The sines of two offsets at a time, by the same correctly rounded operations in the
  // same order as headingOfOffset, so that every bit agrees.
  const __m128d zero = _mm_setzero_pd();
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d minusOne = _mm_set1_pd(-1.0);
  const __m128d lowest = _mm_set1_pd(-1 + TSineThresholds::kMargin);
  const __m128d highest = _mm_set1_pd(1 - TSineThresholds::kMargin);
  const __m128d halfBuckets = _mm_set1_pd(0.5 * TSineThresholds::kBuckets);
  const __m128d signBit = _mm_set1_pd(-0.0);
  for (; i + 2 <= n; i += 2) {
    const __m128d dx = _mm_loadu_pd(DX + i);
    const __m128d dy = _mm_loadu_pd(DY + i);
    const __m128d dist = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(dy, dy), _mm_mul_pd(dx, dx)));
    __m128d s = _mm_and_pd(_mm_div_pd(dy, dist), _mm_cmpgt_pd(dist, zero));
    s = _mm_and_pd(s, _mm_cmpord_pd(s, s));  // NaN becomes 0
    s = _mm_max_pd(_mm_min_pd(s, one), minusOne);
    // Most pairs lie well inside (-1, 1) and in settled buckets: their buckets are found
    // together, by the operations truncAsinDegrees uses; any other pair goes that way.
    const __m128d x = _mm_xor_pd(s, signBit);  // -s
    const __m128d inside = _mm_and_pd(_mm_cmpgt_pd(x, lowest), _mm_cmplt_pd(x, highest));
    if (_mm_movemask_pd(inside) == 3) {
      const __m128i b = _mm_cvttpd_epi32(_mm_mul_pd(_mm_add_pd(x, one), halfBuckets));
      const int8_t t0 = kSines.settled(_mm_cvtsi128_si32(b));
      const int8_t t1 = kSines.settled(_mm_cvtsi128_si32(_mm_srli_si128(b, 4)));
      if (t0 != TSineThresholds::kUnsettled && t1 != TSineThresholds::kUnsettled) {
        Headings[i] = HeadingOfDegrees(t0, DX[i]);
        Headings[i + 1] = HeadingOfDegrees(t1, DX[i + 1]);
        continue;
      }
    }
    double sines[2];
    _mm_storeu_pd(sines, s);
    Headings[i] = headingOfSine(sines[0], DX[i]);
    Headings[i + 1] = headingOfSine(sines[1], DX[i + 1]);
  }
#endif
  for (; i < n; ++i) Headings[i] = headingOfOffset(DX[i], DY[i]);
}

int32_t FastHeadingOfOffset(double DX, double DY) {
  return headingOfOffset(DX, DY);
}

int32_t SettledHeadingOfSum(const TSumEstimate& estimate, double X, double Y) {
  if (!estimate.valid) return -1;
  // Each rounding, of a step or of the estimate, changes the value it rounds by a unit
  // in its last place at most, and later weights carry that on as they carry the offsets.
  // So the running sum and the estimate each lie within about 2n units of the bound of
  // the exact sum, besides what underflow loses. (8n + 8) units, and the slack twice,
  // cover both and the rounding of the bound itself.
  constexpr double kUnit = 0x1p-53;
  const auto n = static_cast<double>(estimate.n);
  const double apart =
      (estimate.bound + estimate.slack) * ((8 * n + 8) * kUnit) + estimate.slack + estimate.rest;
  // The heading is taken of ((S + X) - X, (S + Y) - Y): two more roundings, each within
  // a unit of the larger of |S| and |X|.
  const double ex = apart + 4 * kUnit * (std::fabs(estimate.sx) + apart + std::fabs(X));
  const double ey = apart + 4 * kUnit * (std::fabs(estimate.sy) + apart + std::fabs(Y));
  return HeadingOfOffsetsWithin(estimate.sx, estimate.sy, ex, ey);
}
