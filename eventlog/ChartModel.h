#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// One step of a step line: from `seconds` on, the value is `value`.
struct TChartStep {
  double seconds;
  int32_t value;
};

/// What the live chart shows, built from the event records: the ants in the box and the
/// ants out so far over experiment time, and the time in the box of the ants that left.
struct TChartModel {
  std::vector<TChartStep> inBox;
  std::vector<TChartStep> out;
  int32_t antsLeft = 0;
  double meanMs = 0;  ///< 0 when no ant has left
  double medianMs = 0;

  /// Reads record lines (timestamp,ant_id,event,ants_in,...); lines it cannot read are
  /// passed over. Only ants count, not the pheromones "Eliminate Ants" records.
  static TChartModel FromRecords(const std::vector<std::string>& records);
};
