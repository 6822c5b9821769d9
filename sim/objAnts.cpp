#include "sim/objAnts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/Numbers.h"
#include "sim/HeadingVectors.h"
#include "sim/Random.h"
#include "sim/Vectors.h"
#include "sim/WorldList.h"
#include "sim/objPheromone.h"

int32_t AntCounter = 1;
std::vector<TObjId> ArrivedAnts;

void ResetSimulationGlobals() {
  AntCounter = 1;
  RandSeed = 0;
  ArrivedAnts.clear();
  PendingRemoval.clear();
  InPoint = {};
  OutPoint = {};
  ShowIndicators = false;
}

namespace {

double distanceOf(double dx, double dy) {
  return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

namespace {

double angularWeightLiteral(int32_t A, int32_t B) {
  const double q = static_cast<double>(A) / static_cast<double>(B);
  return std::exp(-0.5 * (q * q));
}

/// The weights of every whole angle up to two full turns each way, per divisor, computed
/// once by the same expression: a lookup gives the identical value.
class TWeightTables {
 public:
  static constexpr int32_t kReach = 720;
  static constexpr int32_t kMaxDivisor = 1000;
  /// The table for divisor B (0 < B <= kMaxDivisor), indexed by A + kReach.
  const double* table(int32_t B) {
    if (static_cast<size_t>(B) >= tables_.size()) tables_.resize(static_cast<size_t>(B) + 1);
    std::vector<double>& t = tables_[static_cast<size_t>(B)];
    if (t.empty()) {
      t.resize(2 * kReach + 1);
      for (size_t i = 0; i < t.size(); ++i)
        t[i] = angularWeightLiteral(static_cast<int32_t>(i) - kReach, B);
    }
    return t.data();
  }

 private:
  std::vector<std::vector<double>> tables_;
};

TWeightTables& weightTables() {
  static TWeightTables tables;
  return tables;
}

/// AngularWeight for one divisor, looked up where the tables reach.
class TAngularWeights {
 public:
  explicit TAngularWeights(int32_t B)
      : b_(B),
        table_(B > 0 && B <= TWeightTables::kMaxDivisor ? weightTables().table(B) : nullptr) {}
  double operator()(int32_t A) const {
    if (table_ && A >= -TWeightTables::kReach && A <= TWeightTables::kReach)
      return table_[A + TWeightTables::kReach];
    return AngularWeightLiteral(A, b_);
  }
  /// The table indexed by A itself for -kReach <= A <= kReach, or null when there is none.
  const double* Centered() const { return table_ ? table_ + TWeightTables::kReach : nullptr; }

 private:
  int32_t b_;
  const double* table_;
};

}  // namespace

double AngularWeight(int32_t A, int32_t B) {
  // The Gaussian's limit as B goes to 0: a spike at A = 0.
  if (B == 0) return A == 0 ? 1.0 : 0.0;
  return TAngularWeights(B)(A);
}

double AngularWeightLiteral(int32_t A, int32_t B) {
  if (B == 0) return A == 0 ? 1.0 : 0.0;
  return angularWeightLiteral(A, B);
}

namespace {

/// Beyond half a turn the difference is measured the other way round.
int32_t foldedDifference(int32_t Direction, int32_t H) {
  const int64_t d = Wrap32(int64_t{Direction} - H);
  const int64_t size = std::llabs(d);
  return static_cast<int32_t>(size > 180 ? 360 - size : d);
}

#ifdef TRELVO_VECTORS
/// base[index] for eight signed 32-bit indexes, by eight loads, two indexes to a 64-bit
/// word: on the processor measured, a gather instruction took twice as long.
TRELVO_VECTOR_TARGET inline __m512d eightAt(const double* base, __m256i index) {
  const __m128i low = _mm256_castsi256_si128(index);
  const __m128i high = _mm256_extracti128_si256(index, 1);
  const int64_t pairs[4] = {_mm_cvtsi128_si64(low), _mm_extract_epi64(low, 1),
                            _mm_cvtsi128_si64(high), _mm_extract_epi64(high, 1)};
  const auto at = [&](int k) {
    return base + static_cast<int32_t>(static_cast<uint32_t>(pairs[k / 2] >> (32 * (k % 2))));
  };
  const __m128d w01 = _mm_loadh_pd(_mm_load_sd(at(0)), at(1));
  const __m128d w23 = _mm_loadh_pd(_mm_load_sd(at(2)), at(3));
  const __m128d w45 = _mm_loadh_pd(_mm_load_sd(at(4)), at(5));
  const __m128d w67 = _mm_loadh_pd(_mm_load_sd(at(6)), at(7));
  return _mm512_insertf64x2(
      _mm512_insertf64x2(_mm512_insertf64x2(_mm512_castpd128_pd512(w01), w23, 1), w45, 2), w67, 3);
}

/// The angular weights of eight headings h in the lanes of `lanes` (0 in the others),
/// from the table indexed by the folded difference, for a Direction within a turn of the
/// headings as WeighByHeading's table loop requires.
TRELVO_VECTOR_TARGET inline __m512d weightsOfEight(__m256i direction, __m256i h, __mmask8 lanes,
                                                   const double* centered) {
  const __m256i d = _mm256_sub_epi32(direction, h);
  const __m256i size = _mm256_abs_epi32(d);
  // Lanes left out read the weight of a difference of 0, then give 0.
  const __m256i folded = _mm256_maskz_mov_epi32(
      lanes, _mm256_mask_sub_epi32(d, _mm256_cmpgt_epi32_mask(size, _mm256_set1_epi32(180)),
                                   _mm256_set1_epi32(360), size));
  return _mm512_maskz_mov_pd(lanes, eightAt(centered, folded));
}

/// WeighByHeading's table loop eight marks at a time, for as many whole groups of eight
/// as there are; returns how many it did.
TRELVO_VECTOR_TARGET size_t weighInEights(int32_t Direction, const double* centered,
                                          const int32_t* H, double* W, size_t n) {
  const __m256i direction = _mm256_set1_epi32(Direction);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i h = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(H + i));
    const __m512d weight = weightsOfEight(direction, h, 0xFF, centered);
    _mm512_storeu_pd(W + i, _mm512_mul_pd(weight, _mm512_loadu_pd(W + i)));
  }
  return i;
}

/// The headings and weights of marks eight at a time, as HeadingsOfOffsets and
/// WeighByHeading make them, with the strengths read as WeighAndEstimate reads them.
struct TWeighing {
  int32_t direction;
  const double* centered;  ///< the weights by folded difference
  const double* DX;
  const double* DY;
  const double* S;
  const uint32_t* SRanks;
  int32_t* H;
  double* W;

  /// The marks at `at` in the lanes of `lanes`, whose offsets dx and dy hold: writes
  /// their headings and weights, and returns the weights (0 in the lanes left out).
  TRELVO_VECTOR_TARGET __m512d eight(size_t at, __mmask8 lanes, __m512d dx, __m512d dy) const {
    const __m256i h = HeadingsOfEight(dx, dy, lanes, DX + at, DY + at);
    _mm256_mask_storeu_epi32(H + at, lanes, h);
    // Ranks are below 2^31; lanes left out read the first strength and are not stored.
    const __m512d s = SRanks ? eightAt(S, _mm256_maskz_loadu_epi32(lanes, SRanks + at))
                             : _mm512_maskz_loadu_pd(lanes, S + at);
    const __m512d w =
        _mm512_mul_pd(weightsOfEight(_mm256_set1_epi32(direction), h, lanes, centered), s);
    _mm512_mask_storeu_pd(W + at, lanes, w);
    return w;
  }
};

/// HeadingsOfOffsets and WeighByHeading in one pass, eight marks at a time.
TRELVO_VECTOR_TARGET void headAndWeighInEights(const TWeighing& weighing, size_t n) {
  for (size_t i = 0; i < n; i += 8) {
    const __mmask8 lanes = n - i >= 8 ? 0xFF : static_cast<__mmask8>((1u << (n - i)) - 1);
    weighing.eight(i, lanes, _mm512_maskz_loadu_pd(lanes, weighing.DX + i),
                   _mm512_maskz_loadu_pd(lanes, weighing.DY + i));
  }
}

/// 2^e for a normal power (-1022 <= e <= 1023), made from its bits: x times it is
/// std::ldexp(x, e), both being x 2^e correctly rounded, without a call per follow.
double powerOfTwo(int e) {
  const uint64_t bits = static_cast<uint64_t>(e + 1023) << 52;
  double power;
  std::memcpy(&power, &bits, sizeof power);
  return power;
}

/// The estimate of the running sum over the marks from some mark on, as made so far.
struct TPartialEstimate {
  double sx = 0, sy = 0, bound = 0;
  double growth = 0;   ///< no product of their weights exceeds 2^growth
  double largest = 0;  ///< their largest |DX| + |DY|
  double carry = 1;    ///< the product of their weights

  /// The estimate over all n marks, the ones before these left out: `rest` bounds what
  /// those add to the sum, `restGrowth` what their weights add to the growth, and
  /// `restLargest` their |DX| + |DY|.
  TSumEstimate Estimate(size_t n, double rest = 0, double restGrowth = 0,
                        double restLargest = 0) const {
    TSumEstimate estimate;
    const double g = growth + restGrowth;
    const double largestOffset = std::max(largest, restLargest);
    if (!(g <= TSumEstimate::kMostGrowth && largestOffset <= TSumEstimate::kLargestOffset))
      return estimate;
    estimate.sx = sx;
    estimate.sy = sy;
    estimate.bound = bound + rest;
    estimate.rest = rest;
    const auto marks = static_cast<double>(n);
    estimate.slack =
        4 * marks * marks * (largestOffset + 1) * powerOfTwo(static_cast<int>(g) - 1000);
    estimate.n = n;
    estimate.valid = std::isfinite(estimate.bound);
    return estimate;
  }
};

/// The estimate of the running sum, built a group of eight marks at a time from the last
/// group back to the first. The running sum is, but for rounding, the sum of each
/// offset times the product of its own and every later weight. Those products are made
/// for a group at once (each lane times the lanes after it, in three steps) and carried
/// back to the groups before.
struct TEstimateLanes {
  __m512d carry;  // the product of every later group's weights, in each lane
  __m512d sx, sy, bound, largest;
  // The sum over the weights of the powers of two by which each, if 1 or more, may
  // enlarge a product; a weight that is not a number makes it one too.
  __m512d growth;

  TRELVO_VECTOR_TARGET TEstimateLanes()
      : carry(_mm512_set1_pd(1.0)),
        sx(_mm512_setzero_pd()),
        sy(sx),
        bound(sx),
        largest(sx),
        growth(sx) {}
  /// Takes in the group before those taken so far: offsets dx and dy (0 past the last
  /// mark) and weights w (1 past the last mark, which leaves every product as it is).
  TRELVO_VECTOR_TARGET void addGroup(__m512d dx, __m512d dy, __m512d w) {
    const __m512d one = _mm512_set1_pd(1.0);
    const __m512d zero = _mm512_setzero_pd();
    const __m512i ones = _mm512_castpd_si512(one);
    const __m512d magnitude = _mm512_castsi512_pd(_mm512_set1_epi64(INT64_MAX));
    growth = _mm512_add_pd(growth, _mm512_max_pd(zero, _mm512_add_pd(_mm512_getexp_pd(w), one)));
    __m512d p = w;
    p = _mm512_mul_pd(p, _mm512_castsi512_pd(_mm512_alignr_epi64(ones, _mm512_castpd_si512(p), 1)));
    p = _mm512_mul_pd(p, _mm512_castsi512_pd(_mm512_alignr_epi64(ones, _mm512_castpd_si512(p), 2)));
    p = _mm512_mul_pd(p, _mm512_castsi512_pd(_mm512_alignr_epi64(ones, _mm512_castpd_si512(p), 4)));
    const __m512d product = _mm512_mul_pd(p, carry);
    carry = _mm512_mul_pd(carry, _mm512_permutexvar_pd(_mm512_setzero_si512(), p));
    sx = _mm512_add_pd(sx, _mm512_mul_pd(dx, product));
    sy = _mm512_add_pd(sy, _mm512_mul_pd(dy, product));
    const __m512d size = _mm512_add_pd(_mm512_and_pd(dx, magnitude), _mm512_and_pd(dy, magnitude));
    bound = _mm512_add_pd(bound, _mm512_mul_pd(size, product));
    largest = _mm512_max_pd(largest, size);
  }
  /// The product of the weights taken in so far.
  TRELVO_VECTOR_TARGET double Carry() const { return _mm512_cvtsd_f64(carry); }
  TRELVO_VECTOR_TARGET double Bound() const { return _mm512_reduce_add_pd(bound); }
  /// The estimate so far, with `reducedBound` the Bound() already taken.
  TRELVO_VECTOR_TARGET TPartialEstimate Partial(double reducedBound) const {
    return {_mm512_reduce_add_pd(sx),     _mm512_reduce_add_pd(sy),      reducedBound,
            _mm512_reduce_add_pd(growth), _mm512_reduce_max_pd(largest), Carry()};
  }
};

/// EstimateRunningSum, eight marks at a time from the last group back to the first.
TRELVO_VECTOR_TARGET TSumEstimate estimateInEights(const double* DX, const double* DY,
                                                   const double* W, size_t n) {
  if (n == 0 || n > TSumEstimate::kMostMarks) return {};
  TEstimateLanes sum;
  for (size_t i = (n - 1) / 8 * 8;; i -= 8) {
    const __mmask8 lanes = n - i >= 8 ? 0xFF : static_cast<__mmask8>((1u << (n - i)) - 1);
    sum.addGroup(_mm512_maskz_loadu_pd(lanes, DX + i), _mm512_maskz_loadu_pd(lanes, DY + i),
                 _mm512_mask_loadu_pd(_mm512_set1_pd(1.0), lanes, W + i));
    if (i == 0) break;
  }
  return sum.Partial(sum.Bound()).Estimate(n);
}

/// WeighAndSettle eight marks at a time, from the last group back to the first, trying
/// after each group to settle the heading with the marks before it left out.
TRELVO_VECTOR_TARGET int32_t weighAndSettleInEights(const TWeighing& weighing,
                                                    const TSpatialIndex::TReadOffsets& marks,
                                                    double X, double Y) {
  const size_t n = marks.n;
  TEstimateLanes sum;
  // Groups of eight from the last mark back; the first group takes what is left.
  for (size_t end = n;;) {
    const size_t i = end >= 8 ? end - 8 : 0;
    const __mmask8 lanes = end - i >= 8 ? 0xFF : static_cast<__mmask8>((1u << (end - i)) - 1);
    end = i;
    const __m512d dx = _mm512_maskz_loadu_pd(lanes, marks.dx + i);
    const __m512d dy = _mm512_maskz_loadu_pd(lanes, marks.dy + i);
    const __m512d w = weighing.eight(i, lanes, dx, dy);
    sum.addGroup(dx, dy, _mm512_mask_mov_pd(_mm512_set1_pd(1.0), lanes, w));
    const double bound = sum.Bound();
    if (i == 0) return HeadingOfRunningSum(sum.Partial(bound).Estimate(n), X, Y);
    // Each mark left out moves the sum by at most its size times the product of its own
    // and every later weight. The marks' bounds make that product at most the carry
    // times 2^e, e from those left out that weigh above 1 in size; the factor 2 covers
    // the roundings of the carry, and the slack its underflow. Each weight left out adds
    // at most 1 to the growth, and those above 1, e more.
    const int64_t e = static_cast<int64_t>(std::min<size_t>(marks.strong, i)) * marks.strongExp;
    if (e > TSumEstimate::kMostGrowth) continue;
    const double rest =
        2 * sum.Carry() * static_cast<double>(i) * powerOfTwo(static_cast<int>(e)) * marks.largest;
    // A rest this large against the size of the sum (which the bound exceeds) would
    // hardly ever settle it: the next group shrinks it.
    if (rest > 0x1p-10 * bound) continue;
    const TSumEstimate estimate = sum.Partial(bound).Estimate(
        n, rest, static_cast<double>(i) + static_cast<double>(e), marks.largest);
    const int32_t heading = HeadingOfRunningSum(estimate, X, Y);
    if (heading >= 0) return heading;
  }
}
#endif

}  // namespace

int32_t WeighAndSettle(int32_t Direction, int32_t B, const TSpatialIndex::TReadOffsets& marks,
                       int32_t* H, double* W, double X, double Y) {
#ifdef TRELVO_VECTORS
  const TAngularWeights weights(B);
  if (VectorsOn() && weights.Centered() && Direction >= -360 && Direction <= 720 && marks.n > 8 &&
      marks.n <= TSumEstimate::kMostMarks && marks.largest <= TSumEstimate::kLargestOffset &&
      marks.strongExp < TSpatialIndex::kNoBound)
    return weighAndSettleInEights(
        {Direction, weights.Centered(), marks.dx, marks.dy, marks.strength, marks.ranks, H, W},
        marks, X, Y);
#endif
  return HeadingOfRunningSum(WeighAndEstimate(Direction, B, marks.dx, marks.dy, marks.strength,
                                              marks.ranks, H, W, marks.n),
                             X, Y);
}

void WeighByHeading(int32_t Direction, int32_t B, const int32_t* H, double* W, size_t n) {
  const TAngularWeights weights(B);
  const double* centered = weights.Centered();
  if (centered && Direction >= -360 && Direction <= 720) {
    // Headings lie in [0, 359], so every difference folds into [-359, 180]: within the
    // table, and no wrap to 32 bits can occur. Which way a difference folds flips at
    // random from mark to mark, so it is chosen without a branch.
    size_t i = 0;
#ifdef TRELVO_VECTORS
    if (VectorsOn()) i = weighInEights(Direction, centered, H, W, n);
#endif
    for (; i < n; ++i) {
      const int32_t d = Direction - H[i];
      const int32_t size = d < 0 ? -d : d;
      const int32_t beyond = -static_cast<int32_t>(size > 180);  // all ones or zero
      const int32_t folded = (d & ~beyond) | ((360 - size) & beyond);
      W[i] = centered[folded] * W[i];
    }
  } else {
    for (size_t i = 0; i < n; ++i) W[i] = weights(foldedDifference(Direction, H[i])) * W[i];
  }
}

void WeighByHeadingLiteral(int32_t Direction, int32_t B, const int32_t* H, double* W, size_t n) {
  for (size_t i = 0; i < n; ++i)
    W[i] = AngularWeightLiteral(foldedDifference(Direction, H[i]), B) * W[i];
}

void RunningSum(const double* DX, const double* DY, const double* W, size_t n, double& sx,
                double& sy) {
  sx = 0.0;
  sy = 0.0;
  for (size_t i = 0; i < n; ++i) {
    sx = (DX[i] + sx) * W[i];
    sy = (DY[i] + sy) * W[i];
  }
}

TSumEstimate EstimateRunningSum(const double* DX, const double* DY, const double* W, size_t n) {
#ifdef TRELVO_VECTORS
  if (VectorsOn()) return estimateInEights(DX, DY, W, n);
#endif
  return {};
}

TSumEstimate WeighAndEstimate(int32_t Direction, int32_t B, const double* DX, const double* DY,
                              const double* S, const uint32_t* SRanks, int32_t* H, double* W,
                              size_t n) {
#ifdef TRELVO_VECTORS
  const TAngularWeights weights(B);
  if (VectorsOn() && weights.Centered() && Direction >= -360 && Direction <= 720) {
    headAndWeighInEights({Direction, weights.Centered(), DX, DY, S, SRanks, H, W}, n);
    return estimateInEights(DX, DY, W, n);
  }
#endif
  for (size_t i = 0; i < n; ++i) W[i] = SRanks ? S[SRanks[i]] : S[i];
  HeadingsOfOffsets(DX, DY, H, n);
  WeighByHeading(Direction, B, H, W, n);
  return EstimateRunningSum(DX, DY, W, n);
}

int32_t HeadingOfRunningSum(const TSumEstimate& estimate, double X, double Y) {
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

// ---------------------------------------------------------------------------------------
// Construction and parameters

TAnt::TAnt() {
  FFollowed = 0;
  FFollowedOwner = 0;
  FState = asRegular;
  // Ants made within one millisecond still get different seeds through the serial.
  RandSeed = GetTickCount() * static_cast<uint32_t>(AntCounter);
  FWalkBeforePause = Random(150);
  FDirection = Random(360);
  FSize = 3;
  FSpeed = 50;
  FName = "ant_" + std::to_string(AntCounter);
  AntCounter = Wrap32(int64_t{AntCounter} + 1);
  FWalkDistance = 0.0;
  FPherDistance = 0.0;
  // Drawn from this construction's own walk-before-pause, not the panel's.
  FNextTurnDistance = Random(FWalkBeforePause);
}

void TAnt::SetParams(const TAntParams& p) {
  FSpeed = p.FSpeed;
  FDirectionVariance = p.FDirectionVariance;
  FWalkBeforePause = p.FWalkBeforePause;
  FPheromoneSpacing = p.FPheromoneSpacing;
  FPherDuration = p.FPherDuration;
  FPherReinforcement = p.FPherReinforcement;
  FSensorialRadius = p.FSensorialRadius;
  FSearchingRadius = p.FSearchingRadius;
  FFollowsPher = p.FFollowsPher;
  FFollowsRPher = p.FFollowsRPher;
  FSearcherFollows = p.FSearcherFollows;
  FDropFollow = p.FDropFollow;
  FStochastic = p.FStochastic;
  FOnlyStopped = p.FOnlyStopped;
}

// ---------------------------------------------------------------------------------------
// One frame: sense, update velocity (Move is inherited)

void TAnt::Sense(const TRect& Arena) {
  TMobileObject::Sense(Arena);
  if (CheckOutPoint()) return;  // heading for OUT: nothing else steers this frame
  if (IsSearching() && FSearcherFollows) {
    SensePheromones(true);
    if (FStochastic) {
      FollowStochastic();
    } else {
      FollowPheromone();
    }
  }
  // A searching ant that started following above senses again here in the same frame.
  if ((FState & (asFollowing | asRegular)) != 0) {
    SensePheromones(false);
    if (FStochastic) {
      FollowStochastic();
    } else {
      FollowPheromone();
    }
  }
  if ((FState & asDestroying) != 0) {
    AimAtTrail();
    TouchTrail();
  }
  if ((FState & asReinforcing) != 0) {
    AimAtTrail();
    TouchTrail();
  }
}

void TAnt::UpdateVelocity(int32_t FrameRate) {
  // FDX, FDY still hold the previous frame's displacement here.
  LayPheromone(FDX, FDY);
  RandomWalk(FDX, FDY);
  TMobileObject::UpdateVelocity(FrameRate);
}

void TAnt::Collide(TSimObject* Other) {
  if (ReactsToCollisions()) TMobileObject::Collide(Other);
}

void TAnt::RandomWalk(double DX, double DY) {
  FWalkDistance += distanceOf(DX, DY);
  if (FWalkDistance < FNextTurnDistance) return;
  if (IsFollowing()) return;
  const int32_t amount = IsSearching() ? Random(40) + 20 : Random(FDirectionVariance);
  // The fraction rounds half to even: up to and including 0.5 turns one way.
  const int32_t sign = RoundHalfEven(RandomFraction()) == 0.0 ? -1 : 1;
  FDirection = TurnBy(Wrap32(int64_t{amount} * sign));
  FWalkDistance = 0.0;
  const int32_t halfWalk = FWalkBeforePause / 2;  // whole pixels
  FNextTurnDistance = Random(FWalkBeforePause) + halfWalk;
  if (FSpeed > 0) Pause(Wrap32(int64_t{TruncToInt32(50.0 / FSpeed)} * 100));
}

void TAnt::LayPheromone(double DX, double DY) {
  if (!((IsFollowing() && FDropFollow) || IsSearching())) return;
  FPherDistance += distanceOf(DX, DY);
  if (FPheromoneSpacing > FPherDistance) return;
  auto mark =
      std::make_unique<TPheromone>(TruncToInt32(FX), TruncToInt32(FY), FWorld, FPherDuration);
  mark->FReinforcement = FPherReinforcement;
  mark->FOwner = FId;
  if (FWorld) {
    TPheromone* laid = FWorld->Add(std::move(mark));
    if (IsSearching()) FTrail.push_back(laid->FId);
  }
  FPherDistance = 0.0;
}

// ---------------------------------------------------------------------------------------
// Sensing and following

namespace {

/// Per counted mark of one stochastic follow: offset from the ant, strength and then the
/// whole weight, heading.
/// Reused from follow to follow so that a frame allocates nothing; its arrays are not
/// cleared between uses, as every entry read was written in the same follow.
struct TFollowScratch {
  std::unique_ptr<double[]> dx, dy, w;
  std::unique_ptr<int32_t[]> h;
  size_t capacity = 0;
  void reset(size_t atMost) {
    if (atMost <= capacity) return;
    capacity = std::max(atMost, 2 * capacity);
    dx.reset(new double[capacity]);
    dy.reset(new double[capacity]);
    w.reset(new double[capacity]);
    h.reset(new int32_t[capacity]);
  }
};
thread_local TFollowScratch followScratch;

}  // namespace

void TAnt::SensePheromones(bool OnlyReinforced) {
  if (!FFollowsPher && !FFollowsRPher) return;
  FInRangeCount = 0;
  FCandidate = nullptr;
  FInRange.clear();
  if (!FWorld) return;
  const bool ownMarksHidden = IsSearching() || IsFollowing();
  const int32_t r = SenseRadius();
  const double r2 = static_cast<double>(Wrap32(int64_t{r} * r));
  if (const TSpatialIndex* index = FWorld->Index()) {
    // The same tests on the index's copies of the marks near the ant. The stochastic
    // follow reads the marks by rank from the index, so only the other follow needs the
    // objects: writing them would touch each ant's own list, which is cold by the ant's
    // turn, as a frame's drawing has passed through the cache since.
    const TSpatialIndex::TMarkQuery query{
        FX, FY, r2, FId, ownMarksHidden, FFollowsPher && !OnlyReinforced, FFollowsRPher};
    if (FStochastic) {
      FInRangeCount = static_cast<int32_t>(index->CollectMarksFor(query, FInRange, &nearMarks_));
    } else {
      thread_local std::vector<uint32_t> ranks;
      index->CollectMarks(query, ranks, &FInRange, &nearMarks_);
      FInRangeCount = static_cast<int32_t>(ranks.size());
    }
    return;
  }
  const size_t n = FWorld->Count();
  for (size_t i = 0; i < n; ++i) {
    TSimObject* obj = (*FWorld)[i];
    if (!obj->IsPheromone()) continue;
    auto* p = static_cast<TPheromone*>(obj);
    const bool reinforced = p->IsReinforced();
    if (OnlyReinforced && !reinforced) continue;
    if (reinforced && !FFollowsRPher) continue;
    if (!reinforced && !FFollowsPher) continue;
    if (p->FOwner == FId && ownMarksHidden) continue;
    const double d2 = (p->FX - FX) * (p->FX - FX) + (p->FY - FY) * (p->FY - FY);
    if (r2 >= d2) FInRange.push_back(p);
  }
  FInRangeCount = static_cast<int32_t>(FInRange.size());
}

TPheromone* TAnt::StrongestPheromone() const {
  double best = 0.0;
  TPheromone* result = nullptr;
  for (TPheromone* p : FInRange) {
    const double s = p->Strength();
    if (s > best) {
      best = s;
      result = p;
    }
  }
  return result;
}

TPheromone* TAnt::StrongestPheromoneOf(TObjId Owner) const {
  double best = 0.0;
  TPheromone* result = nullptr;
  for (TPheromone* p : FInRange) {
    const double s = p->Strength();
    if (s > best && p->FOwner == Owner) {
      best = s;
      result = p;
    }
  }
  return result;
}

void TAnt::FollowPheromone() {
  if (!FPaused && FOnlyStopped) return;
  FCandidate = (IsFollowing() && FFollowedOwner != 0) ? StrongestPheromoneOf(FFollowedOwner)
                                                      : StrongestPheromone();
  if (FInRangeCount <= 0 || FCandidate == nullptr) {
    FFollowed = 0;
    FFollowedOwner = 0;
    return;  // the state stays: a following ant walks on straight
  }
  FFollowed = FCandidate->FId;
  FFollowedOwner = FCandidate->FOwner;
  FTargetDirection = HeadingTo({FCandidate->FX, FCandidate->FY});
  FDirection = FTargetDirection;
  FState |= asFollowing;
}

void TAnt::FollowStochastic() {
  if (!FPaused && FOnlyStopped) return;
  // The marks in range: by rank in the index when they are still there, else the
  // objects in FInRange.
  const TSpatialIndex* index = FWorld ? FWorld->Index() : nullptr;
  const std::vector<uint32_t>* ranks = index ? index->CollectedFor(FInRange) : nullptr;
  const size_t inRange = ranks ? ranks->size() : FInRange.size();
  if (inRange == 0) {
    FState &= static_cast<TAntState>(~asFollowing);
    return;
  }
  FState |= asFollowing;

  // The counted marks' offsets and weights, then their sum in list order.
  TFollowScratch& m = followScratch;
  m.reset(inRange);
  const bool searching = IsSearching();
  const bool literal = FWorld && FWorld->Literal();
  TSpatialIndex::TReadOffsets marks{m.dx.get(), m.dy.get(), 0, m.w.get(), nullptr};
  if (ranks) {
    // One clock reading serves every mark: in a reproducible run (the manual clock)
    // nothing moves it within a follow.
    marks =
        index->ReadCollected(FX, FY, GetTickCount(), searching, m.dx.get(), m.dy.get(), m.w.get());
  } else {
    size_t n = 0;
    for (TPheromone* p : FInRange) {
      if (searching && !p->IsReinforced()) continue;
      m.dx[n] = p->FX - FX;
      m.dy[n] = p->FY - FY;
      m.w[n] = p->Strength();
      if (literal) m.h[n] = HeadingTo({p->FX, p->FY});
      ++n;
    }
    marks.n = n;
  }
  const int32_t b = FDirectionVariance / 2;
  int32_t heading = -1;
  if (literal) {
    WeighByHeadingLiteral(FDirection, b, m.h.get(), m.w.get(), marks.n);
  } else {
    // Only the whole degrees of the sum's heading matter, and an estimate of the sum
    // made without its chain of dependent steps almost always settles them, most often
    // from its last marks alone.
    heading = WeighAndSettle(FDirection, b, marks, m.h.get(), m.w.get(), FX, FY);
  }
  if (heading < 0) heading = headingOfSum(marks.dx, marks.dy, m.w.get(), marks.n);
  const int32_t j = Random(360) - 180;
  const int32_t jitter =
      TruncToInt32((literal ? AngularWeightLiteral(j, b) : AngularWeight(j, b)) * j);
  FTargetDirection = Wrap32(int64_t{heading} + jitter);
  FDirection = FTargetDirection;
}

int32_t TAnt::headingOfSum(const double* dx, const double* dy, const double* w, size_t n) const {
  double sx = 0.0;
  double sy = 0.0;
  RunningSum(dx, dy, w, n, sx, sy);
  // Once a value is not finite, no later step makes it finite again (weights are finite
  // and never negative), so a finite result means every step was.
  int scale = 0;
  if (!std::isfinite(sx) || !std::isfinite(sy)) {
    // The running offset is multiplied by every later weight, so with many strong
    // reinforced marks it grows geometrically. Then it is kept as (sx, sy) x 2^scale,
    // every value exactly as written until a value would stop being finite.
    sx = 0.0;
    sy = 0.0;
    for (size_t i = 0; i < n; ++i) {
      const double wi = w[i];
      double tx = (std::ldexp(dx[i], -scale) + sx) * wi;
      double ty = (std::ldexp(dy[i], -scale) + sy) * wi;
      while (!std::isfinite(tx) || !std::isfinite(ty)) {
        scale += 64;
        sx = std::ldexp(sx, -64);
        sy = std::ldexp(sy, -64);
        tx = (std::ldexp(dx[i], -scale) + sx) * wi;
        ty = (std::ldexp(dy[i], -scale) + sy) * wi;
      }
      sx = tx;
      sy = ty;
    }
  }
  if (n == 0) return HeadingTo({FX, FY});  // no mark counted: aim at the own position
  if (scale == 0) return HeadingTo({sx + FX, sy + FY});
  // Beyond the double range only the direction of the offset is left; bring it to unit
  // size by a power of two so that squaring it cannot overflow.
  const double size = std::fmax(std::fabs(sx), std::fabs(sy));
  const int e = size > 0 ? std::ilogb(size) : 0;
  return HeadingOfOffset(std::ldexp(sx, -e), std::ldexp(sy, -e));
}

// ---------------------------------------------------------------------------------------
// OUT arrival and trail retracing

bool TAnt::CheckOutPoint() {
  if ((FState & asReinforcing) != 0) return false;
  const double dx = OutPoint.X - FX;
  const double dy = OutPoint.Y - FY;
  const int32_t r = SenseRadius();
  const bool heading = static_cast<double>(Wrap32(int64_t{r} * r)) >= dx * dx + dy * dy;
  if (heading) FDirection = HeadingTo(OutPoint);
  const int32_t ox = TruncToInt32(OutPoint.X);
  const int32_t oy = TruncToInt32(OutPoint.Y);
  const TRect outBox{Wrap32(int64_t{ox} - 8), Wrap32(int64_t{oy} - 8), Wrap32(int64_t{ox} + 8),
                     Wrap32(int64_t{oy} + 8)};
  if (RectsOverlap(GetBounds(), outBox)) {
    if (IsSearching()) {
      SetState(asReinforcing);
    } else {
      ArrivedAnts.push_back(FId);
    }
  }
  return heading;
}

void TAnt::Bounce(TWallSide Side) {
  TMobileObject::Bounce(Side);
  if (IsSearching()) {
    SetState(asDestroying);
  } else if (IsFollowing()) {
    SetState(asRegular);
  }
}

TPheromone* TAnt::TrailPheromone(TObjId id) const {
  if (!FWorld) return nullptr;
  TSimObject* obj = FWorld->Find(id);
  return obj && obj->IsPheromone() ? static_cast<TPheromone*>(obj) : nullptr;
}

void TAnt::PruneTrail() {
  // Identities are never reused, so an identity still in the world is still the mark.
  if (FWorld) {
    FWorld->KeepPresent(FTrail);
  } else {
    FTrail.clear();
  }
}

TPheromone* TAnt::LastUnreinforced() const {
  for (size_t i = FTrail.size(); i-- > 0;) {
    TPheromone* p = TrailPheromone(FTrail[i]);
    if (p && !p->IsReinforced()) return p;
  }
  return nullptr;
}

void TAnt::AimAtTrail() {
  PruneTrail();
  if (FTrail.empty()) return;
  TPheromone* target =
      (FState & asDestroying) != 0 ? TrailPheromone(FTrail.back()) : LastUnreinforced();
  if (target) FDirection = HeadingTo({target->FX, target->FY});
}

void TAnt::TouchTrail() {
  if ((FState & asDestroying) != 0) {
    if (!FTrail.empty()) {
      // The mark stays in the trail until the world has removed it and a later
      // AimAtTrail prunes it.
      TPheromone* p = TrailPheromone(FTrail.back());
      if (p && RectsOverlap(GetBounds(), p->GetBounds())) PendingRemoval.push_back(p->FId);
    }
    if (FTrail.empty()) SetState(asRegular);
  } else if ((FState & asReinforcing) != 0) {
    if (!FTrail.empty()) {
      TPheromone* p = LastUnreinforced();
      if (!p) {
        SetState(asRegular);
      } else if (RectsOverlap(GetBounds(), p->GetBounds())) {
        p->Reinforce();
      }
    }
    if (FTrail.empty()) SetState(asRegular);
  }
}

// ---------------------------------------------------------------------------------------
// Drawing

void TAnt::Draw(TCanvas& Canvas) {
  Canvas.Brush.Style = TBrushStyle::bsSolid;
  Canvas.Brush.Color = IsSearching() ? clYellow : clMaroon;
  Canvas.Pen.Style = TPenStyle::psSolid;
  Canvas.Pen.Color = clBlack;
  TSimObject::Draw(Canvas);
  if (!ShowIndicators) return;

  Canvas.Brush.Style = TBrushStyle::bsClear;
  Canvas.Pen.Style = TPenStyle::psSolid;
  Canvas.Pen.Color = clWhite;
  const int32_t x = TruncToInt32(FX);
  const int32_t y = TruncToInt32(FY);
  const int32_t tx = Wrap32(int64_t{x} - 2);
  const int32_t ty = Wrap32(int64_t{y} + 2);
  // The text takes the font colour; the pen colour set here colours the circle and
  // the heading line.
  if (IsFollowing()) {
    Canvas.TextOut(tx, ty, "to " + std::to_string(FTargetDirection) + "\u00BA");
    Canvas.Pen.Color = clNavy;
  } else if (IsSearching()) {
    Canvas.Pen.Color = clYellow;
    Canvas.TextOut(tx, ty, "search");
  } else if ((FState & asDestroying) != 0) {
    Canvas.Pen.Color = clRed;
    Canvas.TextOut(tx, ty, "destroy [" + std::to_string(FTrail.size()) + "]");
  } else if ((FState & asReinforcing) != 0) {
    Canvas.Pen.Color = clWhite;
    Canvas.TextOut(tx, ty, "reinforce [" + std::to_string(FTrail.size()) + "]");
  } else {
    Canvas.TextOut(tx, ty, FName);
    Canvas.Pen.Color = clLime;
  }

  const int32_t r = SenseRadius();
  Canvas.Ellipse(Wrap32(int64_t{x} - r), Wrap32(int64_t{y} - r), Wrap32(int64_t{x} + r),
                 Wrap32(int64_t{y} + r));
  double c = 0, s = 0;
  CosSinOfHeading(FDirection, c, s);
  Canvas.MoveTo(x, y);
  Canvas.LineTo(TruncToInt32(x + 20 * c), TruncToInt32(y - 20 * s));
}
