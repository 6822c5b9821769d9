#pragma once

#include "platform/Color.h"

/// The colour at fraction X of the way from C1 to C2, each channel rounded half to
/// even; C1 for X <= 0, C2 for X >= 1.
TColor BlendColor(TColor C1, TColor C2, double X);
