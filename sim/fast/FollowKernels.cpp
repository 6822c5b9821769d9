/*
 * Weighs each mark's strength by how far its heading lies from a direction, then estimates the sum
 * of the weighted offsets to settle that sum's heading. Headings go to H and weights to W, which
 * the caller provides with room for n entries. Weights come from tables built once per B and kept
 * in the caller's Tables. Vector kernels work where their conditions hold, plain loops elsewhere.
 */
#include "sim/fast/FollowKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/Numbers.h"
#include "sim/fast/HeadingKernels.h"
#include "sim/fast/Wide.h"
#include "sim/fast/WideKernels.h"
#include "sim/model/objAnts.h"

const double* TAngularWeightTables::make(int32_t B) {
  if (static_cast<size_t>(B) >= tables_.size()) tables_.resize(static_cast<size_t>(B) + 1);
  std::vector<double>& t = tables_[static_cast<size_t>(B)];
  // An empty table is one not built yet. Entry i is for the difference i - kReach, so 0 sits in
  // the middle. B is the index itself and must not be negative.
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

// A negative result means the estimate left the heading open: TFastSenses::headingOf then sums
// with W, so W must hold the final weights by then.
int32_t WeighAndSettle(TAngularWeightTables& Tables, int32_t Direction, int32_t B,
                       const TReadOffsets& marks, int32_t* H, double* W, double X, double Y) {
  const TAngularWeights weights(Tables, B);
  if (weights.Centered() && Direction >= -360 && Direction <= 720 && marks.n > 8 &&
      marks.n <= TSumEstimate::kMostMarks && marks.largest <= TSumEstimate::kLargestOffset &&
      marks.strongExp < TReadOffsets::kNoBound)
    return ChosenKernels().WeighAndSettle(
        {Direction, weights.Centered(), marks.dx, marks.dy, marks.strength, marks.ranks, H, W},
        marks, X, Y);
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
    // The kernel returns how many marks it weighed. Starting again from 0 would multiply their
    // weights twice.
    if (VectorsOn()) i = ChosenKernels().Weigh(Direction, centered, H, W, n);
    for (; i < n; ++i) {
      // Direction 350 and heading 10 give d = 340, beyond 180, so folded is 360 - 340 = 20; d =
      // -100 stays -100.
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
  return ChosenKernels().Estimate(DX, DY, W, n);
}

TSumEstimate WeighAndEstimate(TAngularWeightTables& Tables, int32_t Direction, int32_t B,
                              const double* DX, const double* DY, const double* S,
                              const uint32_t* SRanks, int32_t* H, double* W, size_t n) {
  const TAngularWeights weights(Tables, B);
  if (VectorsOn() && weights.Centered() && Direction >= -360 && Direction <= 720) {
    const TWideKernels& kernels = ChosenKernels();
    kernels.HeadAndWeigh({Direction, weights.Centered(), DX, DY, S, SRanks, H, W}, n);
    return kernels.Estimate(DX, DY, W, n);
  }
  // Strengths and headings must both be in place first, since the weighing multiplies W where it
  // stands.
  for (size_t i = 0; i < n; ++i) W[i] = SRanks ? S[SRanks[i]] : S[i];
  HeadingsOfOffsets(DX, DY, H, n);
  FastWeighByHeading(Tables, Direction, B, H, W, n);
  return EstimateRunningSum(DX, DY, W, n);
}
