#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "runner/Scenario.h"

/// How a scenario becomes a video: the file (.mp4 or .webm), its frame rate, every how
/// many frames of the run one is taken, the stretch of the run's time (seconds from its
/// start; `toSeconds` < 0 for the end), a time stamp in the corner, and the drawing scale.
struct TVideoOptions {
  std::string path;
  int fps = 30;
  int every = 0;  ///< 0: the scenario's frame rate over the video's, so it plays in real time
  double fromSeconds = 0;
  double toSeconds = -1;
  bool stamp = false;
  int scale = 1;
  /// The video's size; 0 x 0 for the box's (times the scale). Another size is the box's
  /// picture scaled into it, its proportions kept, on black.
  int width = 0, height = 0;
};

/// What a rendering did: the frames encoded and the frames of the run.
struct TVideoResult {
  int64_t encoded = 0;
  int64_t frames = 0;
};

/// Runs the scenario as trelvo-run does, drawing every frame as the window draws it, and
/// encodes the frames asked into a video the size of the box (a box resized later is
/// shown in its top left corner). `progress`, if given, hears the frames run. Throws
/// TVideoError; a failed video leaves no file.
TVideoResult RenderScenarioVideo(
    const TScenario& scenario, const TVideoOptions& options,
    const std::function<void(int64_t done, int64_t of)>& progress = {});
