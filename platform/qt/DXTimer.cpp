/*
 * Paces frames with a single-shot timer: a timeout runs Tick, which measures the lag and emits
 * OnTimer, and scheduleNext then arms the next shot from a running deadline.
 */
#include "platform/qt/DXTimer.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "platform/qt/Application.h"

TDXTimer::TDXTimer(QObject* parent) : QObject(parent) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] {
    Tick();
    // The OnTimer handler may have disabled the timer.
    if (enabled_) scheduleNext();
  });
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    SetRefreshRate(screen->refreshRate());
  }
}

void TDXTimer::SetRefreshRate(double hz) {
  // Written as a negated range so that NaN also falls back to 60.
  if (!(hz >= 1.0 && hz <= 1000.0)) hz = 60.0;
  periodNs_ = 1e9 / hz;
}

void TDXTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (enabled) {
    const uint32_t now = realClock_();
    meter_.Start(now);
    lastTick_ = now;
    pace_.start();
    nextDeadlineNs_ = 0;
    if (!externalPacing_) timer_.start(0);
  } else {
    timer_.stop();
  }
}

void TDXTimer::SetExternalPacing(bool external) {
  externalPacing_ = external;
  if (external) {
    timer_.stop();
  } else if (enabled_ && !timer_.isActive()) {
    timer_.start(0);
  }
}

void TDXTimer::Tick() {
  if (!enabled_) return;
  // While the error box is up nothing else runs; frames resume once it is closed.
  if (TApplication::ErrorBoxShowing()) return;
  const uint32_t now = realClock_();
  // Unsigned subtraction survives the clock's wrap: from 0xFFFFFFFE to 3 is 5 ms.
  const uint32_t lag = std::max<uint32_t>(1, now - lastTick_);
  lastTick_ = now;
  meter_.Tick(now);
  emit OnTimer(static_cast<int>(std::min<uint32_t>(lag, 0x7FFFFFFF)));
}

void TDXTimer::scheduleNext() {
  const double now = static_cast<double>(pace_.nsecsElapsed());
  nextDeadlineNs_ += periodNs_;
  // Fell behind (a long frame, a modal box): start pacing again from now.
  if (nextDeadlineNs_ < now) nextDeadlineNs_ = now;
  // Rounding up does not accumulate, because the deadline keeps its fraction: at 60 Hz, ideal
  // waits run 17, 17, 16 ms.
  const int waitMs = static_cast<int>(std::ceil((nextDeadlineNs_ - now) / 1e6));
  timer_.start(std::max(0, waitMs));
}
