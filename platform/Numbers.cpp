#include "platform/Numbers.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

TFormatSettings FormatSettings;

std::string FormatFixed(double value, int decimals, char decimalSeparator) {
  // Most values the program shows (times, distances) are decided exactly in whole
  // numbers: value = m * 2^e, and value * 10^d rounds by the bits that m * 10^d loses in
  // the shift by -e. Printing eighty digits is left to the rest.
  const double magnitude = std::fabs(value);
  if (decimals >= 0 && decimals <= 4 && magnitude < 1e12 && (magnitude == 0 || magnitude >= 1e-6)) {
    static const uint64_t kTens[] = {1, 10, 100, 1000, 10000};
    const uint64_t ten = kTens[decimals];
    uint64_t q = 0;
    if (magnitude > 0) {
      int exponent = 0;
      const double fraction = std::frexp(magnitude, &exponent);
      const auto mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
      const int shift = 53 - exponent;  // value = mantissa / 2^shift
      const unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * ten;
      if (shift <= 0) {
        q = static_cast<uint64_t>(scaled << -shift);
      } else {
        q = static_cast<uint64_t>(scaled >> shift);
        const unsigned __int128 rest = scaled - (static_cast<unsigned __int128>(q) << shift);
        if (rest >= (static_cast<unsigned __int128>(1) << (shift - 1))) ++q;  // ties away
      }
    }
    std::string out = std::signbit(value) && q != 0 ? "-" : "";
    out += std::to_string(q / ten);
    if (decimals > 0) {
      const std::string frac = std::to_string(q % ten);
      out += decimalSeparator;
      out.append(static_cast<size_t>(decimals) - frac.size(), '0');
      out += frac;
    }
    return out;
  }
  return FormatFixedByExpansion(value, decimals, decimalSeparator);
}

std::string FormatFixedByExpansion(double value, int decimals, char decimalSeparator) {
  if (!std::isfinite(value)) return std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF");
  const bool negative = std::signbit(value);
  const double magnitude = std::fabs(value);
  // 80 extra digits hold the exact binary expansion of any value this program formats
  // (above 1e-6), so the digits past the cut decide a tie exactly.
  const int precision = decimals + 80;
  const int len = std::snprintf(nullptr, 0, "%.*f", precision, magnitude);
  std::string digits(static_cast<size_t>(len) + 1, '\0');
  std::snprintf(digits.data(), digits.size(), "%.*f", precision, magnitude);
  digits.resize(static_cast<size_t>(len));

  const size_t point = digits.find('.');
  std::string intPart = digits.substr(0, point);
  std::string fracPart = digits.substr(point + 1, static_cast<size_t>(decimals));
  const std::string rest = digits.substr(point + 1 + static_cast<size_t>(decimals));

  // A first dropped digit of 5 or more is above the half or an exact tie; both round
  // away from zero.
  if (!rest.empty() && rest[0] >= '5') {
    std::string all = intPart + fracPart;
    int i = static_cast<int>(all.size()) - 1;
    while (i >= 0 && all[static_cast<size_t>(i)] == '9') all[static_cast<size_t>(i--)] = '0';
    if (i >= 0) {
      ++all[static_cast<size_t>(i)];
    } else {
      all.insert(all.begin(), '1');
    }
    intPart = all.substr(0, all.size() - static_cast<size_t>(decimals));
    fracPart = all.substr(all.size() - static_cast<size_t>(decimals));
  }

  std::string out;
  const bool allZero = intPart.find_first_not_of('0') == std::string::npos &&
                       fracPart.find_first_not_of('0') == std::string::npos;
  if (negative && !allZero) out += '-';
  out += intPart;
  if (decimals > 0) {
    out += decimalSeparator;
    out += fracPart;
  }
  return out;
}
