#include "sim/objMobile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/Clock.h"
#include "platform/Numbers.h"
#include "sim/Vectors.h"
#include "sim/WorldList.h"

const int32_t WallReflectionBase[4] = {360, 900, 540, 720};

namespace {

constexpr double kPi = 3.141592653589793;

/// The cosine and sine of a heading in whole degrees, as a displacement needs them.
struct TUnitStep {
  double c, s;
};

TUnitStep unitStepOf(int32_t Direction) {
  const double heading = Direction * kPi / 180;
  return {std::cos(heading), std::sin(heading)};
}

/// unitStepOf for every heading a step can hold (turns keep it within a turn or two of
/// 0 to 359), computed once by the same function: a lookup gives the identical values.
class TUnitSteps {
 public:
  static constexpr int32_t kLow = -720, kHigh = 1080;
  TUnitSteps() {
    for (int32_t d = kLow; d < kHigh; ++d) steps_[d - kLow] = unitStepOf(d);
  }
  TUnitStep operator()(int32_t Direction) const {
    if (Direction >= kLow && Direction < kHigh) return steps_[Direction - kLow];
    return unitStepOf(Direction);
  }

 private:
  TUnitStep steps_[kHigh - kLow];
};

const TUnitSteps kUnitSteps;

/// atan(t) = t P(t^2) for t in [0, 1], with P the Chebyshev fit of degree 9 to
/// atan(sqrt(u)) / sqrt(u) on [0, 1], highest power first. Evaluated by fused steps in
/// this order, t P(t^2) x 180 / pi is within 2e-7 degrees of atan(t) (tested densely).
constexpr double kArcTangentFit[10] = {-0.0017011700640685972273, 0.010487649254949305575,
                                       -0.030351864785781170614,  0.057089555930306190041,
                                       -0.08349724968301601747,   0.10932341501303092842,
                                       -0.14260016082820904772,   0.19998075281148713556,
                                       -0.33333276291982551432,   0.99999999716054546489};

}  // namespace

void TMobileObject::Step(const TRect& Arena, int32_t FrameRate) {
  if (!FActive) return;
  Sense(Arena);
  UpdateVelocity(FrameRate);
  Move(Arena);
}

void TMobileObject::Sense(const TRect& Arena) {
  CheckWalls(Arena);
  CheckCollisions();
}

void TMobileObject::CheckWalls(const TRect& Arena) {
  // Differences and sums in floating point, then truncated; compared as whole numbers.
  if (std::trunc(FX - FSize) < 0) {
    Bounce(wsLeft);
  } else if (std::trunc(FX + FSize) > Arena.Right) {
    Bounce(wsRight);
  } else if (std::trunc(FY - FSize) < 0) {
    Bounce(wsTop);
  } else if (std::trunc(FY + FSize) > Arena.Bottom) {
    Bounce(wsBottom);
  }
}

void TMobileObject::Bounce(TWallSide Side) {
  FDirection = ReflectedDirection(FDirection, Side);
}

int32_t TMobileObject::ReflectedDirection(int32_t Direction, TWallSide Side) {
  int64_t b = WallReflectionBase[Side];
  // Headings 0 to 89 come out in their negative form; the test reads the object's own
  // heading, which is what every caller passes.
  if (FDirection >= 0 && FDirection < 90) b -= 720;
  return Wrap32((b - Direction) % 360);
}

void TMobileObject::CheckCollisions() {
  const TWorldList* world = FWorld;
  if (!world) return;
  if (const TSpatialIndex* index = world->Index()) {
    if (!ReactsToCollisions()) return;  // the literal scan below still looks, to no effect
    if (TSimObject* other = index->FirstCollider(*this)) Collide(other);
    return;
  }
  const size_t n = world->Count();
  for (size_t i = 0; i < n; ++i) {
    TSimObject* other = (*world)[i];
    if (other == this) continue;
    if (CollidesWith(other)) {
      Collide(other);
      return;
    }
  }
}

bool TMobileObject::CollidesWith(const TSimObject* Other) const {
  if (Other->IsPheromone()) return false;
  const double dx = Other->FX - FX;
  const double dy = Other->FY - FY;
  const float d = static_cast<float>(dx * dx + dy * dy);
  const float r = static_cast<float>(2 * FSize + Other->FSize);
  return d < r * r;
}

void TMobileObject::Collide(TSimObject* Other) {
  if (Other->IsMobile()) {
    FDirection = TurnBy(Wrap32(int64_t{static_cast<TMobileObject*>(Other)->FDirection} + 180));
  } else {
    FDirection = TurnBy(90);
  }
}

int32_t TMobileObject::TurnBy(int32_t Delta) const {
  int64_t a = Wrap32(int64_t{FDirection} + Delta);
  if (a < 0) a += 360;
  return Wrap32(a % 360);
}

void TMobileObject::UpdateVelocity(int32_t FrameRate) {
  const double f = FrameRate > 0 ? 1.0 / FrameRate : 1.0;
  const TUnitStep u = FWorld && FWorld->Literal() ? unitStepOf(FDirection) : kUnitSteps(FDirection);
  const double step = FSpeed * f;
  FDX = u.c * step;
  FDY = -u.s * step;
}

void TMobileObject::Move(const TRect& Arena) {
  if (FPaused) {
    const uint32_t now = GetTickCount();
    // 32-bit wrap on both the clock difference and the countdown.
    FPauseLeft = static_cast<int32_t>(static_cast<uint32_t>(FPauseLeft) - (now - FPauseTick));
    FPauseTick = now;
    if (FPauseLeft <= 0) FPaused = false;
    return;
  }
  double nx = FX + FDX;
  double ny = FY + FDY;
  // "Not greater than" so that a NaN position is clamped too.
  if (!(nx > 0)) nx = FSize;
  if (!(Arena.Right > nx)) nx = Arena.Right - FSize;
  if (!(ny > 0)) ny = FSize;
  if (!(Arena.Bottom > ny)) ny = Arena.Bottom - FSize;
  FX = nx;
  FY = ny;
}

void TMobileObject::Pause(int32_t Milliseconds) {
  if (FPauseLeft > 0) return;
  FPauseLeft = Milliseconds;
  FPauseTick = GetTickCount();
  FPaused = true;
}

double ArcTangentDegreesEstimate(double t) {
  const double u = t * t;
  double p = kArcTangentFit[0];
  for (int k = 1; k < 10; ++k) p = std::fma(p, u, kArcTangentFit[k]);
  return t * p * (180 / kPi);
}

int32_t TruncAsinDegreesLiteral(double x) {
  return static_cast<int32_t>(std::trunc(std::asin(x) * 180 / kPi));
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
  if (!(x > -1 + kMargin && x < 1 - kMargin)) return TruncAsinDegreesLiteral(x);
  const int b = kSines.bucket(x);
  const int8_t settled = kSines.settled(b);
  if (settled != TSineThresholds::kUnsettled) return settled;
  const int i = kSines.below(x, b);
  if (!(x - kSines.at(i) >= kMargin && kSines.at(i + 1) - x >= kMargin))
    return TruncAsinDegreesLiteral(x);
  return TSineThresholds::towardZero(i - 90);
}

/// The heading from the truncated degrees of the offset's negated sine. Written without
/// branches: which side of the ant a mark lies on follows no pattern a predictor learns.
inline int32_t headingOfDegrees(int32_t a, double DX) {
  const int32_t left = DX < 0 ? 1 : 0;
  a += left * (180 - 2 * a);  // 180 - a on the left; a lies in [-90, 270] now
  const auto negative = static_cast<int32_t>(static_cast<uint32_t>(a) >> 31);
  return a + 360 * negative;
}

/// The heading once the sine of the offset is known.
inline int32_t headingOfSine(double s, double DX, bool literal) {
  return headingOfDegrees(literal ? TruncAsinDegreesLiteral(-s) : truncAsinDegrees(-s), DX);
}

inline int32_t headingOfOffset(double DX, double DY, bool literal) {
  const double dist = std::sqrt(DY * DY + DX * DX);
  double s = dist > 0 ? DY / dist : 0.0;
  // Only a non-finite or subnormal offset can leave [-1, 1]; it gets a defined heading
  // instead of undefined behaviour. Every ordinary offset is untouched.
  if (std::isnan(s)) s = 0.0;
  if (s > 1.0) s = 1.0;
  if (s < -1.0) s = -1.0;
  return headingOfSine(s, DX, literal);
}

}  // namespace

int32_t TruncAsinDegrees(double x) {
  return truncAsinDegrees(x);
}

#ifdef TRELVO_VECTORS
namespace {

/// HeadingsOfOffsets eight offsets at a time. Most offsets are settled without the arc sine:
/// the angle of the offset from the horizontal, from ArcTangentDegreesEstimate of the
/// smaller over the larger of |DX| and |DY|, decides the truncated degrees when it lies
/// further than a margin from every whole degree, or below one degree, where every
/// angle truncates to 0. The full computation strays from the true angle by far less
/// than the margin, except within a hair of 90 degrees, which the margin keeps out too.
/// Offsets left unsettled, or out of the range where both computations are ordinary,
/// are then computed one by one.
TRELVO_VECTOR_TARGET void headingsInEights(const double* DX, const double* DY, int32_t* Headings,
                                           size_t n) {
  constexpr double kMargin = 1e-4;  // degrees: a hundred times the estimate's error
  const __m512d zero = _mm512_setzero_pd();
  const __m512d magnitude = _mm512_castsi512_pd(_mm512_set1_epi64(INT64_MAX));
  // Within these the squares and the quotients of both computations stay ordinary.
  const __m512d smallest = _mm512_set1_pd(0x1p-500);
  const __m512d largest = _mm512_set1_pd(0x1p+500);
  const __m512d toDegrees = _mm512_set1_pd(180 / kPi);
  const __m512d rightAngle = _mm512_set1_pd(90.0);
  const __m512d low = _mm512_set1_pd(kMargin);
  const __m512d high = _mm512_set1_pd(1 - kMargin);
  const __m256i halfTurn = _mm256_set1_epi32(180);
  const __m256i turn = _mm256_set1_epi32(360);
  for (size_t i = 0; i < n; i += 8) {
    // The last group takes what is left; masked lanes are neither read nor written.
    const __mmask8 lanes = n - i >= 8 ? 0xFF : static_cast<__mmask8>((1u << (n - i)) - 1);
    const __m512d dx = _mm512_maskz_loadu_pd(lanes, DX + i);
    const __m512d dy = _mm512_maskz_loadu_pd(lanes, DY + i);
    const __m512d ax = _mm512_and_pd(dx, magnitude);
    const __m512d ay = _mm512_and_pd(dy, magnitude);
    const __m512d larger = _mm512_max_pd(ax, ay);
    // ArcTangentDegreesEstimate, by the same operations in the same order.
    const __m512d t = _mm512_div_pd(_mm512_min_pd(ax, ay), larger);
    const __m512d u = _mm512_mul_pd(t, t);
    __m512d p = _mm512_set1_pd(kArcTangentFit[0]);
    for (int k = 1; k < 10; ++k) p = _mm512_fmadd_pd(p, u, _mm512_set1_pd(kArcTangentFit[k]));
    __m512d angle = _mm512_mul_pd(_mm512_mul_pd(t, p), toDegrees);
    angle = _mm512_mask_sub_pd(angle, _mm512_cmp_pd_mask(ay, ax, _CMP_GT_OQ), rightAngle, angle);
    const __m512d whole = _mm512_roundscale_pd(angle, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m512d part = _mm512_sub_pd(angle, whole);
    const __m256i degrees = _mm512_cvttpd_epi32(whole);
    // A NaN fails every ordered compare, so it is never settled.
    const __mmask8 settled = _mm512_cmp_pd_mask(dx, dy, _CMP_ORD_Q) &
                             _mm512_cmp_pd_mask(larger, smallest, _CMP_GT_OQ) &
                             _mm512_cmp_pd_mask(larger, largest, _CMP_LT_OQ) &
                             _mm512_cmp_pd_mask(part, high, _CMP_LT_OQ) &
                             (_mm512_cmp_pd_mask(part, low, _CMP_GT_OQ) |
                              _mm256_cmpeq_epi32_mask(degrees, _mm256_setzero_si256()));
    // The sine is -DY / distance: below the horizon the degrees are negative.
    const __mmask8 below = _mm512_cmp_pd_mask(dy, zero, _CMP_GT_OQ);
    __m256i a = _mm256_mask_sub_epi32(degrees, below, _mm256_setzero_si256(), degrees);
    // headingOfDegrees: 180 - a on the left, then one turn added to a negative result.
    const __mmask8 left = _mm512_cmp_pd_mask(dx, zero, _CMP_LT_OQ);
    a = _mm256_mask_sub_epi32(a, left, halfTurn, a);
    a = _mm256_mask_add_epi32(a, _mm256_cmplt_epi32_mask(a, _mm256_setzero_si256()), a, turn);
    _mm256_mask_storeu_epi32(Headings + i, lanes, a);
    for (auto redo = static_cast<__mmask8>(~settled & lanes); redo != 0; redo &= redo - 1) {
      const int k = __builtin_ctz(redo);
      Headings[i + k] = headingOfOffset(DX[i + k], DY[i + k], false);
    }
  }
}

}  // namespace
#endif

void HeadingsOfOffsets(const double* DX, const double* DY, int32_t* Headings, size_t n) {
#ifdef TRELVO_VECTORS
  if (VectorsOn()) {
    headingsInEights(DX, DY, Headings, n);
    return;
  }
#endif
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
        Headings[i] = headingOfDegrees(t0, DX[i]);
        Headings[i + 1] = headingOfDegrees(t1, DX[i + 1]);
        continue;
      }
    }
    double sines[2];
    _mm_storeu_pd(sines, s);
    Headings[i] = headingOfSine(sines[0], DX[i], false);
    Headings[i + 1] = headingOfSine(sines[1], DX[i + 1], false);
  }
#endif
  for (; i < n; ++i) Headings[i] = headingOfOffset(DX[i], DY[i], false);
}

int32_t HeadingOfOffset(double DX, double DY) {
  return headingOfOffset(DX, DY, false);
}

int32_t TMobileObject::HeadingTo(const TDoublePoint& Point) const {
  return headingOfOffset(Point.X - FX, Point.Y - FY, FWorld && FWorld->Literal());
}
