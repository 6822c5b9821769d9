#include "platform/Numbers.h"

#include <cmath>
#include <cstdio>
#include <limits>

TFormatSettings FormatSettings;

std::string FormatFixed(double value, int decimals, char decimalSeparator) {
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
