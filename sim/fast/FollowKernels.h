#pragma once

// Faster forms of the stochastic follow's arithmetic in the model (sim/model/objAnts.h):
// AngularWeight, WeighByHeading, and the heading of RunningSum's result. Each names the
// model function it must equal; the tests check every one against it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/fast/HeadingKernels.h"
#include "sim/fast/KernelTypes.h"
#include "sim/model/objAnts.h"

/// AngularWeight of every whole angle up to two full turns each way, per divisor, made
/// by AngularWeight itself when a divisor is first asked for: a lookup gives the
/// identical value. One per accelerator, so that worlds share nothing that changes.
class TAngularWeightTables {
 public:
  static constexpr int32_t kReach = 720;
  static constexpr int32_t kMaxDivisor = 1000;
  /// The table for divisor B (0 < B <= kMaxDivisor), indexed by A + kReach.
  const double* Table(int32_t B) {
    const auto b = static_cast<size_t>(B);
    if (b < tables_.size() && !tables_[b].empty()) return tables_[b].data();
    return make(B);
  }

 private:
  const double* make(int32_t B);

  std::vector<std::vector<double>> tables_;
};

/// AngularWeight for one divisor, looked up where the tables reach.
class TAngularWeights {
 public:
  TAngularWeights(TAngularWeightTables& Tables, int32_t B)
      : b_(B),
        table_(B > 0 && B <= TAngularWeightTables::kMaxDivisor ? Tables.Table(B) : nullptr) {}
  double operator()(int32_t A) const {
    if (table_ && A >= -TAngularWeightTables::kReach && A <= TAngularWeightTables::kReach)
      return table_[A + TAngularWeightTables::kReach];
    return AngularWeight(A, b_);
  }
  /// The table indexed by A itself for -kReach <= A <= kReach, or null when there is none.
  const double* Centered() const {
    return table_ ? table_ + TAngularWeightTables::kReach : nullptr;
  }

 private:
  int32_t b_;
  const double* table_;
};

/// Equals AngularWeight(A, B).
double FastAngularWeight(TAngularWeightTables& Tables, int32_t A, int32_t B);
/// Equals WeighByHeading: the weights by table, eight at a time where vectors run.
void FastWeighByHeading(TAngularWeightTables& Tables, int32_t Direction, int32_t B,
                        const int32_t* H, double* W, size_t n);
/// The estimate of RunningSum over n marks, by the kernel in the body ChosenLanes() names.
TSumEstimate EstimateRunningSum(const double* DX, const double* DY, const double* W, size_t n);
/// HeadingsOfOffsets into H, the weights into W (FastWeighByHeading of the strengths: mark
/// i's is S[SRanks[i]], or S[i] when SRanks is null), then EstimateRunningSum over them.
TSumEstimate WeighAndEstimate(TAngularWeightTables& Tables, int32_t Direction, int32_t B,
                              const double* DX, const double* DY, const double* S,
                              const uint32_t* SRanks, int32_t* H, double* W, size_t n);
/// WeighAndEstimate and SettledHeadingOfSum for the marks read. With bounds on the marks'
/// sizes and strengths, the estimate starts from the last marks and stops
/// as soon as it settles the heading, which the last eight mostly do: the weights
/// before them shrink whatever the earlier marks add. H and W then hold only the marks
/// weighed, and all of them when the heading is -1.
int32_t WeighAndSettle(TAngularWeightTables& Tables, int32_t Direction, int32_t B,
                       const TReadOffsets& marks, int32_t* H, double* W, double X, double Y);
