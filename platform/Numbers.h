#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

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

/// Truncates toward zero to a whole number and keeps its low 32 bits, as a 64-bit
/// truncation assigned to a 32-bit integer does. NaN gives 0 and out-of-range values
/// saturate at the 64-bit limits first, so no input is undefined behaviour.
inline int32_t TruncToInt32(double x) {
  if (std::isnan(x)) return 0;
  const double t = std::trunc(x);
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

/// Locale-dependent number settings that the front end fills in at start-up.
struct TFormatSettings {
  char DecimalSeparator = '.';
};
extern TFormatSettings FormatSettings;
