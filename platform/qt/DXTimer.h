#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include "platform/FrameRateMeter.h"

/// The frame timer. While enabled it ticks from the event loop, nested modal loops
/// included, paced to the display's refresh as a flip that waits for the vertical
/// blank would pace it, so an idle program does not keep a core busy.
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

 signals:
  /// LagCount: milliseconds since the previous tick, at least 1.
  void OnTimer(int lagCount);

 private:
  void tick();
  void scheduleNext();

  QTimer timer_;
  QElapsedTimer pace_;
  TFrameRateMeter meter_;
  bool enabled_ = false;
  int32_t fixedRate_ = 0;
  double periodNs_ = 1e9 / 60.0;
  double nextDeadlineNs_ = 0;
  uint32_t lastTick_ = 0;
};
