#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

#include "platform/Clock.h"
#include "platform/FrameRateMeter.h"

/// The frame timer. While enabled it ticks from the event loop, nested modal loops
/// included, paced to the display's refresh as a flip that waits for the vertical
/// blank would pace it, so an idle program does not keep a core busy.
///
/// Its rate meter reads real time, never the simulation's clock: a paused or faster
/// simulation still refreshes at the display's rate.
class TDXTimer : public QObject {
  Q_OBJECT

 public:
  explicit TDXTimer(QObject* parent = nullptr);

  bool Enabled() const { return enabled_; }
  /// Setting the current value does nothing; enabling starts a new measuring window.
  void SetEnabled(bool enabled);
  /// Frames per second of the last closed measuring window; 0 before the first. A
  /// fixed rate, when set, is reported instead (for runs that must not depend on the
  /// machine's speed).
  int32_t FrameRate() const { return fixedRate_ > 0 ? fixedRate_ : meter_.FrameRate(); }
  /// 0 goes back to the measured rate.
  void SetFixedFrameRate(int32_t rate) { fixedRate_ = rate; }
  /// Ticks per second to pace at; defaults to the primary screen's refresh rate.
  void SetRefreshRate(double hz);
  double RefreshRate() const { return 1e9 / periodNs_; }
  /// The real millisecond clock the meter reads; the system's by default.
  void SetRealClock(std::function<uint32_t()> clock) { realClock_ = std::move(clock); }

  /// One tick, as each refresh gives it: measures the rate and raises OnTimer.
  void Tick();
  /// Ticks come only from Tick(), for a caller that plays the display's refreshes
  /// itself (tests); the pacing timer stays idle.
  void SetExternalPacing(bool external);

 signals:
  /// LagCount: milliseconds since the previous tick, at least 1.
  void OnTimer(int lagCount);

 private:
  void scheduleNext();

  QTimer timer_;
  QElapsedTimer pace_;
  TFrameRateMeter meter_;
  bool enabled_ = false;
  int32_t fixedRate_ = 0;
  bool externalPacing_ = false;
  std::function<uint32_t()> realClock_ = SystemTickCount;
  double periodNs_ = 1e9 / 60.0;
  double nextDeadlineNs_ = 0;
  uint32_t lastTick_ = 0;
};
