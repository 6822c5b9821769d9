#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

/// Rounds to the nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
inline double RoundHalfEven(double x) {
  const double lower = std::floor(x);
  const double diff = x - lower;
  if (diff < 0.5) return lower;
  if (diff > 0.5) return lower + 1.0;
  return std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
}

/// Low 32 bits of a wider integer, read as signed: the wrap of 32-bit arithmetic.
constexpr int32_t Wrap32(int64_t x) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(x)));
}

/// std::trunc, bit for bit (the sign of a zero included). Without SSE4.1 the library's
/// form is a long sequence, and positions are truncated several times an ant a frame;
/// every double below 2^52 in size converts exactly through a 64-bit integer, and every
/// other (with NaN and the infinities) is already whole.
inline double TruncToWhole(double x) {
  if (std::fabs(x) < 4503599627370496.0) {
    return std::copysign(static_cast<double>(static_cast<int64_t>(x)), x);
  }
  return x;
}

/// trunc(x) < 0 and trunc(x) > limit, decided on x itself: what a wall test asks of
/// every ant each frame. NaN is neither.
inline bool TruncIsNegative(double x) {
  return x <= -1.0;
}
inline bool TruncExceeds(double x, int32_t limit) {
  // trunc(x) >= limit + 1: from 1 up that needs x to reach it, from 0 down only to pass
  // the whole number below.
  return limit >= 0 ? x >= static_cast<double>(limit) + 1.0 : x > static_cast<double>(limit);
}

/// Truncates toward zero to a whole number and keeps its low 32 bits, as a 64-bit
/// truncation assigned to a 32-bit integer does. NaN gives 0 and out-of-range values
/// saturate at the 64-bit limits first, so no input is undefined behaviour.
inline int32_t TruncToInt32(double x) {
  // The common case, where the truncation fits 32 bits and needs no wrap (NaN fails it).
  if (x > -2147483649.0 && x < 2147483648.0) return static_cast<int32_t>(x);
  if (std::isnan(x)) return 0;
  const double t = TruncToWhole(x);
  int64_t wide;
  if (t >= 9223372036854775807.0) {
    wide = std::numeric_limits<int64_t>::max();
  } else if (t <= -9223372036854775808.0) {
    wide = std::numeric_limits<int64_t>::min();
  } else {
    wide = static_cast<int64_t>(t);
  }
  return Wrap32(wide);
}

/// The value with exactly `decimals` digits after the separator and at least one before
/// it, rounded to nearest from the value's exact binary expansion, ties away from zero.
std::string FormatFixed(double value, int decimals, char decimalSeparator);

/// The median of whole numbers: the middle one, or the mean of the middle two. Not empty.
template <class T>
double MedianOf(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  const size_t half = v.size() / 2;
  return v.size() % 2 ? static_cast<double>(v[half])
                      : (static_cast<double>(v[half - 1]) + static_cast<double>(v[half])) / 2;
}
/// The same from the value's printed decimal expansion (eighty digits past the cut): what
/// FormatFixed answers for any value, and the reference its faster path is tested against.
std::string FormatFixedByExpansion(double value, int decimals, char decimalSeparator);

/// Locale-dependent number settings that the front end fills in at start-up.
struct TFormatSettings {
  char DecimalSeparator = '.';
};
extern TFormatSettings FormatSettings;
