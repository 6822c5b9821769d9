#pragma once

#include <cstdint>
#include <string>

/// Rounds to the nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
double RoundHalfEven(double x);

/// Truncates toward zero to a whole number and keeps its low 32 bits, as a 64-bit
/// truncation assigned to a 32-bit integer does. NaN gives 0 and out-of-range values
/// saturate at the 64-bit limits first, so no input is undefined behaviour.
int32_t TruncToInt32(double x);

/// Low 32 bits of a wider integer, read as signed: the wrap of 32-bit arithmetic.
constexpr int32_t Wrap32(int64_t x) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(x)));
}

/// The value with exactly `decimals` digits after the separator and at least one before
/// it, rounded to nearest from the value's exact binary expansion, ties away from zero.
std::string FormatFixed(double value, int decimals, char decimalSeparator);

/// Locale-dependent number settings that the front end fills in at start-up.
struct TFormatSettings {
  char DecimalSeparator = '.';
};
extern TFormatSettings FormatSettings;
