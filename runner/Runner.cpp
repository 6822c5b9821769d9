#include "runner/Runner.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <numeric>
#include <optional>
#include <string_view>

#include "platform/Clock.h"
#include "platform/DrawSurface.h"
#include "platform/Numbers.h"
#include "runner/ScenarioCommands.h"
#include "sim/model/objPheromone.h"
#include "world/World.h"

namespace {

// 17 significant digits are enough to read back the same double, so positions survive the trip
// through text.
std::string number17(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// A field with a comma, quote or line break is wrapped in quotes and its own quotes are doubled:
// a"b becomes "a""b". Other fields pass unchanged.
std::string csvField(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + '"';
}

/// Each name's last row among a run's ants, found by the name: a table of rows that
/// reads the names from the rows, rather than a map that kept a copy of every name in a
/// node of its own (a run of many ants holds one for each).
class TRowsByName {
 public:
  explicit TRowsByName(const std::vector<TAntOutcome>& ants) : ants_(ants) {}
  static constexpr size_t kNone = SIZE_MAX;
  /// The row of name's last entry, or kNone.
  size_t Find(std::string_view name) const {
    if (slots_.empty()) return kNone;
    for (size_t s = slotOf(name);; s = next(s)) {
      if (slots_[s] == kEmpty) return kNone;
      if (ants_[slots_[s]].name == name) return slots_[s];
    }
  }
  /// Makes `row`, already among the ants, its name's last entry.
  void Set(size_t row) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    const std::string& name = ants_[row].name;
    size_t s = slotOf(name);
    for (; slots_[s] != kEmpty; s = next(s)) {
      if (ants_[slots_[s]].name == name) {
        slots_[s] = static_cast<uint32_t>(row);
        return;
      }
    }
    slots_[s] = static_cast<uint32_t>(row);
    ++count_;
  }
  /// f(row) for each name's last row.
  template <class F>
  void ForEach(F f) const {
    for (const uint32_t row : slots_)
      if (row != kEmpty) f(size_t{row});
  }

 private:
  // Rows as 32 bits: four billion ants would take hundreds of gigabytes of rows first.
  static constexpr uint32_t kEmpty = UINT32_MAX;
  size_t slotOf(std::string_view name) const {
    return std::hash<std::string_view>{}(name) & (slots_.size() - 1);
  }
  size_t next(size_t s) const { return (s + 1) & (slots_.size() - 1); }
  void grow() {
    std::vector<uint32_t> old(std::max<size_t>(64, slots_.size() * 2), kEmpty);
    old.swap(slots_);
    count_ = 0;
    for (const uint32_t row : old)
      if (row != kEmpty) Set(row);
  }
  const std::vector<TAntOutcome>& ants_;
  std::vector<uint32_t> slots_;  // a power of two, at most half of them taken
  size_t count_ = 0;
};

std::string fixed1(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

}  // namespace

TScenarioPlayer::TScenarioPlayer(const TScenario& scenario, TWorld& world)
    : scenario_(scenario), world_(world), params_(scenario.params.ToAntParams()) {}

uint32_t TScenarioPlayer::ClockAfter(int64_t frames) const {
  return scenario_.ClockAfter(frames);
}

void TScenarioPlayer::Start() {
  // The world's shared state as a new program has it: serials from 1, seed 0, no
  // removals waiting; the markers then as the scenario places them.
  world_.ResetSharedState();
  world_.SetAreaSize(scenario_.width, scenario_.height);
  world_.PlaceMarkers();
  if (scenario_.in) world_.MoveIn(*scenario_.in);
  if (scenario_.out) world_.MoveOut(*scenario_.out);
  world_.SetShowIndicators(scenario_.params.display);
  params_ = scenario_.params.ToAntParams();
  frame_ = 0;
  next_ = 0;
}

void TScenarioPlayer::Resume(int64_t frame, const TAntParams& params) {
  frame_ = frame;
  params_ = params;
  next_ = 0;
  while (next_ < scenario_.commands.size() && scenario_.commands[next_].frame < frame) ++next_;
}

TScenarioPosition TScenarioPlayer::Position() const {
  TScenarioPosition p;
  p.clockStart = scenario_.clock;
  p.frameRate = scenario_.frameRate;
  p.frame = frame_;
  p.frames = scenario_.frames;
  p.params = params_;
  p.file = scenario_.file;
  p.contentHash = scenario_.contentHash;
  p.panel = scenario_.params;
  p.commands.assign(scenario_.commands.begin() + static_cast<ptrdiff_t>(next_),
                    scenario_.commands.end());
  return p;
}

void Reseed(TWorld& world, TSavedMoment& moment, uint64_t stream) {
  // SplitMix64 of the stream: the low half seeds, the high half moves the clock.
  uint64_t z = stream * 0x9E3779B97F4A7C15u + 0x9E3779B97F4A7C15u;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  z ^= z >> 31;
  const auto delta = static_cast<uint32_t>(z >> 32);
  world.ShiftClock(delta);
  world.Objects().Context().RandSeed = static_cast<uint32_t>(z);
  moment.clock += delta;
  if (moment.position) moment.position->clockStart += delta;
}

TScenario ContinuedScenario(const TSavedMoment& loaded, const TScenario* next,
                            const std::string& file, int64_t& startFrame, TAntParams& params) {
  TScenario run;
  if (!next) {
    if (!loaded.position)
      throw TWorldStateError(file, "holds no scenario to go on with: give one to run from it");
    const TScenarioPosition& p = *loaded.position;
    run.file = p.file;
    run.contentHash = p.contentHash;
    run.params = p.panel;
    run.clock = p.clockStart;
    run.frameRate = p.frameRate;
    run.frames = p.frames;
    run.commands = p.commands;
    startFrame = p.frame;
    params = p.params;
    return run;
  }
  // The new scenario's frames follow the saved ones on the saved timeline, so that its
  // frame k is the k-th after the saved moment; what it releases copies its own panel.
  run = *next;
  startFrame = loaded.position ? loaded.position->frame : 0;
  run.clock = loaded.position ? loaded.position->clockStart : loaded.clock;
  if (loaded.position) run.frameRate = loaded.position->frameRate;
  run.frames = startFrame + next->frames;
  for (TScenarioCommand& c : run.commands) c.frame += startFrame;
  params = next->params.ToAntParams();
  return run;
}

void TScenarioPlayer::RunCommands(const std::function<void(int32_t, int32_t)>& resize) {
  const auto& commands = scenario_.commands;
  for (; next_ < commands.size() && commands[next_].frame == frame_; ++next_) {
    const TScenarioCommand& c = commands[next_];
    c.info->run(c, world_, params_, resize);
  }
}

void WriteTrace(std::ostream& out, int64_t frame, uint32_t clock, const TWorld& world) {
  out << "F " << frame << ' ' << clock << ' ' << world.AntsIn() << ' ' << world.AntsOut() << ' '
      << world.PheromoneCount() << '\n';
  const size_t n = world.Objects().Count();
  for (size_t i = 0; i < n; ++i) {
    const TSimObject* o = world.Objects()[i];
    if (o->IsPheromone()) {
      const auto* p = static_cast<const TPheromone*>(o);
      out << "P " << number17(p->FX) << ' ' << number17(p->FY) << ' ' << p->FExpires << ' '
          << (p->IsReinforced() ? 1 : 0) << '\n';
    } else if (const auto* a = dynamic_cast<const TAnt*>(o)) {
      out << "A " << a->FName << ' ' << number17(a->FX) << ' ' << number17(a->FY) << ' '
          << a->FDirection << ' ' << static_cast<int>(a->FState) << ' ' << (a->FPaused ? 1 : 0)
          << ' ' << a->FTrail.size() << '\n';
    }
  }
}

TRunResult RunScenario(const TScenario& s, const TRunOptions& options) {
  TManualClock clock(s.clock);
  TRunResult result;
  {
    TWorld world;
    world.SetLiteral(options.literal);
    // A run from a saved world takes up its timeline: the scenario played is the saved
    // one's rest, or the one given counted on from the saved frame.
    TScenario run = s;
    int64_t startFrame = 0;
    TAntParams params;
    std::optional<TSavedMoment> loaded;
    if (!options.fromState.empty()) {
      loaded = LoadWorldState(options.fromState, world);
      if (options.reseed != 0) Reseed(world, *loaded, options.reseed);
      run = ContinuedScenario(*loaded, options.continueSaved ? nullptr : &s, options.fromState,
                              startFrame, params);
      clock.Set(loaded->clock);
    }
    TScenarioPlayer player(run, world);
    if (loaded) {
      player.Resume(startFrame, params);
    } else {
      player.Start();
    }
    // Times in the tables count from the scenario's start; a world saved by the window
    // has none, so from its experiment's start.
    const uint32_t origin = loaded && !loaded->position
                                ? loaded->clock - static_cast<uint32_t>(world.Log().ExperimentMs())
                                : run.clock;

    // Every record as it is written, for the summary and the ants table: the log itself
    // may be cleared by a later release. An ant's row is its name's last entry: when it
    // entered (its releasedMs, from the origin) and whether it has left (its end).
    TRowsByName entered(result.ants);
    auto record = [&](const TEventEntry& entry, std::string_view name, uint32_t now,
                      uint32_t timerMs) {
      if (!entry.IsAnt()) return;
      const uint32_t sinceStart = now - origin;
      if (entry.cause == TEventCause::ecEntered) {
        ++result.antsReleased;
        TAntOutcome ant;
        ant.name = name;
        ant.releasedMs = sinceStart;
        ant.enteredMs = timerMs;
        ant.searching = entry.searching;
        result.ants.push_back(ant);
        entered.Set(result.ants.size() - 1);
        return;
      }
      ++result.antsOut;
      const bool out = entry.cause == TEventCause::ecLeftThroughOut;
      const size_t row = entered.Find(name);
      if (out && row != TRowsByName::kNone)
        result.timesInBox.push_back(now - (result.ants[row].releasedMs + origin));
      ++(out ? result.antsThroughOut : result.antsRemoved);
      if (row == TRowsByName::kNone || result.ants[row].end != TAntEnd::aeInside) return;
      result.ants[row].endedMs = sinceStart;
      result.ants[row].end = out ? TAntEnd::aeOut : TAntEnd::aeRemoved;
    };
    if (loaded) {
      // The saved records carry on: each at the clock reading it was written at.
      const uint64_t nowMs = world.Log().ExperimentMs();
      const TExperimentLog& log = world.Log();
      for (size_t r = 0; r < log.FEvents.size(); ++r) {
        const TEventEntry& e = log.FEvents[r];
        // The line's timestamp is the timer's reading when it was written.
        const uint32_t timerMs = static_cast<uint32_t>(std::stoul(std::string(log.FEventLog[r])));
        record(e, RecordName(log.FEventLog[r]),
               loaded->clock - static_cast<uint32_t>(nowMs - e.experimentMs), timerMs);
      }
    }
    world.SetOnRecord([&](const TEventEntry& entry, std::string_view name) {
      record(entry, name, clock.Now(), world.Log().Elapsed());
    });
    auto writeSeries = [&](int64_t frame) {
      *options.series << csvField(options.runId) << ',' << frame << ',' << (clock.Now() - origin)
                      << ',' << world.AntsIn() << ',' << result.antsThroughOut << ','
                      << result.antsRemoved << ',' << world.PheromoneCount() << '\n';
    };
    auto save = [&] {
      const TSavedMoment moment{clock.Now(), player.Position(), run.params};
      *options.savedState = WorldStateText(world, moment, "the saved world");
      result.saved = true;
    };

    const auto started = std::chrono::steady_clock::now();
    for (int64_t k = startFrame;; ++k) {
      // Saved before the frame's commands: a run from the file gives them.
      if (options.savedState && k == options.saveAt) save();
      player.RunCommands(nullptr);  // nothing is drawn: no surface to resize
      // The first row shows the box as the frame-0 commands left it.
      if (k == 0 && options.series) writeSeries(0);
      if (k == run.frames) break;
      clock.Set(player.ClockAfter(k + 1));
      world.RunFrameUndrawn(run.frameRate);
      player.FrameDone();
      if (options.trace && ((k + 1) % options.traceEvery == 0))
        WriteTrace(*options.trace, k + 1, clock.Now(), world);
      if (options.series && ((k + 1) % options.seriesEvery == 0)) writeSeries(k + 1);
      if (options.onFrame) options.onFrame(k + 1, clock.Now(), world);
    }
    if (options.savedState && options.saveAt < 0) save();
    result.played = run;
    result.firstFrame = startFrame;
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    world.UpdateCounters();
    result.endMs = clock.Now() - origin;
    entered.ForEach([&](size_t row) {
      if (result.ants[row].end != TAntEnd::aeInside) return;
      result.ants[row].endedMs = result.endMs;  // still inside: censored at the end
      ++result.antsInside;
    });
    result.records = world.TakeRecordLines();
    result.antsInAtEnd = world.AntsIn();
    result.pheromonesAtEnd = world.PheromoneCount();
  }
  return result;
}

// ants_out is filled from antsThroughOut, not from antsOut, which counts removed ants as well.
std::string SummaryHeader() {
  return "scenario,clock,frames,ants_released,ants_out,ants_removed,ants_in_end,pheromones_end,"
         "mean_ms_in_box_of_out,median_ms_in_box_of_out";
}

std::string SummaryLine(const TScenario& s, const TRunResult& r) {
  std::string mean, median;
  if (!r.timesInBox.empty()) {
    const std::vector<uint32_t>& t = r.timesInBox;
    const double sum = std::accumulate(t.begin(), t.end(), 0.0);
    mean = fixed1(sum / t.size());
    median = fixed1(MedianOf(t));
  }
  return csvField(s.file) + ',' + std::to_string(s.clock) + ',' + std::to_string(s.frames) + ',' +
         std::to_string(r.antsReleased) + ',' + std::to_string(r.antsThroughOut) + ',' +
         std::to_string(r.antsRemoved) + ',' + std::to_string(r.antsInAtEnd) + ',' +
         std::to_string(r.pheromonesAtEnd) + ',' + mean + ',' + median;
}

const char* const kProgramVersion = TRELVO_VERSION;

namespace {

const char* endName(TAntEnd end) {
  switch (end) {
    case TAntEnd::aeOut:
      return "out";
    case TAntEnd::aeRemoved:
      return "removed";
    case TAntEnd::aeInside:
      break;
  }
  return "inside";
}

}  // namespace

std::string AntsHeader() {
  return "run_id,ant,released_ms,entered_ms,ended_ms,end,kind";
}

void WriteAnts(std::ostream& out, const std::string& runId, const TRunResult& r) {
  const std::string id = csvField(runId);
  for (const TAntOutcome& a : r.ants) {
    out << id << ',' << a.name << ',' << a.releasedMs << ',' << a.enteredMs << ',' << a.endedMs
        << ',' << endName(a.end) << ',' << (a.searching ? "searching" : "regular") << '\n';
  }
}

std::string RunsHeader() {
  std::string header =
      "run_id,scenario,scenario_fnv1a64,clock,frames,frame_rate_hz,program_version,";
  // RunsRow walks kParams in the same order, so a new parameter reaches header and row together;
  // the fixed columns around them must be changed in both functions.
  for (const TParamInfo& p : kParams) header += p.Column() + ',';
  return header + "ants_released,ants_out,ants_removed,ants_inside_end,pheromones_end,run_ms";
}

std::string ParametersTable() {
  std::string table = "key,control,min,max,default,column,caption\n";
  for (const TParamInfo& p : kParams) {
    const char* control = p.control == TParamControl::pcSlider ? "slider"
                          : p.control == TParamControl::pcSpin ? "spin"
                                                               : "check";
    table += std::string(p.key) + ',' + control + ',' + std::to_string(p.min) + ',' +
             std::to_string(p.max) + ',' + std::to_string(p.builtIn) + ',' + p.Column() + ',' +
             csvField(p.caption) + '\n';
  }
  return table;
}

std::string RunsRow(const std::string& runId, const TScenario& s, const TRunResult& r) {
  const TPanelValues& p = s.params;
  // Sixteen hex digits and the terminating null; zero padding keeps the width fixed, so 255 reads
  // 00000000000000ff.
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016" PRIx64, s.contentHash);
  std::string row = csvField(runId) + ',' + csvField(s.file) + ',' + hash + ',';
  for (const int64_t v : {int64_t{s.clock}, s.frames, int64_t{s.frameRate}})
    row += std::to_string(v) + ',';
  row += std::string(kProgramVersion) + ',';
  for (const TParamInfo& param : kParams) row += std::to_string(param.Get(p)) + ',';
  for (const int64_t v :
       {r.antsReleased, r.antsThroughOut, r.antsRemoved, r.antsInside, int64_t{r.pheromonesAtEnd}})
    row += std::to_string(v) + ',';
  return row + std::to_string(r.endMs);
}

// The rows come from writeSeries in RunScenario, whose order must match; ants_out there is again
// the count through OUT only.
std::string SeriesHeader() {
  return "run_id,frame,time_ms,ants_in,ants_out,ants_removed,pheromones";
}
