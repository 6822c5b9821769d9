#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "eventlog/EventRecords.h"
#include "runner/Scenario.h"
#include "runner/WorldState.h"

class TWorld;

/// What a run writes besides the final records.
struct TRunOptions {
  std::ostream* trace = nullptr;  ///< the world after every `traceEvery` frames, or null
  int64_t traceEvery = 1;
  /// The counts every `seriesEvery` frames as CSV rows (SeriesHeader), or null.
  std::ostream* series = nullptr;
  int64_t seriesEvery = 60;
  std::string runId;     ///< the first column of every table row
  bool literal = false;  ///< every ant scans the whole world list (the reference algorithm)
  /// Called after every frame with the frame's number and the clock.
  std::function<void(int64_t frame, uint32_t clock, const TWorld& world)> onFrame;
  /// A saved world to start from instead of an empty box. With `continueSaved` the run
  /// is the rest of the scenario saved with it; else the scenario given runs from there,
  /// its frames and commands counted from the saved moment.
  std::string fromState;
  bool continueSaved = false;
  /// Non-zero: the saved world goes on with a random stream of its own, one per value
  /// (a replicate of a fork): its seed is drawn anew and the clock, with every reading
  /// the world keeps, moved by a stretch drawn too, so that ages and expiries stay.
  uint64_t reseed = 0;
  /// Where to put the saved world (its text), taken once `saveAt` frames have run
  /// (frames as the trace counts them, before that frame's commands), or at the end when
  /// saveAt is -1; null for none.
  std::string* savedState = nullptr;
  int64_t saveAt = -1;
};

/// How an ant's stay in the box ended, as the world knows it (not read from the "O"
/// records, which do not tell).
enum class TAntEnd : uint8_t { aeOut, aeRemoved, aeInside };

/// One ant of a run. Times are milliseconds of the run's clock since it started, except
/// `enteredMs`, the timestamp of the ant's "I" record.
struct TAntOutcome {
  std::string name;
  uint32_t releasedMs = 0;
  uint32_t enteredMs = 0;
  uint32_t endedMs = 0;  ///< when it left, was removed, or the run ended (inside: censored)
  TAntEnd end = TAntEnd::aeInside;
  bool searching = false;  ///< released as a searching ant (else a regular one)
};

/// What a run produced.
struct TRunResult {
  TRecordLines records;  ///< the event records as the event log holds them at the end
  int64_t antsReleased = 0;
  int64_t antsOut = 0;  ///< "O" records of ants, over the whole run
  int32_t antsInAtEnd = 0;
  int32_t pheromonesAtEnd = 0;
  std::vector<uint32_t> timesInBox;  ///< ms from "I" to "O" of each ant that left through OUT
  double seconds = 0;                ///< wall-clock time the frames took
  std::vector<TAntOutcome> ants;     ///< every ant released, in release order
  int64_t antsThroughOut = 0;
  int64_t antsRemoved = 0;
  int64_t antsInside = 0;  ///< released and still in the box at the end
  uint32_t endMs = 0;      ///< the run's length on its clock
  /// The scenario that ran: the one given, or for a run from a saved world what it went
  /// on with (its frames counted from the saved scenario's start).
  TScenario played;
  int64_t firstFrame = 0;  ///< the frame it started from (after a saved world's frames)
  bool saved = false;      ///< the world was saved (the run reached the frame asked)
};

/// Plays a scenario on a world, frame by frame: what the runner and the window share.
/// After k frames the clock reads start + floor(k x 1000 / frame rate); the commands of
/// frame k run before frame k + 1 is stepped.
class TScenarioPlayer {
 public:
  TScenarioPlayer(const TScenario& scenario, TWorld& world);
  /// The program's start state for the run: serials from 1, empty channels, the world
  /// sized, the markers placed, the indicators and the parameters as the scenario says.
  /// Call with the clock at ClockAfter(0).
  void Start();
  /// Takes up a saved scenario after `frame` frames, releasing with `params`: the world
  /// is as it was saved, and the commands still to come are those of frame `frame` on.
  void Resume(int64_t frame, const TAntParams& params);
  /// Where the scenario stands, for a saved world.
  TScenarioPosition Position() const;
  /// Runs the commands of the current frame; `resize` is told of a new box size first.
  void RunCommands(const std::function<void(int32_t width, int32_t height)>& resize = {});
  /// The current frame is done: the next one's commands come next.
  void FrameDone() { ++frame_; }
  int64_t Frame() const { return frame_; }
  bool Finished() const { return frame_ >= scenario_.frames; }
  uint32_t ClockAfter(int64_t frames) const;
  const TScenario& Scenario() const { return scenario_; }
  /// What a release copies into each ant now ("speed" commands change its speed).
  const TAntParams& Params() const { return params_; }

 private:
  const TScenario& scenario_;
  TWorld& world_;
  TAntParams params_;
  int64_t frame_ = 0;
  size_t next_ = 0;
};

/// Runs a scenario headless, exactly as the window would run it: the same world driver,
/// a manual clock that advances floor(k x 1000 / frame rate) ms after k frames, and a
/// canvas that paints nothing but on which every object still draws.
TRunResult RunScenario(const TScenario& scenario, const TRunOptions& options = {});

/// Gives a saved world a random stream of its own, number `stream`: a new seed, and the
/// clock moved with every reading the world keeps (TWorld::ShiftClock).
void Reseed(TWorld& world, TSavedMoment& moment, uint64_t stream);

/// What a run from a saved world plays: without `next`, the rest of the scenario saved
/// with it (TWorldStateError naming `file` when it holds none); with `next`, that
/// scenario on the saved timeline, its frames and commands counted from the saved frame.
/// Sets the frame to start from and what releases copy.
TScenario ContinuedScenario(const TSavedMoment& saved, const TScenario* next,
                            const std::string& file, int64_t& startFrame, TAntParams& params);

/// The world as one trace block: "F frame clock ants_in ants_out pheromones", then one
/// line per object in list order.
void WriteTrace(std::ostream& out, int64_t frame, uint32_t clock, const TWorld& world);

/// The summary as one CSV line: ants released, out through OUT, removed by a command,
/// in the box and pheromones at the end, and the mean and median stay of the ants that
/// left through OUT only (the column names say so; the ants table has every ant).
std::string SummaryLine(const TScenario& scenario, const TRunResult& result);
std::string SummaryHeader();

/// The program's version, as the runs table reports it.
extern const char* const kProgramVersion;

/// The ants table: one row per ant (AntsHeader's columns).
std::string AntsHeader();
void WriteAnts(std::ostream& out, const std::string& runId, const TRunResult& result);
/// The runs table: one row per run, with every effective parameter.
std::string RunsHeader();
/// The parameters a scenario takes, as CSV with a header: key, control (slider, spin or
/// check), min, max, the built-in default and the column of the runs table.
std::string ParametersTable();
std::string RunsRow(const std::string& runId, const TScenario& scenario, const TRunResult& result);
/// The series: the counts every N frames.
std::string SeriesHeader();
