/*
 * Runs TryStrToInt over a table of texts, checking both its verdict and the number it stores. The
 * function accepts decimal numbers with a sign and hexadecimal ones after $, x or 0x, and rejects
 * whatever does not fit 32 bits.
 */
#include <gtest/gtest.h>

#include "platform/IntParse.h"

struct ParseCase {
  const char* text;
  bool ok;
  int32_t value;
};

TEST(IntParse, ReadsTheProgramsIntegerSyntax) {
  // Leading spaces are skipped, but a tab or a trailing space is an error. Hexadecimal takes no
  // sign and fills all 32 bits, so $FFFFFFFF is -1 while $100000000 needs a 33rd bit and fails.
  // Leading zeros do not count towards that width.
  const ParseCase cases[] = {ParseCase{"7", true, 7},
                             ParseCase{"   7", true, 7},
                             ParseCase{"7 ", false, 0},
                             ParseCase{"", false, 0},
                             ParseCase{"   ", false, 0},
                             ParseCase{"abc", false, 0},
                             ParseCase{"+12", true, 12},
                             ParseCase{"-5", true, -5},
                             ParseCase{"-", false, 0},
                             ParseCase{"$10", true, 16},
                             ParseCase{"x1f", true, 31},
                             ParseCase{"X1F", true, 31},
                             ParseCase{"0x10", true, 16},
                             ParseCase{"0X10", true, 16},
                             ParseCase{"$", false, 0},
                             ParseCase{"-$10", false, 0},
                             ParseCase{"$FFFFFFFF", true, -1},
                             ParseCase{"$100000000", false, 0},
                             ParseCase{"$0000000010", true, 16},
                             ParseCase{"2147483647", true, 2147483647},
                             ParseCase{"2147483648", false, 0},
                             ParseCase{"-2147483648", true, INT32_MIN},
                             ParseCase{"-2147483649", false, 0},
                             ParseCase{"1.5", false, 0},
                             ParseCase{"\t7", false, 0},
                             ParseCase{"007", true, 7},
                             ParseCase{"0", true, 0},
                             ParseCase{"$1g", false, 0}};
  for (const ParseCase& c : cases) {
    // A value no case expects: finding it again proves that a failed parse leaves the output
    // untouched.
    int32_t v = -777;
    EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(v, c.ok ? c.value : -777) << '"' << c.text << '"';
  }
}
