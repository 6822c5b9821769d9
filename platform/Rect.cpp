#include "platform/Rect.h"

#include <algorithm>

bool RectsOverlap(const TRect& a, const TRect& b) {
  // 64-bit so that far-away rectangles cannot overflow the subtraction.
  const int64_t w = int64_t{std::min(a.Right, b.Right)} - std::max(a.Left, b.Left);
  const int64_t h = int64_t{std::min(a.Bottom, b.Bottom)} - std::max(a.Top, b.Top);
  return w > 0 && h > 0;
}
