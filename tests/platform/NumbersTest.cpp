/*
 * Pins the rounding, truncation and fixed-point formatting that the program's numbers depend on.
 * The two rounding rules differ: RoundHalfEven sends ties to the even neighbour, FormatFixed sends
 * them away from zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/Numbers.h"

TEST(RoundHalfEven, TiesGoToTheEvenNeighbour) {
  const std::pair<double, double> cases[] = {{0.5, 0},     {1.5, 2},     {2.5, 2},     {191.5, 192},
                                             {126.5, 126}, {127.5, 128}, {0.49999, 0}, {0.50001, 1},
                                             {-0.5, -0},   {-1.5, -2}};
  for (auto [x, want] : cases) EXPECT_EQ(RoundHalfEven(x), want) << x;
}

TEST(TruncToInt32, TruncatesTowardZeroAndNeverOverflows) {
  EXPECT_EQ(TruncToInt32(10.9), 10);
  EXPECT_EQ(TruncToInt32(-0.7), 0);
  EXPECT_EQ(TruncToInt32(-3.7), -3);
  EXPECT_EQ(TruncToInt32(std::nan("")), 0);
  EXPECT_EQ(TruncToInt32(4294967296.0 + 5), 5);  // low 32 bits of the 64-bit truncation
  // Matches a 64-bit result held at its maximum, whose low 32 bits are all ones: -1.
  EXPECT_EQ(TruncToInt32(std::numeric_limits<double>::infinity()), -1);
}

struct FixedCase {
  double value;
  int decimals;
  const char* text;
};

TEST(FormatFixed, RoundsTheExactValueTiesAwayFromZero) {
  // 0.125 is an exact tie and goes up to 0.13, while 1.005 is stored slightly below its tie.
  // Rounding may carry into a new digit (9.96 to 10.0), and a result of zero loses its minus sign.
  const FixedCase cases[] = {
      FixedCase{1.234, 2, "1.23"},  FixedCase{0.999, 2, "1.00"},     FixedCase{0.0, 2, "0.00"},
      FixedCase{0.125, 2, "0.13"},  FixedCase{1.005, 2, "1.00"},  // just below the half
      FixedCase{371.0, 1, "371.0"}, FixedCase{456.0526, 1, "456.1"}, FixedCase{0.25, 1, "0.3"},
      FixedCase{9.96, 1, "10.0"},   FixedCase{-0.04, 1, "0.0"},      FixedCase{-1.25, 1, "-1.3"}};
  for (const FixedCase& c : cases)
    EXPECT_EQ(FormatFixed(c.value, c.decimals, '.'), c.text) << c.value;
}

TEST(FormatFixed, UsesTheGivenSeparator) {
  EXPECT_EQ(FormatFixed(1.5, 2, ','), "1,50");
}
