// What the main window costs the processor while it sits there: the real window on Qt's
// offscreen platform, its frame timer paced as on a 60 Hz display, N ants released (half
// regular, then half searching), one second run, then measured for four seconds of the
// event loop, running or paused. Reports the process's processor time as a share of one
// core, and the frames drawn a second. Also how soon it answers a click on Pause and a
// drag of IN with many ants running, and how long "Clear all" takes.

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFont>
#include <QTest>
#include <QTimer>
#include <ctime>

#include "app/FormMain.h"
#include "platform/qt/Application.h"
#include "sim/model/objAnts.h"

namespace {

double processSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void runLoop(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

/// Shows the window with a 1200 x 800 box, paced as on a 60 Hz display, releases `ants`
/// (half regular, then half searching) and lets them run a second; false when the
/// window did not show.
bool showAndRelease(TfrmMain& w, int ants) {
  w.dxtTimer->SetRefreshRate(60);
  w.resize(226 + 1200, 33 + 800 + 75);
  w.show();
  if (!QTest::qWaitForWindowExposed(&w)) return false;
  if (ants > 0) {
    w.Panel4->edtNAnts->setText(QString::number(ants / 2));
    w.btnDumb->click();
    w.btnSearching->click();
  }
  runLoop(1000);
  return true;
}

void IdleWindow(benchmark::State& state) {
  const int ants = static_cast<int>(state.range(0));
  const bool paused = state.range(1) != 0;
  double core = 0, fps = 0;
  for (auto _ : state) {
    TfrmMain w(QStringLiteral("/nonexistent/trelvo.ini"));
    if (!showAndRelease(w, ants)) state.SkipWithError("the window did not show");
    if (paused) w.btnPause->click();
    runLoop(200);
    const uint64_t flips = w.dxdAnts->FlipCount();
    const double cpu = processSeconds();
    QElapsedTimer wall;
    wall.start();
    runLoop(4000);
    const double seconds = static_cast<double>(wall.nsecsElapsed()) * 1e-9;
    core = (processSeconds() - cpu) / seconds;
    fps = static_cast<double>(w.dxdAnts->FlipCount() - flips) / seconds;
  }
  state.counters["core_percent"] = core * 100;
  state.counters["frames_per_s"] = fps;
}

/// "Clear all" after N ants (half regular, half searching) ran a simulated second in the
/// window, with the chart window open or not: the milliseconds from the click until the
/// window is idle again, its records and counters written.
void ClearAll(benchmark::State& state) {
  const int ants = static_cast<int>(state.range(0));
  const bool chartOpen = state.range(1) != 0;
  double ms = 0;
  for (auto _ : state) {
    TfrmMain w(QStringLiteral("/nonexistent/trelvo.ini"));
    if (!showAndRelease(w, ants)) state.SkipWithError("the window did not show");
    w.btnPause->click();  // nothing else runs while it is timed
    if (chartOpen) QTest::mouseClick(w.qvHyperLabel9, Qt::LeftButton);  // follows each record
    runLoop(100);
    QElapsedTimer wall;
    wall.start();
    QTest::mouseClick(w.qvHyperLabel5, Qt::LeftButton);
    QCoreApplication::processEvents();
    ms = static_cast<double>(wall.nsecsElapsed()) * 1e-6;
    if (w.World().Objects().Count() != 0) state.SkipWithError("the box is not empty");
  }
  state.counters["clear_all_ms"] = ms;
}

/// How soon the window answers at scale, N ants released and running: the milliseconds
/// from a click on Pause, arriving while frames are being stepped and drawn, until it is
/// handled (after which nothing moves), and from a drag of IN until a frame with IN at its
/// new place is on the screen. Both should be within a frame.
void Response(benchmark::State& state) {
  const int ants = static_cast<int>(state.range(0));
  double pauseMs = 0, dragMs = 0, movedAfterPause = 0;
  for (auto _ : state) {
    TfrmMain w(QStringLiteral("/nonexistent/trelvo.ini"));
    if (!showAndRelease(w, ants)) state.SkipWithError("the window did not show");
    // The click comes through the event queue, as a user's does, behind whatever frame
    // is running.
    QElapsedTimer wall;
    bool handled = false;
    QTimer::singleShot(0, &w, [&] {
      wall.start();
      QTimer::singleShot(0, &w, [&] {
        w.btnPause->click();
        pauseMs = static_cast<double>(wall.nsecsElapsed()) * 1e-6;
        handled = true;
      });
    });
    while (!handled) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const TAnt* first = nullptr;
    for (size_t i = 0; i < w.World().Objects().Count() && !first; ++i)
      first = dynamic_cast<const TAnt*>(w.World().Objects()[i]);
    const double x = first ? first->FX : 0;
    runLoop(300);
    movedAfterPause = first && first->FX != x ? 1 : 0;
    w.btnPause->click();  // running again
    runLoop(300);

    const TDoublePoint in = w.World().Context().InPoint;
    const QPoint from(static_cast<int>(in.X), static_cast<int>(in.Y));
    const QPoint to = from + QPoint(-150, -100);
    QTest::mousePress(w.dxdAnts, Qt::LeftButton, {}, from);
    const uint64_t flips = w.dxdAnts->FlipCount();
    wall.start();
    QTest::mouseMove(w.dxdAnts, to);
    while (w.dxdAnts->FlipCount() == flips)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    w.dxdAnts->BackSurface();  // waits for the frame drawn aside
    dragMs = static_cast<double>(wall.nsecsElapsed()) * 1e-6;
    const TDoublePoint moved = w.World().Context().InPoint;
    if (static_cast<int>(moved.X) != to.x() || static_cast<int>(moved.Y) != to.y())
      state.SkipWithError("IN did not follow the drag");
    QTest::mouseRelease(w.dxdAnts, Qt::LeftButton, {}, to);
  }
  state.counters["pause_handled_ms"] = pauseMs;
  state.counters["moved_after_pause"] = movedAfterPause;
  state.counters["drag_on_screen_ms"] = dragMs;
}

}  // namespace

BENCHMARK(Response)->ArgNames({"ants"})->Arg(2000)->Arg(20000)->Iterations(1)->Unit(
    benchmark::kSecond);
BENCHMARK(ClearAll)
    ->ArgNames({"ants", "chart_open"})
    ->ArgsProduct({{2000, 10000, 20000}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(IdleWindow)
    ->ArgNames({"ants", "paused"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({2000, 1})
    ->Args({2000, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication app(argc, argv);
  QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
