#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "runner/Scenario.h"

class TWorld;

/// What a run writes besides the final records.
struct TRunOptions {
  std::ostream* trace = nullptr;  ///< the world after every `traceEvery` frames, or null
  int64_t traceEvery = 1;
  bool literal = false;  ///< every ant scans the whole world list (the reference algorithm)
  /// Called after every frame with the frame's number and the clock.
  std::function<void(int64_t frame, uint32_t clock, const TWorld& world)> onFrame;
};

/// What a run produced.
struct TRunResult {
  std::vector<std::string> records;  ///< the event records as the event log holds them at the end
  int64_t antsReleased = 0;
  int64_t antsOut = 0;  ///< "O" records of ants, over the whole run
  int32_t antsInAtEnd = 0;
  int32_t pheromonesAtEnd = 0;
  std::vector<uint32_t> timesInBox;  ///< ms from "I" to "O" of each ant that left
  double seconds = 0;                ///< wall-clock time the frames took
};

/// Runs a scenario headless, exactly as the window would run it: the same world driver,
/// a manual clock that advances floor(k x 1000 / frame rate) ms after k frames, and a
/// canvas that paints nothing but on which every object still draws.
TRunResult RunScenario(const TScenario& scenario, const TRunOptions& options = {});

/// The world as one trace block: "F frame clock ants_in ants_out pheromones", then one
/// line per object in list order.
void WriteTrace(std::ostream& out, int64_t frame, uint32_t clock, const TWorld& world);

/// The summary as one CSV line (with `header`, the header line and the summary line).
std::string SummaryLine(const TScenario& scenario, const TRunResult& result);
std::string SummaryHeader();
