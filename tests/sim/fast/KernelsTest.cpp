// Every kernel of the accelerator against the model function it must equal, in each of its
// bodies: the portable one, run on every machine, and the AVX2 and AVX-512 ones, skipped
// with the reason where they cannot run. A case in a body runs the public functions as
// the step does in that body, and the vector kernels (WideKernels.h) in it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "sim/fast/FollowKernels.h"
#include "sim/fast/HeadingKernels.h"
#include "sim/fast/Wide.h"
#include "sim/fast/WideKernels.h"
#include "sim/model/objAnts.h"
#include "sim/model/objMobile.h"

namespace {

/// Runs each case in one body of the kernels.
class Kernels : public ::testing::TestWithParam<TLanes> {
 protected:
  void SetUp() override {
    if (!ProcessorHasLanes(GetParam()))
      GTEST_SKIP() << "this processor has no " << LanesName(GetParam());
    if (GetParam() > LanesAllowedByEnvironment())
      GTEST_SKIP() << "TRELVO_VECTORS=" << LanesName(LanesAllowedByEnvironment());
    SetLanesAllowed(GetParam());
  }
  void TearDown() override { SetLanesAllowed(LanesAllowedByEnvironment()); }
  /// The kernels in this case's body.
  static const TWideKernels& K() { return KernelsOf(GetParam()); }
};

std::string bodyName(const ::testing::TestParamInfo<TLanes>& info) {
  return LanesName(info.param);
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Bodies, Kernels,
                         ::testing::Values(TLanes::Portable, TLanes::Avx2, TLanes::Avx512),
                         bodyName);

TEST(HeadingKernels, FastTruncAsinDegreesEqualsTruncAsinDegrees) {
  std::mt19937_64 rng(12345);
  std::uniform_real_distribution<double> any(-1.0, 1.0);
  for (int i = 0; i < 200000; ++i) {
    const double x = any(rng);
    ASSERT_EQ(FastTruncAsinDegrees(x), TruncAsinDegrees(x)) << x;
  }
  // Right at and around the sine of every whole degree.
  for (int k = -90; k <= 90; ++k) {
    const double t = std::sin(k * 3.141592653589793 / 180);
    double x = t;
    for (int step = 0; step < 50; ++step) x = std::nextafter(x, 2.0);
    for (int step = 0; step < 100; ++step) {
      if (x >= -1 && x <= 1) {
        ASSERT_EQ(FastTruncAsinDegrees(x), TruncAsinDegrees(x)) << k << " " << x;
      }
      x = std::nextafter(x, -2.0);
    }
  }
  // Across the edges of a fine grid (and so of every coarser one by halving), wherever
  // the lookup may round into a neighbour.
  for (int b = 0; b <= 65536; ++b) {
    double x = -1.0 + 2.0 * b / 65536;
    for (int step = 0; step < 4; ++step) x = std::nextafter(x, -2.0);
    for (int step = 0; step < 8; ++step, x = std::nextafter(x, 2.0)) {
      if (x >= -1 && x <= 1) {
        ASSERT_EQ(FastTruncAsinDegrees(x), TruncAsinDegrees(x)) << x;
      }
    }
  }
  for (double x : {-1.0, 1.0, 0.0, -0.0, 0.7071067811865475, -0.7071067811865476, 0.5}) {
    EXPECT_EQ(FastTruncAsinDegrees(x), TruncAsinDegrees(x)) << x;
  }
}

TEST(HeadingKernels, ArcTangentEstimateStaysWithinAMillionthOfADegree) {
  // Densely over [0, 1]: the difference is a smooth ripple of a few peaks, far too slow to
  // rise between samples this close. With every step fused, as the vector bodies make
  // it, and rounded twice, as the portable body does.
  for (const bool fused : {true, false}) {
    double worst = 0;
    for (int i = 0; i <= 4000000; ++i) {
      const double t = i / 4000000.0;
      worst = std::max(worst, std::fabs(ArcTangentDegreesEstimate(t, fused) -
                                        std::atan(t) * 180 / 3.141592653589793));
    }
    EXPECT_LT(worst, 1e-6) << (fused ? "fused" : "rounded twice");
  }
}

TEST_P(Kernels, HeadingsOfOffsetsEqualsHeadingOfOffset) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double tiny = std::numeric_limits<double>::denorm_min();
  std::vector<double> dx = {0.0, -0.0, 3.0, -3.0,  0.0, tiny, -tiny,
                            inf, -inf, nan, 1e300, 5.5, 3.0,  nan};
  std::vector<double> dy = {0.0, 0.0, -4.0, 4.0,    -2.0, tiny, 0.0,
                            1.0, inf, 2.0,  -1e300, -0.0, nan,  nan};
  // Squares that overflow or underflow: beyond the range the vector form settles itself.
  for (const double big : {1e150, 1e154, 1e160}) {
    dx.insert(dx.end(), {big, -big, 3.0, big});
    dy.insert(dy.end(), {big, 1.0, -big, -0.5 * big});
  }
  for (const double small : {1e-150, 1e-155, 1e-160, 1e-170}) {
    dx.insert(dx.end(), {small, -small, 1e-180, 3.0});
    dy.insert(dy.end(), {-small, 0.25 * small, small, small});
  }
  // Offsets at every whole degree, whose sines lie on the thresholds, and right by them.
  for (int k = 0; k < 360; ++k) {
    const double a = k * 3.141592653589793 / 180;
    for (const double d : {1.0, 45.0, 89.5}) {
      dx.push_back(std::cos(a) * d);
      dy.push_back(-std::sin(a) * d);
      dx.push_back(std::nextafter(dx.back(), 0.0));
      dy.push_back(std::nextafter(dy.back(), 1.0));
    }
  }
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> any(-200.0, 200.0);
  for (int i = 0; i < 10003; ++i) {  // a count that leaves a rest after groups of 8 and 2
    dx.push_back(any(rng));
    dy.push_back(any(rng));
  }
  std::vector<int32_t> headings(dx.size()), kernel(dx.size());
  HeadingsOfOffsets(dx.data(), dy.data(), headings.data(), dx.size());
  K().Headings(dx.data(), dy.data(), kernel.data(), dx.size());
  for (size_t i = 0; i < dx.size(); ++i) {
    ASSERT_EQ(headings[i], HeadingOfOffset(dx[i], dy[i])) << dx[i] << ", " << dy[i];
    ASSERT_EQ(kernel[i], HeadingOfOffset(dx[i], dy[i])) << dx[i] << ", " << dy[i] << ", kernel";
  }
}

TEST_P(Kernels, WeighAndEstimateEqualsHeadingOfOffsetAndWeighByHeading) {
  // Offsets of whole-pixel marks from an ant between pixels, some on a heading's edge,
  // with strengths of plain and reinforced marks; the large ones make the sum overflow.
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<int> pixel(-45, 45);
  std::uniform_real_distribution<double> strength(0.0, 2.0);
  std::vector<double> dx, dy, w;
  for (int i = 0; i < 1200; ++i) {
    dx.push_back(pixel(rng) - 0.375);
    dy.push_back(pixel(rng) + 0.8125);
    w.push_back(i % 50 == 7 ? 1e30 : strength(rng));
  }
  dx[3] = 0.0;  // a mark under the ant
  dy[3] = 0.0;
  dx[5] = 10.0;  // straight up
  dy[5] = -std::nextafter(10.0, 11.0);
  const auto bits = [](double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
  };
  // The strengths may also come by rank from a table: there in another order.
  std::vector<uint32_t> ranks(w.size());
  for (size_t i = 0; i < ranks.size(); ++i) ranks[i] = static_cast<uint32_t>(i);
  std::shuffle(ranks.begin(), ranks.end(), rng);
  std::vector<double> byRank(w.size());
  for (size_t i = 0; i < ranks.size(); ++i) byRank[ranks[i]] = w[i];
  TAngularWeightTables tables;
  for (const size_t n : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{44},
                         size_t{300}, dx.size()}) {
    for (const int32_t b : {0, 1, 40, 1000, 1001}) {
      for (const int32_t direction : {-361, -360, 0, 179, 359, 720, 721, 100000}) {
        // The model's steps, one mark at a time.
        std::vector<int32_t> wantH(n);
        for (size_t i = 0; i < n; ++i) wantH[i] = HeadingOfOffset(dx[i], dy[i]);
        std::vector<double> wantW(w.begin(), w.begin() + static_cast<ptrdiff_t>(n));
        WeighByHeading(direction, b, wantH.data(), wantW.data(), n);
        const TSumEstimate wantEstimate = EstimateRunningSum(dx.data(), dy.data(), wantW.data(), n);
        for (const bool ranked : {false, true}) {
          std::vector<int32_t> h(n);
          std::vector<double> got(w.begin(), w.begin() + static_cast<ptrdiff_t>(n));
          if (ranked) std::fill(got.begin(), got.end(), -1.0);
          const TSumEstimate estimate = WeighAndEstimate(
              tables, direction, b, dx.data(), dy.data(), ranked ? byRank.data() : got.data(),
              ranked ? ranks.data() : nullptr, h.data(), got.data(), n);
          const std::string where = "n " + std::to_string(n) + ", B " + std::to_string(b) +
                                    ", direction " + std::to_string(direction) +
                                    (ranked ? ", strengths by rank" : "");
          ASSERT_EQ(h, wantH) << where;
          ASSERT_EQ(got, wantW) << where;
          // The estimate is that of the weighed marks.
          ASSERT_EQ(estimate.valid, wantEstimate.valid) << where;
          if (!estimate.valid) continue;
          ASSERT_EQ(bits(estimate.sx), bits(wantEstimate.sx)) << where;
          ASSERT_EQ(bits(estimate.sy), bits(wantEstimate.sy)) << where;
          ASSERT_EQ(bits(estimate.bound), bits(wantEstimate.bound)) << where;
        }
        // The kernel, for a direction within a turn of the headings and a tabled B.
        const double* centered = TAngularWeights(tables, b).Centered();
        if (!centered || direction < -360 || direction > 720) continue;
        for (const bool ranked : {false, true}) {
          std::vector<int32_t> h(n, -1);
          std::vector<double> got(n, -1.0);
          const std::vector<double> strengths(w.begin(), w.begin() + static_cast<ptrdiff_t>(n));
          K().HeadAndWeigh(
              {direction, centered, dx.data(), dy.data(), ranked ? byRank.data() : strengths.data(),
               ranked ? ranks.data() : nullptr, h.data(), got.data()},
              n);
          ASSERT_EQ(h, wantH) << "kernel, n " << n << ", B " << b << ", direction " << direction;
          ASSERT_EQ(got, wantW) << "kernel, n " << n << ", B " << b << ", direction " << direction;
        }
      }
    }
  }
}

TEST(StochasticFollow, RunningSumCarriesEachOffsetThroughEveryLaterWeight) {
  // T = ((P - F) + S) x W for each mark in turn, S taking every T.
  const double px[] = {1.0, -2.0, 4.0}, py[] = {0.5, 3.0, -1.0}, pw[] = {0.5, 2.0, 0.25};
  double sx = 0, sy = 0;
  RunningSum(px, py, pw, 3, sx, sy);
  EXPECT_EQ(sx, ((((1.0 * 0.5) - 2.0) * 2.0) + 4.0) * 0.25);
  EXPECT_EQ(sy, ((((0.5 * 0.5) + 3.0) * 2.0) - 1.0) * 0.25);
  // Its heading from the ant is that of the offset to the target point.
  EXPECT_EQ(HeadingOfSum(px, py, pw, 3, 600.3, 400.7),
            HeadingOfOffset((sx + 600.3) - 600.3, (sy + 400.7) - 400.7));
}

TEST(FollowKernels, FastAngularWeightEqualsAngularWeight) {
  TAngularWeightTables tables;
  for (int32_t b : {-3, 0, 1, 2, 40, 180, 1000, 1001}) {
    for (int32_t a = -900; a <= 900; a += 7)
      EXPECT_EQ(FastAngularWeight(tables, a, b), AngularWeight(a, b)) << a << "/" << b;
  }
  // The rule itself: the Gaussian, and its limit for B = 0.
  EXPECT_EQ(AngularWeight(30, 40), std::exp(-0.5 * ((30.0 / 40) * (30.0 / 40))));
  EXPECT_EQ(AngularWeight(0, 0), 1.0);
  EXPECT_EQ(AngularWeight(5, 0), 0.0);
}

TEST_P(Kernels, FastWeighByHeadingEqualsWeighByHeading) {
  // Every heading against directions at and around the folds and the table's reach, so
  // that differences of exactly 180 and 181 either way occur.
  std::vector<int32_t> headings(360);
  for (int32_t h = 0; h < 360; ++h) headings[static_cast<size_t>(h)] = h;
  std::vector<double> strengths(headings.size());
  for (size_t i = 0; i < strengths.size(); ++i) strengths[i] = 0.25 + 0.01 * static_cast<double>(i);
  TAngularWeightTables tables;
  for (const int32_t b : {0, 1, 40, 360}) {
    for (const int32_t direction : {-361, -360, -181, -1, 0, 1, 179, 180, 181, 359, 360, 539, 720,
                                    721, 100000, std::numeric_limits<int32_t>::min()}) {
      std::vector<double> want = strengths;
      WeighByHeading(direction, b, headings.data(), want.data(), want.size());
      std::vector<double> got = strengths;
      FastWeighByHeading(tables, direction, b, headings.data(), got.data(), got.size());
      ASSERT_EQ(got, want) << "direction " << direction << ", B " << b;
      const double* centered = TAngularWeights(tables, b).Centered();
      if (!centered || direction < -360 || direction > 720) continue;
      // The kernel weighs the whole groups of eight.
      std::vector<double> kernel = strengths;
      ASSERT_EQ(K().Weigh(direction, centered, headings.data(), kernel.data(), kernel.size()),
                kernel.size());
      ASSERT_EQ(kernel, want) << "kernel, direction " << direction << ", B " << b;
    }
  }
  // The reference itself, by the rule: D = direction - H, and 360 - |D| beyond 180.
  std::vector<double> w = {1.0, 1.0, 1.0};
  const std::vector<int32_t> h = {0, 179, 200};
  WeighByHeading(380, 40, h.data(), w.data(), w.size());
  EXPECT_EQ(w, (std::vector<double>{AngularWeight(-20, 40), AngularWeight(159, 40),
                                    AngularWeight(180, 40)}));
}

TEST(HeadingKernels, AHeadingSettledForABoxIsTheHeadingOfEveryOffsetInIt) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> any(-300.0, 300.0), unit(0.0, 1.0);
  size_t settled = 0, tiny = 0;
  for (int i = 0; i < 20000; ++i) {
    // Centres anywhere, and right on the direction of a whole degree.
    double dx = any(rng), dy = any(rng);
    if (i % 4 == 1) {
      const double a = (i / 4 % 360) * 3.141592653589793 / 180;
      const double size = 1 + unit(rng) * 200;
      dx = std::cos(a) * size;
      dy = -std::sin(a) * size;
    }
    const double spreads[] = {0.0, 1e-12, 1e-7, 1e-3, 0.5, 5.0};
    const double ex = spreads[i % 6] * (1 + unit(rng));
    const double ey = spreads[(i / 6) % 6] * (1 + unit(rng));
    const int32_t h = HeadingOfOffsetsWithin(dx, dy, ex, ey);
    if (i % 4 != 1 && ex <= 2e-12 && ey <= 2e-12) {
      ++tiny;
      settled += h >= 0 ? 1 : 0;
    }
    if (h < 0) continue;
    // The corners, the centre and points between.
    std::vector<std::pair<double, double>> points = {
        {dx - ex, dy - ey}, {dx - ex, dy + ey}, {dx + ex, dy - ey}, {dx + ex, dy + ey}, {dx, dy}};
    for (int k = 0; k < 8; ++k)
      points.emplace_back(dx + ex * (2 * unit(rng) - 1), dy + ey * (2 * unit(rng) - 1));
    for (const auto& [x, y] : points)
      ASSERT_EQ(HeadingOfOffset(x, y), h) << x << ", " << y << " in the box around " << dx << ", "
                                          << dy << " of " << ex << " by " << ey;
  }
  // Almost every small box away from the edges of whole degrees is settled.
  EXPECT_GT(settled, tiny * 99 / 100);

  struct TCase {
    double dx, dy, ex, ey;
    const char* what;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const TCase unsettled[] = {
      {1e-3, 5.0, 1e-2, 0.0, "either side of the ant"},
      {10.0, -10.0, 1e-9, 1e-9, "on 45 degrees"},
      {10.0, 0.0, 1e-9, 1e-9, "on the horizon"},
      {1.0, 1.0, 1.0, 1.0, "a box the size of the offset"},
      {nan, 1.0, 0.0, 0.0, "not a number"},
      {1.0, 1.0, nan, 0.0, "a spread not a number"},
      {1.0, 1.0, -1.0, 0.0, "a negative spread"},
      {1e300, 1.0, 0.0, 0.0, "beyond the ordinary sizes"},
      {1e-300, 0.0, 0.0, 0.0, "below them"},
      {1.0, 1e7, 1e-9, 1e-9, "a hair from straight down"},
  };
  for (const TCase& c : unsettled)
    EXPECT_EQ(HeadingOfOffsetsWithin(c.dx, c.dy, c.ex, c.ey), -1) << c.what;
  EXPECT_EQ(HeadingOfOffsetsWithin(10.0, -10.5, 1e-9, 1e-9), HeadingOfOffset(10.0, -10.5));
}

TEST_P(Kernels, SettledHeadingOfTheEstimateEqualsHeadingOfSum) {
  std::mt19937_64 rng(13);
  std::uniform_int_distribution<int> pixel(-45, 45);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  struct TMarks {
    std::vector<double> dx, dy, w;
    bool ordinary;  // weights as marks have them, no sum built to cancel out
  };
  std::vector<TMarks> cases;
  for (const size_t n : {1, 2, 7, 8, 9, 44, 381}) {
    for (int k = 0; k < 300; ++k) {
      TMarks m{{}, {}, {}, true};
      const int kind = k % 6;
      for (size_t i = 0; i < n; ++i) {
        m.dx.push_back(pixel(rng) - 0.375);
        m.dy.push_back(pixel(rng) + 0.8125);
        double w = unit(rng);                             // plain marks
        if (kind == 1) w *= 3;                            // reinforced ones
        if (kind == 2 && i % 3 == 0 && i + 1 < n) w = 0;  // not the last: no sum of 0
        if (kind == 3 && i % 5 == 0) w = 1e-300;          // products underflow
        if (kind == 4 && i % 7 == 3) w = 1e30;            // products beyond the double range
        m.w.push_back(w);
      }
      if (kind == 5) m.w[n / 2] = std::numeric_limits<double>::quiet_NaN();
      m.ordinary = kind <= 2;
      cases.push_back(m);
    }
  }
  // Marks whose running sum nearly cancels at the last one, which is placed against the
  // sum so far: the estimate's own rounding then matters to the heading.
  for (int k = 0; k < 20000; ++k) {
    TMarks m{{}, {}, {}, false};
    const size_t n = 2 + static_cast<size_t>(k % 50);
    double sx = 0, sy = 0;
    for (size_t i = 0; i + 1 < n; ++i) {
      m.dx.push_back(pixel(rng) - 0.375);
      m.dy.push_back(pixel(rng) + 0.8125);
      m.w.push_back(0.5 + unit(rng));
      sx = (m.dx.back() + sx) * m.w.back();  // the running sum so far
      sy = (m.dy.back() + sy) * m.w.back();
    }
    const double left = std::ldexp(1.0, -(20 + k % 34));  // 2^-20 to 2^-53 of the sums
    const double a = unit(rng) * 6.283185307179586;
    m.dx.push_back(-sx + std::cos(a) * left * 64);
    m.dy.push_back(-sy + std::sin(a) * left * 64);
    m.w.push_back(0.5 + unit(rng));
    cases.push_back(m);
  }
  // A few marks a hair from the ant: adding the ant's position to the sum and taking it
  // away again then changes the sum's direction.
  for (int k = 0; k < 3000; ++k) {
    TMarks m{{}, {}, {}, false};
    const double hair = std::ldexp(1.0, -(30 + k % 25));
    for (int i = 0; i <= k % 3; ++i) {
      m.dx.push_back((2 * unit(rng) - 1) * hair);
      m.dy.push_back((2 * unit(rng) - 1) * hair);
      m.w.push_back(0.5 + unit(rng) / 2);
    }
    cases.push_back(m);
  }
  size_t ordinary = 0, settledOrdinary = 0, settledCancelling = 0;
  for (const TMarks& m : cases) {
    // At the corner the position adds no rounding of its own to the sum's.
    for (const auto& [x, y] :
         {std::pair{0.0, 0.0}, std::pair{600.3, 400.7}, std::pair{1199.9, 0.5}}) {
      double sx = 0, sy = 0;
      RunningSum(m.dx.data(), m.dy.data(), m.w.data(), m.dx.size(), sx, sy);
      const TSumEstimate estimate = K().Estimate(m.dx.data(), m.dy.data(), m.w.data(), m.dx.size());
      const int32_t got = SettledHeadingOfSum(estimate, x, y);
      if (m.ordinary) {
        ++ordinary;
        settledOrdinary += got >= 0 ? 1 : 0;
      } else {
        settledCancelling += got >= 0 ? 1 : 0;
      }
      if (got < 0) continue;
      ASSERT_TRUE(std::isfinite(sx) && std::isfinite(sy));
      ASSERT_EQ(got, HeadingOfSum(m.dx.data(), m.dy.data(), m.w.data(), m.dx.size(), x, y))
          << m.dx.size() << " marks, first " << m.dx[0] << ", " << m.dy[0] << " weighing " << m.w[0]
          << ", at " << x;
    }
  }
  // Two huge weights in a row overflow the running sum, though the estimate, which
  // multiplies them by the tiny ones after, would stay finite: none is made.
  std::vector<double> dx(16, 3.5), dy(16, -2.25), w(16, 0.5);
  w[7] = w[8] = 1e200;
  for (size_t i = 9; i < 16; ++i) w[i] = 1e-50;
  double sx = 0, sy = 0;
  RunningSum(dx.data(), dy.data(), w.data(), w.size(), sx, sy);
  EXPECT_FALSE(std::isfinite(sx));
  EXPECT_FALSE(K().Estimate(dx.data(), dy.data(), w.data(), w.size()).valid);
  EXPECT_GT(settledOrdinary, ordinary * 99 / 100);
  EXPECT_GT(settledCancelling, 0u);
}

TEST_P(Kernels, WeighAndSettleEqualsHeadingOfSum) {
  TAngularWeightTables tables;
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double kDegree = 3.141592653589793 / 180;
  struct TCase {
    std::vector<double> dx, dy, s;
    int32_t direction;
    bool ordinary;
  };
  std::vector<TCase> cases;
  // Marks as an ant counts them: within 45 pixels, plain ones of strength up to 1 and a
  // few reinforced ones up to 2.
  for (int k = 0; k < 3000; ++k) {
    TCase c{{}, {}, {}, static_cast<int32_t>(unit(rng) * 360), true};
    const size_t n = 9 + static_cast<size_t>(k % 120);
    for (size_t i = 0; i < n; ++i) {
      const double a = unit(rng) * 360 * kDegree, r = unit(rng) * 44;
      c.dx.push_back(std::round(r * std::cos(a)) - 0.375);
      c.dy.push_back(std::round(r * std::sin(a)) + 0.8125);
      c.s.push_back(i % 11 == 4 ? 1 + unit(rng) : unit(rng));
    }
    cases.push_back(c);
  }
  // Sums whose first marks still matter: strong marks ahead of the ant, then eight light
  // ones, whose weights shrink what the first add by less than the strong ones grow it.
  for (int k = 0; k < 6000; ++k) {
    TCase c{{}, {}, {}, 90, false};
    const size_t strong = 8 + static_cast<size_t>(k % 33);
    const double light = 0.05 + 0.3 * unit(rng);
    for (size_t i = 0; i < strong + 8; ++i) {
      const bool first = i < strong;
      const double a = (first ? 100 : 80 + 20 * unit(rng)) * kDegree;
      const double r = 20 + 24 * unit(rng);
      c.dx.push_back(r * std::cos(a));
      c.dy.push_back(-r * std::sin(a));
      c.s.push_back(first ? 1.99 : light);
    }
    cases.push_back(c);
  }
  size_t settled = 0, early = 0, ordinary = 0, leftOutMattered = 0;
  for (const TCase& c : cases) {
    const size_t n = c.dx.size();
    // The whole sum, step by step.
    std::vector<int32_t> wantH(n);
    std::vector<double> wantW = c.s;
    for (size_t i = 0; i < n; ++i) wantH[i] = HeadingOfOffset(c.dx[i], c.dy[i]);
    WeighByHeading(c.direction, 40, wantH.data(), wantW.data(), n);
    const double x = 600.3, y = 400.7;
    const int32_t want = HeadingOfSum(c.dx.data(), c.dy.data(), wantW.data(), n, x, y);
    // Without the first marks, as an estimate that ignored them would give it.
    if (!c.ordinary) {
      leftOutMattered += HeadingOfSum(c.dx.data() + n - 8, c.dy.data() + n - 8,
                                      wantW.data() + n - 8, 8, x, y) != want
                             ? 1
                             : 0;
    }

    // What the index tells of such marks.
    TReadOffsets marks{c.dx.data(), c.dy.data(), n, c.s.data(), nullptr};
    marks.largest = 0;
    marks.strong = 0;
    marks.strongExp = 1;
    for (size_t i = 0; i < n; ++i) {
      marks.largest = std::max(marks.largest, std::fabs(c.dx[i]) + std::fabs(c.dy[i]));
      marks.strong += c.s[i] > 1 ? 1 : 0;
    }
    const double unweighed = -7.0;
    std::vector<int32_t> h(n, -1);
    std::vector<double> w(n, unweighed);
    const int32_t got =
        K().WeighAndSettle({c.direction, TAngularWeights(tables, 40).Centered(), c.dx.data(),
                            c.dy.data(), c.s.data(), nullptr, h.data(), w.data()},
                           marks, x, y);
    if (got < 0) {
      // Not settled: every mark is weighed, for the sum step by step.
      ASSERT_EQ(w, wantW);
      continue;
    }
    ASSERT_EQ(got, want) << n << " marks toward " << c.direction << ", first " << c.dx[0] << ", "
                         << c.dy[0] << " of strength " << c.s[0];
    ++settled;
    if (c.ordinary) {
      ++ordinary;
      early += w[0] == unweighed ? 1 : 0;
    }
  }
  EXPECT_GT(settled, cases.size() * 9 / 10);
  EXPECT_GT(early, ordinary * 9 / 10);
  EXPECT_GT(leftOutMattered, cases.size() / 10);
}

TEST_P(Kernels, KeepNearEqualsTheNearTestsOneByOne) {
  // Entries as the index packs them, around a sensing object between pixels, at and
  // around its reach, in every state, some its own; every filter of the query.
  using namespace NearEntry;
  std::mt19937_64 rng(23);
  std::uniform_int_distribution<int> pixel(-60, 60), state(0, 3), coin(0, 1);
  std::vector<uint64_t> entries;
  for (uint32_t rank = 0; rank < 203; ++rank) {  // a count that leaves a rest after eights
    const auto x = static_cast<int16_t>(100 + pixel(rng)), y = static_cast<int16_t>(pixel(rng));
    entries.push_back(uint64_t{static_cast<uint16_t>(x)} << kXBit |
                      uint64_t{static_cast<uint16_t>(y)} << kYBit | uint64_t{rank} << kRankBit |
                      uint64_t(state(rng)) << kStateBit | uint64_t(coin(rng)) << 63);
  }
  size_t kept = 0;
  for (const double r : {0.0, 30.0, 45.0}) {
    for (uint64_t allowed = 0; allowed < 4; ++allowed) {
      for (const bool hideOwn : {false, true}) {
        const TNearTest q{100.5, -0.25, r * r, allowed, hideOwn};
        for (const uint32_t n : {0u, 5u, 8u, 203u}) {
          std::vector<uint32_t> want;
          std::vector<double> wantDx, wantDy;
          uint32_t wantReinforced = 0;
          for (uint32_t k = 0; k < n; ++k) {
            const uint64_t e = entries[k];
            const double dx = static_cast<int16_t>(e >> kXBit) - q.x;
            const double dy = static_cast<int16_t>(e >> kYBit) - q.y;
            const uint64_t s = (e >> kStateBit) & kStateBits;
            if (!(q.r2 >= dx * dx + dy * dy) || ((allowed >> s) & 1) == 0) continue;
            if (hideOwn && (e >> 63) != 0) continue;
            want.push_back(static_cast<uint32_t>((e >> kRankBit) & kRankBits));
            wantDx.push_back(dx);
            wantDy.push_back(dy);
            wantReinforced += (e & kReinforced) != 0 ? 1 : 0;
          }
          std::vector<uint32_t> out(n + 8);
          std::vector<double> dx(n + 8), dy(n + 8);
          uint32_t reinforced = 0;
          const size_t count =
              K().KeepNear(q, entries.data(), n, out.data(), dx.data(), dy.data(), reinforced);
          ASSERT_EQ(count, want.size()) << "reach " << r << ", allowed " << allowed;
          out.resize(count);
          dx.resize(count);
          dy.resize(count);
          EXPECT_EQ(out, want);
          EXPECT_EQ(dx, wantDx);
          EXPECT_EQ(dy, wantDy);
          EXPECT_EQ(reinforced, wantReinforced);
          kept += count;
        }
      }
    }
  }
  EXPECT_GT(kept, 100u);  // the cases really keep entries
}

TEST_P(Kernels, FirstTouchingFindsTheSmallestIdentityThatTouches) {
  // Cells of a 4 x 3 grid, each in identity order, with up to 19 bodies (more than two
  // groups of eight), some at the touching distance's edge, some gone (NaN), the
  // searching body among them; every box of cells around it.
  std::mt19937_64 rng(31);
  std::uniform_real_distribution<double> offset(-12.0, 12.0);
  std::uniform_int_distribution<int> fill(0, 19), size(1, 4), pick(0, 9);
  constexpr int32_t nx = 4, ny = 3;
  const double x = 40.25, y = 17.5;
  constexpr int32_t selfSize = 3;
  size_t found = 0, searches = 0;
  for (int round = 0; round < 200; ++round) {
    std::vector<uint32_t> start{0};
    std::vector<double> bx, by;
    std::vector<int32_t> bsize;
    std::vector<uint64_t> bid;
    // Identities unique over the grid, in no order from cell to cell.
    std::vector<uint64_t> pool(nx * ny * 19);
    for (size_t k = 0; k < pool.size(); ++k) pool[k] = k + 1;
    std::shuffle(pool.begin(), pool.end(), rng);
    const uint64_t self = pool[static_cast<size_t>(pick(rng))];
    auto next = pool.begin();
    for (int32_t c = 0; c < nx * ny; ++c) {
      const auto to = next + fill(rng);
      std::vector<uint64_t> ids(next, to);
      next = to;
      std::sort(ids.begin(), ids.end());
      for (const uint64_t id : ids) {
        const int32_t s = size(rng);
        double ox = offset(rng), oy = offset(rng);
        if (pick(rng) == 0) {  // on the edge: exactly the reach away along one axis
          ox = 2 * selfSize + s;
          oy = 0;
        }
        const bool gone = pick(rng) == 1;
        bx.push_back(gone ? std::numeric_limits<double>::quiet_NaN() : x + ox);
        by.push_back(gone ? std::numeric_limits<double>::quiet_NaN() : y + oy);
        bsize.push_back(s);
        bid.push_back(id);
      }
      start.push_back(static_cast<uint32_t>(bid.size()));
    }
    for (int32_t x0 = 0; x0 < nx; ++x0) {
      for (int32_t y0 = 0; y0 < ny; ++y0) {
        const int32_t x1 = std::min(nx - 1, x0 + 1), y1 = std::min(ny - 1, y0 + 1);
        const TBodySearch q{x,         y,         selfSize,     self,       start.data(),
                            bx.data(), by.data(), bsize.data(), bid.data(), nx,
                            x0,        x1,        y0,           y1};
        uint32_t want = UINT32_MAX;
        for (int32_t cy = y0; cy <= y1; ++cy) {
          for (int32_t cx = x0; cx <= x1; ++cx) {
            const auto c = static_cast<size_t>(cy * nx + cx);
            for (uint32_t s = start[c]; s < start[c + 1]; ++s) {
              if (bid[s] == self || !TMobileObject::Touches(x, y, selfSize, bx[s], by[s], bsize[s]))
                continue;
              if (want == UINT32_MAX || bid[s] < bid[want]) want = s;
            }
          }
        }
        ASSERT_EQ(K().FirstTouching(q), want)
            << "round " << round << ", cells from " << x0 << ", " << y0;
        found += want != UINT32_MAX ? 1 : 0;
        ++searches;
      }
    }
  }
  // The cases really find bodies, and really find none.
  EXPECT_GT(found, searches / 4);
  EXPECT_LT(found, searches);
}

TEST(PortableLanes, FloorExponentAndLaneCountAreTheLibrarysBitForBit) {
  // The portable body computes these itself rather than call the library: the same bits
  // for whole numbers, halves, both zeros, the edges of exactness, subnormals, infinities
  // and NaN.
  const double inf = std::numeric_limits<double>::infinity();
  const double tiny = std::numeric_limits<double>::denorm_min();
  const std::vector<double> values{0.0,
                                   -0.0,
                                   0.5,
                                   -0.5,
                                   1.0,
                                   -1.0,
                                   -7.25,
                                   2.999999999,
                                   -2.000000001,
                                   0x1p52,
                                   -0x1p52 - 1,
                                   0x1p52 - 0.5,
                                   -(0x1p52 - 0.5),
                                   0x1p60 + 4096,
                                   1e-300,
                                   -3e-310,
                                   tiny,
                                   -3 * tiny,
                                   0x1p-1022 - tiny,
                                   0x1p-1022,
                                   std::numeric_limits<double>::max(),
                                   inf,
                                   -inf,
                                   std::nan("")};
  for (size_t at = 0; at < values.size(); at += 8) {
    TPortableLanes::D d{};
    for (size_t k = 0; k < 8; ++k) d.v[k] = values[std::min(at + k, values.size() - 1)];
    const TPortableLanes::D floors = TPortableLanes::floor(d);
    const TPortableLanes::D exponents = TPortableLanes::exponent(d);
    for (size_t k = 0; k < 8; ++k) {
      const double f = std::floor(d.v[k]), e = std::logb(d.v[k]);
      EXPECT_EQ(std::memcmp(&floors.v[k], &f, sizeof f), 0) << "floor of " << d.v[k];
      if (std::isnan(e))
        EXPECT_TRUE(std::isnan(exponents.v[k])) << "exponent of " << d.v[k];
      else
        EXPECT_EQ(std::memcmp(&exponents.v[k], &e, sizeof e), 0) << "exponent of " << d.v[k];
    }
  }
  for (unsigned m = 0; m < 256; ++m)
    EXPECT_EQ(LaneCount(static_cast<TLaneMask>(m)), __builtin_popcount(m)) << m;
}
