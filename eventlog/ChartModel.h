#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "eventlog/EventRecords.h"

/// One step of a step line: from `seconds` on, the value is `value`.
struct TChartStep {
  double seconds;
  int32_t value;
};

/// What the live chart shows, built from the experiment's records: step lines over
/// experiment time, and what became of the ants released in this experiment.
///
/// An ant released in the experiment either left through OUT, was removed by a command
/// ("Eliminate Ants", "Clear all"), or is still in the box; the times in the box are
/// about leaving through OUT, and an ant still inside or removed is counted as having
/// stayed at least as long as it was seen, not dropped.
struct TChartModel {
  std::vector<TChartStep> inBox;    ///< ants in the box
  std::vector<TChartStep> leftOut;  ///< ants that left through OUT so far
  std::vector<TChartStep> removed;  ///< ants removed by a command so far

  int32_t released = 0;  ///< ants released in this experiment
  int32_t leftThroughOut = 0;
  int32_t removedByCommand = 0;
  int32_t stillInside = 0;

  /// Over the ants released in this experiment that left through OUT (0 when none).
  double leftMeanMs = 0;
  double leftMedianMs = 0;
  /// Median time until leaving through OUT, counting the ants still inside up to now and
  /// the removed ones up to their removal as censored (Kaplan-Meier); empty while under
  /// half are known to have left.
  std::optional<double> medianMs;
  /// The longest time any of them has been seen in the box: the median is beyond it
  /// while it is not reached.
  double longestSeenMs = 0;

  /// `log`: the experiment's records in order; `nowMs`: the experiment time now, which
  /// bounds the times of the ants still inside.
  static TChartModel FromRecords(const TExperimentLog& log, uint64_t nowMs);
};

/// The marks in the box and its ants by state flag (regular, searching, following,
/// destroying, reinforcing: an ant that follows while searching counts in both), which
/// the records do not say: the chart samples them as the frames run.
struct TStateCounts {
  int32_t marks = 0;
  std::array<int32_t, 5> ants{};
};
/// The names of the five state flags, in the order TStateCounts holds them.
extern const std::array<const char*, 5> kStateNames;

/// An axis from 0 whose ticks fall on round numbers: 1, 2 or 5 times a power of ten.
struct TNiceAxis {
  double max;    ///< a whole number of steps, at least `top`
  double step;   ///< the distance between ticks
  int decimals;  ///< what a tick label needs to show its step
};

/// The axis for values from 0 to `top`, with at most `maxTicks` intervals; `integral`
/// keeps the step at 1 or more.
TNiceAxis NiceAxis(double top, int maxTicks, bool integral);
