/*
 * Plays a scenario frame by frame on a clock set by hand and hands the chosen frames to the video
 * writer. Each pass runs the player's commands, sets the clock, steps and draws the world into the
 * surface, then tells the player that the frame is done. Frame times come from the scenario, so
 * slow drawing or encoding does not shift them.
 */
#include "app/VideoRender.h"

#include <QPainter>
#include <algorithm>

#include "app/VideoWriter.h"
#include "platform/Clock.h"
#include "platform/qt/BackSurface.h"
#include "runner/Runner.h"
#include "world/World.h"

TVideoResult RenderScenarioVideo(const TScenario& s, const TVideoOptions& o,
                                 const std::function<void(int64_t, int64_t)>& progress) {
  if (o.fps < 1 || o.fps > 1000) throw TVideoError(o.path, "the frame rate must be 1 to 1000");
  if (o.scale < 1 || o.scale > 4) throw TVideoError(o.path, "the scale must be 1 to 4");
  // A 60 Hz scenario into 30 fps gives 2. At 20 Hz the division gives 0 and is raised to 1, as the
  // modulo below cannot take 0.
  const int every = o.every > 0 ? o.every : std::max(1, s.frameRate / o.fps);
  TManualClock clock(s.clock);
  TWorld world;
  TScenarioPlayer player(s, world);
  player.Start();
  TBackSurface surface;
  surface.Resize(s.width, s.height, o.scale);
  const int width = o.width > 0 ? o.width : s.width * o.scale;
  const int height = o.height > 0 ? o.height : s.height * o.scale;
  TVideoWriter video(o.path, width, height, o.fps);
  QImage frame(width, height, QImage::Format_RGB32);
  TVideoResult result;
  result.frames = s.frames;
  auto resize = [&](int32_t w, int32_t h) { surface.Resize(w, h, o.scale); };
  for (int64_t k = 0;; ++k) {
    player.RunCommands(resize);
    // Tested after RunCommands, so the commands due after the last frame still run.
    if (k == s.frames) break;
    clock.Set(player.ClockAfter(k + 1));
    // The window's frame: the same step, purges and drawing.
    world.RunFrame(surface, s.frameRate);
    player.FrameDone();
    const double seconds = static_cast<double>(clock.Now() - s.clock) / 1000.0;
    // With every at 2, frames 2, 4 and 6 are taken; both time bounds are inclusive.
    if ((k + 1) % every == 0 && seconds >= o.fromSeconds &&
        (o.toSeconds < 0 || seconds <= o.toSeconds)) {
      // The image is reused, so old pixels would stay wherever the picture does not cover it.
      frame.fill(Qt::black);
      QPainter painter(&frame);
      const QImage& picture = surface.Image();
      if (o.width > 0) {
        // Into the size asked, proportions kept, centred.
        const QSize fitted = picture.size().scaled(width, height, Qt::KeepAspectRatio);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // A 400 x 300 picture in 1920 x 1080 becomes 1440 x 1080, drawn 240 pixels from the left.
        painter.drawImage(
            QRect(QPoint((width - fitted.width()) / 2, (height - fitted.height()) / 2), fitted),
            picture);
      } else {
        painter.drawImage(0, 0, picture);
      }
      if (o.stamp) {
        QFont font(QStringLiteral("Liberation Mono"));
        font.setPixelSize(12 * o.scale);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRect(0, 0, width - 8 * o.scale, height - 6 * o.scale),
                         Qt::AlignRight | Qt::AlignBottom,
                         QString::number(seconds, 'f', 2) + QStringLiteral(" s"));
      }
      painter.end();
      video.Add(frame);
      ++result.encoded;
    }
    if (progress && (k + 1) % 60 == 0) progress(k + 1, s.frames);
  }
  video.Finish();
  if (progress) progress(s.frames, s.frames);
  result.encoded = video.Frames();
  return result;
}
