// Frame cost on the standard scene: a 1200 x 800 box with IN and OUT placed as on show,
// the built-in preset with indicators on, N ants released at the start (N/2 regular,
// then N/2 searching), 60 frames a second on the manual clock, measured over simulated
// seconds 30 to 40. Reports the median milliseconds of the step and of the render into a
// 32-bit back buffer, the ants and pheromones, and the mean pheromones in range per ant.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/DrawSurface.h"
#include "settings/Params.h"
#include "sim/model/Random.h"
#include "sim/model/objPheromone.h"
#include "world/World.h"

#ifdef TRELVO_BENCH_QIMAGE
#include <QGuiApplication>
#include <QImage>

#include "platform/qt/QImageCanvas.h"

namespace {
/// The window's back surface without the window: a QImage and its canvas.
class TImageSurface : public TDrawSurface {
 public:
  TImageSurface(int w, int h) : image_(w, h, QImage::Format_RGB32), canvas_(&image_) {}
  int32_t Width() const override { return image_.width(); }
  int32_t Height() const override { return image_.height(); }
  bool CanDraw() const override { return true; }
  void Fill(uint32_t raw) override { image_.fill(0xFF000000u | raw); }
  TCanvas& Canvas() override { return canvas_; }
  void ReleaseCanvas() override { canvas_.Release(); }
  void Flip() override { canvas_.ClearDirty(); }

 private:
  QImage image_;
  TQImageCanvas canvas_;
};
}  // namespace
using TBenchSurface = TImageSurface;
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
  double stepMs = 0, renderMs = 0;
  size_t ants = 0, pheromones = 0;
  double inRange = 0;
};

/// One standard scene: its world, drawing surface and timings. Worlds share nothing, so
/// scenes can take turns.
struct TScene {
  TWorld world;
  TBenchSurface surface;
  std::vector<double> step, render;
  double inRange = 0;
  int samples = 0;

  TScene(int n, bool literal, int width = 1200, int height = 800) : surface(width, height) {
    world.SetLiteral(literal);
    world.SetAreaSize(width, height);
    world.FormShow();
    world.Context().ShowIndicators = true;
    const TAntParams params = BuiltInAntParams();
    world.ReleaseAnts(n / 2, asRegular, params);
    world.ReleaseAnts(n / 2, asSearching, params);
  }

  void Frame(int frame) {
    const bool measured = frame > 30 * 60;
    auto t0 = std::chrono::steady_clock::now();
    world.StepWorld(60);
    if (measured) step.push_back(msSince(t0));
    t0 = std::chrono::steady_clock::now();
    world.RenderFrame(surface, 60);
    if (measured) render.push_back(msSince(t0));
    world.UpdateCounters();
    if (measured && frame % 60 == 0) {
      size_t ants = 0, sensed = 0;
      for (size_t i = 0; i < world.FObjects.Count(); ++i) {
        if (const auto* a = dynamic_cast<const TAnt*>(world.FObjects[i])) {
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
    s.ants = static_cast<size_t>(world.FAntsIn);
    s.pheromones = static_cast<size_t>(world.FPheromoneCount);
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

TSceneStats RunStandardScene(int n, bool literal, int width, int height) {
  TManualClock clock(0);  // before the release: ants seed from it
  TScene scene(n, literal, width, height);
  RunInTurn(clock, {&scene});
  return scene.Stats();
}

void StandardScene(benchmark::State& state) {
  const bool literal = state.range(1) != 0;
  TSceneStats s;
  for (auto _ : state) {
    s = RunStandardScene(static_cast<int>(state.range(0)), literal,
                         static_cast<int>(state.range(2)), static_cast<int>(state.range(3)));
  }
  state.counters["step_ms"] = s.stepMs;
  state.counters["render_ms"] = s.renderMs;
  state.counters["frame_ms"] = s.stepMs + s.renderMs;
  state.counters["ants"] = static_cast<double>(s.ants);
  state.counters["pheromones"] = static_cast<double>(s.pheromones);
  state.counters["in_range"] = s.inRange;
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
    world->FormShow();
    state.ResumeTiming();
    world->ReleaseFromText(std::to_string(n), asRegular, BuiltInAntParams());
    benchmark::DoNotOptimize(world->FAntsIn);
    state.PauseTiming();
    world.reset();
    state.ResumeTiming();
  }
  state.SetComplexityN(n);
}

}  // namespace

BENCHMARK(Release)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(StandardScene)
    ->ArgNames({"ants", "literal", "width", "height"})
    ->Args({500, 0, 1200, 800})
    ->Args({1000, 0, 1200, 800})
    ->Args({2000, 0, 1200, 800})
    ->Args({5000, 0, 1200, 800})
    ->Args({20000, 0, 1200, 800})
    ->Args({50000, 0, 1200, 800})
    ->Args({2000, 0, 4000, 3000})
    ->Args({5000, 0, 4000, 3000})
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
