/*
 * Mixes two colours channel by channel, settling out-of-range fractions first.
 */
#include "sim/model/uColor.h"

#include "platform/Numbers.h"

namespace {

uint8_t blendChannel(uint8_t a, uint8_t b, double x) {
  // With x between 0 and 1 the result fits a byte; 0 and 5 at 0.5 give 2.
  return static_cast<uint8_t>(RoundHalfEven(a * (1 - x) + b * x));
}

}  // namespace

TColor BlendColor(TColor C1, TColor C2, double X) {
  if (!(X > 0)) return C1;  // NaN too
  if (X >= 1) return C2;
  return RGB(blendChannel(GetRValue(C1), GetRValue(C2), X),
             blendChannel(GetGValue(C1), GetGValue(C2), X),
             blendChannel(GetBValue(C1), GetBValue(C2), X));
}
