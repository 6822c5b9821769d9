#pragma once

#include <algorithm>
#include <cstdint>

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  friend bool operator==(const TPoint& a, const TPoint& b) { return a.X == b.X && a.Y == b.Y; }
};

/// Left, Top, Right, Bottom; Right and Bottom are the exclusive far edges when drawn.
struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  friend bool operator==(const TRect& a, const TRect& b) {
    return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
  }
};

/// True when the two rectangles share an area of positive width and height; touching
/// edges do not count. Inline: every ant asks it of the OUT box each frame.
inline bool RectsOverlap(const TRect& a, const TRect& b) {
  // 64-bit so that far-away rectangles cannot overflow the subtraction.
  const int64_t w = int64_t{std::min(a.Right, b.Right)} - std::max(a.Left, b.Left);
  const int64_t h = int64_t{std::min(a.Bottom, b.Bottom)} - std::max(a.Top, b.Top);
  return w > 0 && h > 0;
}
