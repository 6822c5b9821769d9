// Frame cost on the standard scene: a 1200 x 800 box with IN and OUT placed as on show,
// the built-in preset with indicators on, N ants released at the start (N/2 regular,
// then N/2 searching), 60 frames a second on the manual clock, measured over simulated
// seconds 30 to 40, drawn on the window's back surface (a 32-bit QImage that clears and
// sends on only what changed). Reports the median milliseconds of the step, of the render
// and of the whole frame, the ants and pheromones, and the mean pheromones in range per
// ant. With cores:2 the frames are drawn on a second core while the next step runs, and
// the render is what the stepping thread spends on it: recording the frame and waiting for
// the one before; the frame then is the time between frames.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/DrawList.h"
#include "platform/DrawSurface.h"
#include "runner/Runner.h"
#include "runner/Scenario.h"
#include "runner/WorldState.h"
#include "settings/Params.h"
#include "sim/model/Random.h"
#include "sim/model/objPheromone.h"
#include "world/World.h"

#ifdef TRELVO_BENCH_QIMAGE
#include <QGuiApplication>

#include "app/VideoRender.h"
#include "platform/qt/BackSurface.h"

namespace {
/// The window's own back surface, without the window: it clears and sends to the screen
/// only what changed, and draws on a second core when asked.
class TBenchSurface : public TBackSurface {
 public:
  TBenchSurface(int w, int h) { Resize(w, h); }
};
}  // namespace
#else
using TBenchSurface = TNullSurface;
#endif

namespace {

double msSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct TSceneStats {
  double stepMs = 0, renderMs = 0, frameMs = 0;
  // The median hides a frame that stalls now and then: the mean and the longest show it.
  double frameMeanMs = 0, frameMaxMs = 0;
  size_t ants = 0, pheromones = 0;
  double inRange = 0;
};

/// One standard scene: its world, drawing surface and timings. Worlds share nothing, so
/// scenes can take turns.
struct TScene {
  TWorld world;
  TBenchSurface surface;
  std::vector<double> step, render, frame;
  double inRange = 0;
  int samples = 0;

  TScene(int n, bool literal, int width = 1200, int height = 800, bool drawAside = false)
      : surface(width, height) {
#ifdef TRELVO_BENCH_QIMAGE
    surface.SetDrawAside(drawAside);
#else
    (void)drawAside;
#endif
    world.SetLiteral(literal);
    world.SetAreaSize(width, height);
    world.PlaceMarkers();
    world.SetShowIndicators(true);
    const TAntParams params = BuiltInAntParams();
    world.ReleaseAnts(n / 2, asRegular, params);
    world.ReleaseAnts(n / 2, asSearching, params);
  }

  void Frame(int n) {
    const bool measured = n > 30 * 60;
    const auto start = std::chrono::steady_clock::now();
    world.StepWorld(60);
    const double stepped = msSince(start);
    const auto t0 = std::chrono::steady_clock::now();
    // Drawn aside, this records the frame and waits only for the one before it.
    world.RenderFrame(surface, 60);
    const double rendered = msSince(t0);
    world.UpdateCounters();
    if (measured) {
      step.push_back(stepped);
      render.push_back(rendered);
      frame.push_back(msSince(start));
    }
    if (measured && n % 60 == 0) {
      size_t ants = 0, sensed = 0;
      for (size_t i = 0; i < world.Objects().Count(); ++i) {
        if (const auto* a = dynamic_cast<const TAnt*>(world.Objects()[i])) {
          ++ants;
          sensed += static_cast<size_t>(a->FInRangeCount);
        }
      }
      inRange += ants ? static_cast<double>(sensed) / ants : 0;
      ++samples;
    }
  }

  TSceneStats Stats() const {
    TSceneStats s;
    s.stepMs = median(step);
    s.renderMs = median(render);
    s.frameMs = median(frame);
    s.frameMeanMs =
        frame.empty() ? 0 : std::accumulate(frame.begin(), frame.end(), 0.0) / frame.size();
    s.frameMaxMs = frame.empty() ? 0 : *std::max_element(frame.begin(), frame.end());
    s.ants = static_cast<size_t>(world.AntsIn());
    s.pheromones = static_cast<size_t>(world.PheromoneCount());
    s.inRange = samples ? inRange / samples : 0;
    return s;
  }
};

/// Runs the given scenes to simulated second 40, taking turns a simulated second at a
/// time: each scene's frames run as they would alone (its own render between its steps),
/// while a machine that changes speed over a few seconds slows every scene alike.
void RunInTurn(TManualClock& clock, const std::vector<TScene*>& scenes) {
  constexpr int kTurn = 60;
  for (int first = 1; first <= 40 * 60; first += kTurn) {
    for (TScene* scene : scenes) {
      for (int frame = first; frame < first + kTurn; ++frame) {
        clock.Set(static_cast<uint32_t>(frame * 1000 / 60));
        scene->Frame(frame);
      }
    }
  }
}

TSceneStats RunStandardScene(int n, bool literal, int width, int height, bool drawAside) {
  TManualClock clock(0);  // before the release: ants seed from it
  TScene scene(n, literal, width, height, drawAside);
  RunInTurn(clock, {&scene});
  return scene.Stats();
}

void StandardScene(benchmark::State& state) {
  const bool literal = state.range(1) != 0;
  TSceneStats s;
  for (auto _ : state) {
    s = RunStandardScene(static_cast<int>(state.range(0)), literal,
                         static_cast<int>(state.range(2)), static_cast<int>(state.range(3)),
                         state.range(4) == 2);
  }
  state.counters["step_ms"] = s.stepMs;
  state.counters["render_ms"] = s.renderMs;
  state.counters["frame_ms"] = s.frameMs;
  state.counters["frame_mean_ms"] = s.frameMeanMs;
  state.counters["frame_max_ms"] = s.frameMaxMs;
  state.counters["ants"] = static_cast<double>(s.ants);
  state.counters["pheromones"] = static_cast<double>(s.pheromones);
  state.counters["in_range"] = s.inRange;
}

/// The frame without drawing (as trelvo-run runs it) with N ants released over the box in groups of
/// 100 (a tenth of the groups searching), 600 frames on the manual clock. With grow:1 the box grows
/// with N from 1200 x 800 at 1,000 ants, so that the density stays; with grow:0 it is the standard
/// box; with grow:2 the standard box, the ants released around IN as the window releases them
/// (half of them searching; most of a large release stands beyond the walls). Reports nanoseconds
/// per ant-frame: flat when the step grows as N.
void ConstantDensity(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  const bool atIn = state.range(1) == 2;
  const double scale = state.range(1) == 1 ? std::sqrt(n / 1000.0) : 1.0;
  const auto width = static_cast<int32_t>(1200 * scale);
  const auto height = static_cast<int32_t>(800 * scale);
  double stepMs = 0;
  size_t antFrames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TManualClock clock(1234567);
    TWorld world;
    world.SetAreaSize(width, height);
    world.PlaceMarkers();
    const TAntParams params = BuiltInAntParams();
    const int32_t groups = n / 100;
    const auto cols =
        std::max(1, static_cast<int>(std::sqrt(groups * static_cast<double>(width) / height)));
    const int rows = (groups + cols - 1) / cols;
    for (int32_t g = 0; g < groups && !atIn; ++g) {
      world.MoveIn(static_cast<int32_t>((g % cols + 0.5) * width / cols),
                   static_cast<int32_t>((g / cols + 0.5) * height / rows));
      world.ReleaseAnts(100, g % 10 == 0 ? asSearching : asRegular, params);
    }
    if (atIn) {
      world.ReleaseAnts(n / 2, asRegular, params);
      world.ReleaseAnts(n - n / 2, asSearching, params);
    }
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 1; frame <= 600; ++frame) {
      clock.Set(1234567u + static_cast<uint32_t>(frame * 1000 / 60));
      antFrames += static_cast<size_t>(world.AntsIn());
      world.RunFrameUndrawn(60);  // as trelvo-run steps: the purges without the drawing
    }
    stepMs += msSince(start);
  }
  state.counters["ns_per_ant_frame"] =
      stepMs * 1e6 / static_cast<double>(std::max<size_t>(antFrames, 1));
  state.counters["box_width"] = width;
}

void LiteralOverFast(benchmark::State& state) {
  // Both worlds take turns, so a machine that slows down for a while slows both alike and
  // the ratio stays.
  TSceneStats fast, literal;
  for (auto _ : state) {
    TManualClock clock(0);
    TScene fastScene(2000, false);
    TScene literalScene(2000, true);
    RunInTurn(clock, {&fastScene, &literalScene});
    fast = fastScene.Stats();
    literal = literalScene.Stats();
  }
  state.counters["fast_step_ms"] = fast.stepMs;
  state.counters["literal_step_ms"] = literal.stepMs;
  state.counters["literal_over_fast_step"] = literal.stepMs / std::max(fast.stepMs, 1e-9);
  state.counters["same_world"] = fast.ants == literal.ants && fast.pheromones == literal.pheromones;
}

/// A release of N ants on the standard box: the records read counts kept as ants enter,
/// so the time grows with N, not with its square.
void Release(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    TManualClock clock(0);
    auto world = std::make_unique<TWorld>();
    world->SetAreaSize(1200, 800);
    world->PlaceMarkers();
    state.ResumeTiming();
    world->ReleaseFromText(std::to_string(n), asRegular, BuiltInAntParams());
    benchmark::DoNotOptimize(world->AntsIn());
    state.PauseTiming();
    world.reset();
    state.ResumeTiming();
  }
  state.SetComplexityN(n);
}

/// N ants released at once in the default box, then F frames: the rings reach far beyond
/// the walls, so most ants start outside the box, where the collision search keeps them
/// apart by where they are. Reports the seconds of the release and of the frames.
void ReleasedAtOnce(benchmark::State& state) {
  const TScenario scenario =
      ParseScenario(R"({"clock": 1000, "frames": )" + std::to_string(state.range(1)) +
                        R"(, "commands": [{"frame": 0, "do": "release_regular", "count": ")" +
                        std::to_string(state.range(0)) + R"("}]})",
                    "bench.json", ".");
  for (auto _ : state) benchmark::DoNotOptimize(RunScenario(scenario, {}));
  state.SetComplexityN(state.range(0));
}

/// A headless run as trelvo-run does it: 500 regular and 500 searching ants released at
/// the start of a 1200 x 800 box, ten simulated minutes at 60 frames a second, nothing
/// drawn. Reports the seconds it took and how many times faster than real time that is.
void Headless(benchmark::State& state) {
  // The default reach, and the wide one an experiment over the reach runs longest.
  const TScenario scenario = ParseScenario(R"({
    "width": 1200, "height": 800, "clock": 1000, "frame_rate": 60, "frames": 36000,
    "parameters": {"sensorial_radius": )" + std::to_string(state.range(0)) +
                                               R"(},
    "commands": [
      {"frame": 0, "do": "release_regular", "count": "500"},
      {"frame": 0, "do": "release_searching", "count": "500"}
    ]})",
                                           "headless", ".");
  TRunResult result;
  for (auto _ : state) result = RunScenario(scenario, TRunOptions{});
  state.counters["run_s"] = result.seconds;
  state.counters["times_real_time"] = 600 / std::max(result.seconds, 1e-9);
  state.counters["ants_out"] = static_cast<double>(result.antsOut);
}

/// What bounds the step from below: how fast one core reads memory here, over a buffer of
/// the given MiB, in whole cache lines one after another (what the processor fetches
/// ahead best) and one line at a time at random (each waits for the one before).
void MemoryRead(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0)) << 20;
  const size_t lines = bytes / 64;
  std::vector<uint64_t> data(bytes / 8, 1);
  // A random cycle over the lines: each line's first word names the next line to read.
  std::vector<uint32_t> order(lines);
  for (size_t i = 0; i < lines; ++i) order[i] = static_cast<uint32_t>(i);
  uint32_t seed = 12345;
  for (size_t i = lines - 1; i > 0; --i) {
    seed = seed * 134775813u + 1u;
    std::swap(order[i], order[static_cast<size_t>((uint64_t{seed} * (i + 1)) >> 32)]);
  }
  for (size_t i = 0; i < lines; ++i) data[order[i] * 8] = order[(i + 1) % lines];
  double streamGBs = 0, randomNs = 0;
  for (auto _ : state) {
    uint64_t sum = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (int pass = 0; pass < 4; ++pass)
      for (size_t i = 0; i < data.size(); i += 8) sum += data[i] + data[i + 4];
    benchmark::DoNotOptimize(sum);
    streamGBs = 4.0 * static_cast<double>(bytes) / (msSince(t0) * 1e6);
    const size_t hops = std::min<size_t>(lines, 1 << 20);
    size_t at = order[0];
    t0 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < hops; ++i) at = data[at * 8];
    benchmark::DoNotOptimize(at);
    randomNs = msSince(t0) * 1e6 / static_cast<double>(hops);
  }
  state.counters["sequential_GB_per_s"] = streamGBs;
  state.counters["random_line_ns"] = randomNs;
}

/// Reading a scenario of N commands (about 60 bytes each, so a million is near the 64 MiB
/// that a scenario may be) and of one object of N keys: both take time in proportion to
/// the text, however it is shaped.
void ReadScenario(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  const bool keys = state.range(1) != 0;
  std::string text = keys ? "{\"frames\": 1, \"parameters\": {" : "{\"frames\": 1, \"commands\": [";
  for (size_t i = 0; i < n; ++i) {
    if (i) text += ',';
    text += keys ? "\"k" + std::to_string(i) + "\": 1"
                 : "{\"frame\": 1, \"do\": \"release_searching\", \"count\": \"1\"}";
  }
  text += "]}";
  if (keys) text[text.size() - 2] = '}';
  for (auto _ : state) {
    try {
      benchmark::DoNotOptimize(ParseScenario(text, "bench.json", "."));
    } catch (const TScenarioError&) {  // the keys are no parameters: refused once all are read
    }
  }
  state.counters["MiB"] = static_cast<double>(text.size()) / (1 << 20);
  state.SetComplexityN(static_cast<int64_t>(n));
}

/// Saving and reading back a world of `ants` ants a few seconds in, trails and all: the
/// text's size, and how long each takes.
void SaveAndReadWorld(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  TManualClock clock(0x7B1DCDAF);
  TWorld world;
  world.SetAreaSize(1200, 800);
  world.PlaceMarkers();
  world.ReleaseAnts(n / 2, asRegular, BuiltInAntParams());
  world.ReleaseAnts(n / 2, asSearching, BuiltInAntParams());
  for (int f = 1; f <= 300; ++f) {
    clock.Set(0x7B1DCDAFu + static_cast<uint32_t>(f * 1000 / 60));
    world.RunFrameUndrawn(60);
  }
  std::vector<double> saveMs, readMs;
  std::string text;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    text = WorldStateText(world, TSavedMoment::At(clock.Now()), "bench.json");
    saveMs.push_back(msSince(t0));
    TWorld copy;
    t0 = std::chrono::steady_clock::now();
    ReadWorldState(text, "bench.json", copy);
    readMs.push_back(msSince(t0));
  }
  state.counters["save_ms"] = median(saveMs);
  state.counters["read_ms"] = median(readMs);
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
  state.counters["objects"] = static_cast<double>(world.Objects().Count());
}

}  // namespace

#ifdef TRELVO_BENCH_QIMAGE
/// What drawing one frame of the standard scene costs (N ants released, indicators on) at
/// simulated second 35, on the window's back surface, again and again: recording the frame
/// (what the stepping thread spends on it), and painting it (what the second core spends,
/// or the same core after the step): the floor cleared, the primitives that show, and the
/// tiles that changed found. Reports the median milliseconds of each, the primitives and
/// the ants.
void PaintFrame(benchmark::State& state) {
  TManualClock clock(0);  // before the release: ants seed from it
  TScene scene(static_cast<int>(state.range(0)), false);
  TWorld& world = scene.world;
  TBenchSurface& surface = scene.surface;
  for (int frame = 1; frame <= 35 * 60; ++frame) {
    clock.Set(static_cast<uint32_t>(frame * 1000 / 60));
    world.RunFrameUndrawn(60);
  }
  TDrawList counted;
  world.DrawObjects(counted);
  std::vector<double> record, paint;
  for (auto _ : state) {
    const auto r0 = std::chrono::steady_clock::now();
    surface.Fill(0x8000);
    world.DrawMarkers(surface.Canvas());
    world.DrawObjects(surface.Canvas());
    world.DrawOverlay(surface.Canvas(), 60);
    surface.ReleaseCanvas();
    record.push_back(msSince(r0));
    const auto t0 = std::chrono::steady_clock::now();
    surface.Flip();
    paint.push_back(msSince(t0));
  }
  state.counters["record_ms"] = median(record);
  state.counters["paint_ms"] = median(paint);
  state.counters["primitives"] = static_cast<double>(counted.Size());
  state.counters["ants"] = static_cast<double>(world.AntsIn());
}

/// Frames encoded a second at 1200 x 800, drawing included: a scenario of 600 ants
/// rendered to MP4 (H.264) or WebM (VP9), every frame taken.
void RenderVideo(benchmark::State& state) {
  const bool webm = state.range(0) != 0;
  TScenario s = ParseScenario(R"({"width": 1200, "height": 800, "frames": 240,
      "commands": [{"frame": 0, "do": "release_searching", "count": "300"},
                   {"frame": 0, "do": "release_regular", "count": "300"}]})",
                              "bench.json", ".");
  const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                           "/trelvo-bench-video" + (webm ? ".webm" : ".mp4");
  TVideoOptions o;
  o.path = path;
  o.fps = 60;
  o.every = 1;
  double seconds = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    frames += RenderScenarioVideo(s, o).encoded;
    seconds += msSince(t0) / 1000;
  }
  std::remove(path.c_str());
  state.counters["frames_per_s"] = static_cast<double>(frames) / seconds;
}
#endif

#ifdef TRELVO_BENCH_QIMAGE
BENCHMARK(PaintFrame)->ArgName("ants")->Arg(1000)->Arg(20000)->Arg(100000)->Iterations(200);
BENCHMARK(RenderVideo)
    ->ArgName("webm")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(SaveAndReadWorld)
    ->ArgName("ants")
    ->Arg(20000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(ReadScenario)
    ->ArgNames({"n", "keys"})
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Args({100000, 1})
    ->Args({400000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ReleasedAtOnce)
    ->ArgNames({"ants", "frames"})
    ->Args({100000, 1})
    ->Args({1000000, 1})
    ->Args({1000000, 10})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(MemoryRead)
    ->ArgNames({"MiB"})
    ->Arg(4)
    ->Arg(256)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Headless)
    ->ArgName("sensorial_radius")
    ->Arg(45)
    ->Arg(90)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(Release)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(StandardScene)
    ->ArgNames({"ants", "literal", "width", "height", "cores"})
    ->Args({500, 0, 1200, 800, 1})
    ->Args({1000, 0, 1200, 800, 1})
    ->Args({2000, 0, 1200, 800, 1})
    ->Args({5000, 0, 1200, 800, 1})
    ->Args({5000, 0, 1200, 800, 2})
    ->Args({20000, 0, 1200, 800, 1})
    ->Args({20000, 0, 1200, 800, 2})
    ->Args({50000, 0, 1200, 800, 1})
    ->Args({50000, 0, 1200, 800, 2})
    ->Args({100000, 0, 1200, 800, 1})
    ->Args({100000, 0, 1200, 800, 2})
    ->Args({2000, 0, 4000, 3000, 1})
    ->Args({5000, 0, 4000, 3000, 1})
    ->Args({5000, 0, 4000, 3000, 2})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(ConstantDensity)
    ->ArgNames({"ants", "grow"})
    ->Args({1000, 1})
    ->Args({20000, 1})
    ->Args({100000, 1})
    ->Args({200000, 1})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({10000, 2})
    ->Args({100000, 2})
    ->Args({200000, 2})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(LiteralOverFast)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
#ifdef TRELVO_BENCH_QIMAGE
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);  // text needs the font system
#endif
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
