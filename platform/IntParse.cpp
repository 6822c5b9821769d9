/*
 * Reads a signed 32-bit integer in one pass: it skips blanks, picks hexadecimal or decimal from
 * the next one or two characters, then gathers digits in a 64-bit accumulator. The result is
 * stored only after the last character has been accepted.
 */
#include "platform/IntParse.h"

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool TryStrToInt(const std::string& text, int32_t& value) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  if (i == n) return false;

  size_t hexStart = std::string::npos;
  if (text[i] == '$' || text[i] == 'x' || text[i] == 'X') {
    hexStart = i + 1;
  } else if (text[i] == '0' && i + 1 < n && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hexStart = i + 2;
  }

  if (hexStart != std::string::npos) {
    if (hexStart == n) return false;
    uint64_t acc = 0;
    for (size_t j = hexStart; j < n; ++j) {
      const int d = hexDigit(text[j]);
      if (d < 0) return false;
      acc = acc * 16 + static_cast<uint64_t>(d);
      // Testing after each digit keeps acc small, so text of any length cannot wrap the 64-bit
      // sum.
      if (acc > 0xFFFFFFFFull) return false;
    }
    // "$FFFFFFFF" becomes -1.
    value = static_cast<int32_t>(static_cast<uint32_t>(acc));
    return true;
  }

  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  if (i == n) return false;
  uint64_t acc = 0;
  // The negative side reaches one further: "-2147483648" passes, "2147483648" does not.
  const uint64_t limit = negative ? 2147483648ull : 2147483647ull;
  for (; i < n; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    acc = acc * 10 + static_cast<uint64_t>(c - '0');
    if (acc > limit) return false;
  }
  value = negative ? static_cast<int32_t>(-static_cast<int64_t>(acc)) : static_cast<int32_t>(acc);
  return true;
}
