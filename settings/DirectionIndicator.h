#pragma once

#include <cstdint>

#include "platform/Canvas.h"

struct TIndicatorEnds {
  TPoint right;  ///< end of the line at 90 - v/2 degrees
  TPoint left;   ///< end of the line at 90 + v/2 degrees
};

/// Where the two red lines of the direction indicator end for a variance of v degrees
/// on a picture of the given size.
TIndicatorEnds DirectionIndicatorEnds(int32_t v, int32_t width, int32_t height);

/// Draws the direction indicator for variance v on a fresh white picture of the given
/// size: the ant, the silver circle, the blue heading, the red lines and the red arc.
void DrawDirectionIndicator(TCanvas& Canvas, int32_t v, int32_t width, int32_t height,
                            const TPicture& ant);
