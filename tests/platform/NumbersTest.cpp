/*
 * Checks rounding, truncation, number formatting and medians at the values where a small slip
 * would show: ties, signed zeros, infinities, NaN and the ends of the integer ranges. Where a
 * trusted answer can be computed, the tests use it as the reference: std::trunc for the
 * truncations, and the formatter by decimal expansion for the faster path of FormatFixed. The rest
 * are tables of inputs with their expected results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "platform/Numbers.h"

TEST(RoundHalfEven, TiesGoToTheEvenNeighbour) {
  // 2.5 lies between 2 and 3 and goes to the even 2, while 191.5 goes up to 192. The expected -0
  // is an integer zero, and == treats both zeros alike, so the sign of that result is not checked.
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
  // The input is 2^32 + 5, whose low 32 bits are 5.
  EXPECT_EQ(TruncToInt32(4294967296.0 + 5), 5);  // low 32 bits of the 64-bit truncation
  // -1 has 32 one bits, the same as the low half of the largest 64-bit integer.
  EXPECT_EQ(TruncToInt32(std::numeric_limits<double>::infinity()), -1);
}

TEST(TruncToInt32, EdgesOfThe32BitRange) {
  // The fraction goes first, so 2147483647.9 still fits. 2^31 has the low bits 0x80000000, the
  // smallest int32_t, and -2^31 - 1 has 0x7FFFFFFF, the largest. The smallest value is spelled as
  // a subtraction because 2147483648 does not fit an int literal.
  const std::pair<double, int32_t> cases[] = {{2147483647.9, 2147483647},
                                              {2147483648.0, -2147483647 - 1},  // wraps
                                              {-2147483648.9, -2147483647 - 1},
                                              {-2147483649.0, 2147483647},  // wraps
                                              {-0.0, 0}};
  for (auto [x, want] : cases) EXPECT_EQ(TruncToInt32(x), want) << x;
}

TEST(TruncToWhole, MatchesTheLibraryBitForBit) {
  const double inf = std::numeric_limits<double>::infinity();
  // 4503599627370495.5 is just below 2^52, the last range in which a double can hold a half; from
  // 2^52 on, each double is already whole.
  const double cases[] = {0.0,
                          -0.0,
                          0.5,
                          -0.5,
                          1.0,
                          -1.99,
                          12345.678,
                          -1e15 - 0.5,
                          4503599627370495.5,
                          -4503599627370495.5,
                          4503599627370496.0,
                          9007199254740993.0,
                          1e300,
                          -1e300,
                          inf,
                          -inf,
                          std::numeric_limits<double>::denorm_min()};
  for (double x : cases) {
    const double want = std::trunc(x);
    const double got = TruncToWhole(x);
    EXPECT_EQ(got, want) << x;
    // == cannot tell -0.0 from 0.0, so the sign is compared separately: -0.5 has to give -0.0.
    EXPECT_EQ(std::signbit(got), std::signbit(want)) << x;
  }
  // NaN differs from itself and would fail the comparison in the loop, so it is checked apart.
  EXPECT_TRUE(std::isnan(TruncToWhole(std::nan(""))));
}

TEST(TruncComparisons, AgreeWithComparingTheTruncation) {
  const double xs[] = {-2.5, -2.0,  -1.5,   -1.0,  -0.999, -0.0,  0.0,    0.5,    0.999,       1.0,
                       1.5,  799.0, 799.99, 800.0, 800.5,  801.0, -801.0, -800.5, std::nan("")};
  const int32_t limits[] = {-801, -2, -1, 0, 1, 799, 800};
  for (double x : xs) {
    // -0.999 is below zero but truncates to -0.0, which is not negative. In the same way, 800.5
    // does not exceed a limit of 800. A comparison with NaN is false.
    EXPECT_EQ(TruncIsNegative(x), std::trunc(x) < 0) << x;
    for (int32_t limit : limits)
      EXPECT_EQ(TruncExceeds(x, limit), std::trunc(x) > limit) << x << " " << limit;
  }
}

struct FixedCase {
  double value;
  int decimals;
  const char* text;
};

TEST(FormatFixed, RoundsTheExactValueTiesAwayFromZero) {
  // 0.125 is exact in binary, so it is a real tie and gives 0.13. 1.005 is stored slightly below
  // its decimal value and gives 1.00. -0.04 rounds to zero and loses its minus sign.
  const FixedCase cases[] = {
      FixedCase{1.234, 2, "1.23"},  FixedCase{0.999, 2, "1.00"},     FixedCase{0.0, 2, "0.00"},
      FixedCase{0.125, 2, "0.13"},  FixedCase{1.005, 2, "1.00"},  // just below the half
      FixedCase{371.0, 1, "371.0"}, FixedCase{456.0526, 1, "456.1"}, FixedCase{0.25, 1, "0.3"},
      FixedCase{9.96, 1, "10.0"},   FixedCase{-0.04, 1, "0.0"},      FixedCase{-1.25, 1, "-1.3"}};
  for (const FixedCase& c : cases)
    EXPECT_EQ(FormatFixed(c.value, c.decimals, '.'), c.text) << c.value;
}

TEST(FormatFixed, TheWholeNumberPathAnswersAsTheDecimalExpansion) {
  // Ties (k/2^n), values a hair either side of a tie, whole numbers, the edges of the
  // path's range and random values of every size, with each number of decimals.
  std::vector<double> values = {
      0.0, -0.0, 0.5, 2.5, 0.05, 1e-6, 9.5e-7, 1e12, 999999999999.99, 1e12 - 0.5, 123456.78905};
  for (int k = -2000; k <= 2000; ++k) {
    // The powers of two give exact ties, such as 1/8 = 0.125 at two decimals. The divisors 20 to
    // 20000 give decimal halves, such as 1/200 = 0.005, which a double can only approximate.
    for (const double d : {2.0, 4.0, 8.0, 16.0, 20.0, 40.0, 200.0, 2000.0, 20000.0}) {
      values.push_back(k / d);
      // The next doubles above and below; 1e300 and -1e300 just set the direction.
      values.push_back(std::nextafter(k / d, 1e300));
      values.push_back(std::nextafter(k / d, -1e300));
    }
  }
  // The fixed seed repeats the same values on the next run, so a failure can be reproduced.
  std::mt19937_64 random(42);
  for (int i = 0; i < 20000; ++i) {
    // A fraction between -1 and 1 is scaled by 2^-30 up to 2^45, about 3.5e13, which goes beyond
    // the 1e12 listed above.
    const double v = std::ldexp(std::uniform_real_distribution<double>(-1, 1)(random),
                                std::uniform_int_distribution<int>(-30, 45)(random));
    values.push_back(v);
  }
  for (const double v : values) {
    // ASSERT ends the test at the first mismatch, as there are over 700000 comparisons. The value
    // is printed in hexadecimal form to show its exact bits.
    for (int decimals = 0; decimals <= 5; ++decimals)
      ASSERT_EQ(FormatFixed(v, decimals, '.'), FormatFixedByExpansion(v, decimals, '.'))
          << std::hexfloat << v << " to " << decimals;
  }
}

TEST(FormatFixed, UsesTheGivenSeparator) {
  EXPECT_EQ(FormatFixed(1.5, 2, ','), "1,50");
}

TEST(Numbers, TheMedianIsTheMiddleOneOrTheMeanOfTheMiddleTwo) {
  EXPECT_EQ(MedianOf(std::vector<uint32_t>{30, 10, 20}), 20.0);
  // The input needs no sorting beforehand: in order it is 10, 20, 30, 40, and the middle two give
  // (20 + 30) / 2 = 25.
  EXPECT_EQ(MedianOf(std::vector<uint64_t>{40, 10, 30, 20}), 25.0);
  EXPECT_EQ(MedianOf(std::vector<uint32_t>{7}), 7.0);
  // Large values do not overflow in the mean of the middle two.
  EXPECT_EQ(MedianOf(std::vector<uint64_t>{UINT64_MAX - 1, UINT64_MAX - 3}),
            static_cast<double>(UINT64_MAX - 2));
}
