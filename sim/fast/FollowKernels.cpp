#include "sim/fast/FollowKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/Numbers.h"
#include "sim/fast/HeadingKernels.h"
#include "sim/fast/Wide.h"
#include "sim/model/objAnts.h"

const double* TAngularWeightTables::Table(int32_t B) {
  if (static_cast<size_t>(B) >= tables_.size()) tables_.resize(static_cast<size_t>(B) + 1);
  std::vector<double>& t = tables_[static_cast<size_t>(B)];
  if (t.empty()) {
    t.resize(2 * kReach + 1);
    for (size_t i = 0; i < t.size(); ++i) t[i] = AngularWeight(static_cast<int32_t>(i) - kReach, B);
  }
  return t.data();
}

double FastAngularWeight(TAngularWeightTables& Tables, int32_t A, int32_t B) {
  if (B == 0) return AngularWeight(A, B);
  return TAngularWeights(Tables, B)(A);
}

namespace {}  // namespace

namespace {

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
    if (i == 0) return SettledHeadingOfSum(sum.Partial(bound).Estimate(n), X, Y);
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
    const int32_t heading = SettledHeadingOfSum(estimate, X, Y);
    if (heading >= 0) return heading;
  }
}
#endif

}  // namespace

int32_t WeighAndSettle(TAngularWeightTables& Tables, int32_t Direction, int32_t B,
                       const TSpatialIndex::TReadOffsets& marks, int32_t* H, double* W, double X,
                       double Y) {
#ifdef TRELVO_VECTORS
  const TAngularWeights weights(Tables, B);
  if (VectorsOn() && weights.Centered() && Direction >= -360 && Direction <= 720 && marks.n > 8 &&
      marks.n <= TSumEstimate::kMostMarks && marks.largest <= TSumEstimate::kLargestOffset &&
      marks.strongExp < TSpatialIndex::kNoBound)
    return weighAndSettleInEights(
        {Direction, weights.Centered(), marks.dx, marks.dy, marks.strength, marks.ranks, H, W},
        marks, X, Y);
#endif
  return SettledHeadingOfSum(WeighAndEstimate(Tables, Direction, B, marks.dx, marks.dy,
                                              marks.strength, marks.ranks, H, W, marks.n),
                             X, Y);
}

void FastWeighByHeading(TAngularWeightTables& Tables, int32_t Direction, int32_t B,
                        const int32_t* H, double* W, size_t n) {
  const TAngularWeights weights(Tables, B);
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
    for (size_t i = 0; i < n; ++i) W[i] = weights(FoldedDifference(Direction, H[i])) * W[i];
  }
}

TSumEstimate EstimateRunningSum(const double* DX, const double* DY, const double* W, size_t n) {
#ifdef TRELVO_VECTORS
  if (VectorsOn()) return estimateInEights(DX, DY, W, n);
#endif
  return {};
}

TSumEstimate WeighAndEstimate(TAngularWeightTables& Tables, int32_t Direction, int32_t B,
                              const double* DX, const double* DY, const double* S,
                              const uint32_t* SRanks, int32_t* H, double* W, size_t n) {
#ifdef TRELVO_VECTORS
  const TAngularWeights weights(Tables, B);
  if (VectorsOn() && weights.Centered() && Direction >= -360 && Direction <= 720) {
    headAndWeighInEights({Direction, weights.Centered(), DX, DY, S, SRanks, H, W}, n);
    return estimateInEights(DX, DY, W, n);
  }
#endif
  for (size_t i = 0; i < n; ++i) W[i] = SRanks ? S[SRanks[i]] : S[i];
  HeadingsOfOffsets(DX, DY, H, n);
  FastWeighByHeading(Tables, Direction, B, H, W, n);
  return EstimateRunningSum(DX, DY, W, n);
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
