#pragma once

// Faster forms of the model's HeadingOfOffset (sim/model/objMobile.h). Each gives the
// identical heading; the tests check every one against it.

#include <cstddef>
#include <cstdint>

#include "sim/fast/Wide.h"
#include "sim/model/objMobile.h"

/// Equals TruncAsinDegrees: settled by comparing x with the sines of whole degrees, and
/// computed in full near any of them.
int32_t FastTruncAsinDegrees(double x);
/// Equals HeadingOfOffset, through FastTruncAsinDegrees.
int32_t FastHeadingOfOffset(double DX, double DY);
/// HeadingOfOffset of n offsets at once (eight at a time where vectors run).
void HeadingsOfOffsets(const double* DX, const double* DY, int32_t* Headings, size_t n);
/// The heading HeadingOfOffset gives every offset within EX of DX and EY of DY, or -1
/// when they may not all share one (near the edge of a whole degree, or of a side).
int32_t HeadingOfOffsetsWithin(double DX, double DY, double EX, double EY);
/// An estimate of atan(t) in degrees for t in [0, 1], within a millionth of a degree:
/// the vector form of HeadingsOfOffsets settles most offsets by it.
double ArcTangentDegreesEstimate(double t);

/// atan(t) = t P(t^2) for t in [0, 1], with P the Chebyshev fit of degree 9 to
/// atan(sqrt(u)) / sqrt(u) on [0, 1], highest power first. Evaluated by Estrin's scheme
/// (pairs of terms, then pairs of pairs; see ArcTangentDegreesEstimate), which halves the
/// chain of dependent steps that Horner's rule makes. t P(t^2) x 180 / pi is then within
/// 2e-7 degrees of atan(t) (tested densely).
inline constexpr double kArcTangentFit[10] = {-0.0017011700640685972273, 0.010487649254949305575,
                                              -0.030351864785781170614,  0.057089555930306190041,
                                              -0.08349724968301601747,   0.10932341501303092842,
                                              -0.14260016082820904772,   0.19998075281148713556,
                                              -0.33333276291982551432,   0.99999999716054546489};

#ifdef TRELVO_VECTORS
/// HeadingOfOffset of eight offsets: dx and dy hold DX[0..7] and DY[0..7] in the lanes of
/// `lanes` (the others are ignored and give 0). Most offsets are settled without the arc
/// sine: the angle of the offset from the horizontal, from ArcTangentDegreesEstimate of
/// the smaller over the larger of |DX| and |DY|, decides the truncated degrees when it
/// lies further than a margin from every whole degree, or below one degree, where every
/// angle truncates to 0. The full computation strays from the true angle by far less
/// than the margin, except within a hair of 90 degrees, which the margin keeps out too.
/// Offsets left unsettled, or out of the range where both computations are ordinary, are
/// computed one by one.
TRELVO_VECTOR_TARGET inline __m256i HeadingsOfEight(__m512d dx, __m512d dy, __mmask8 lanes,
                                                    const double* DX, const double* DY) {
  constexpr double kMargin = 1e-4;  // degrees: a hundred times the estimate's error
  const __m512d zero = _mm512_setzero_pd();
  const __m512d magnitude = _mm512_castsi512_pd(_mm512_set1_epi64(INT64_MAX));
  // Within these the squares and the quotients of both computations stay ordinary.
  const __m512d smallest = _mm512_set1_pd(0x1p-500);
  const __m512d largest = _mm512_set1_pd(0x1p+500);
  const __m512d ax = _mm512_and_pd(dx, magnitude);
  const __m512d ay = _mm512_and_pd(dy, magnitude);
  const __m512d larger = _mm512_max_pd(ax, ay);
  // ArcTangentDegreesEstimate, by the same operations in the same order.
  const __m512d t = _mm512_div_pd(_mm512_min_pd(ax, ay), larger);
  const __m512d u = _mm512_mul_pd(t, t);
  const auto c = [](int power) { return kArcTangentFit[9 - power]; };
  const __m512d u2 = _mm512_mul_pd(u, u);
  const __m512d p01 = _mm512_fmadd_pd(_mm512_set1_pd(c(1)), u, _mm512_set1_pd(c(0)));
  const __m512d p23 = _mm512_fmadd_pd(_mm512_set1_pd(c(3)), u, _mm512_set1_pd(c(2)));
  const __m512d p45 = _mm512_fmadd_pd(_mm512_set1_pd(c(5)), u, _mm512_set1_pd(c(4)));
  const __m512d p67 = _mm512_fmadd_pd(_mm512_set1_pd(c(7)), u, _mm512_set1_pd(c(6)));
  const __m512d p89 = _mm512_fmadd_pd(_mm512_set1_pd(c(9)), u, _mm512_set1_pd(c(8)));
  const __m512d u4 = _mm512_mul_pd(u2, u2);
  const __m512d p03 = _mm512_fmadd_pd(p23, u2, p01);
  const __m512d p47 = _mm512_fmadd_pd(p67, u2, p45);
  const __m512d u8 = _mm512_mul_pd(u4, u4);
  const __m512d p = _mm512_fmadd_pd(p89, u8, _mm512_fmadd_pd(p47, u4, p03));
  __m512d angle = _mm512_mul_pd(_mm512_mul_pd(t, p), _mm512_set1_pd(180 / 3.141592653589793));
  angle = _mm512_mask_sub_pd(angle, _mm512_cmp_pd_mask(ay, ax, _CMP_GT_OQ), _mm512_set1_pd(90.0),
                             angle);
  const __m512d whole = _mm512_roundscale_pd(angle, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  const __m512d part = _mm512_sub_pd(angle, whole);
  const __m256i degrees = _mm512_cvttpd_epi32(whole);
  // A NaN fails every ordered compare, so it is never settled.
  const __mmask8 settled = _mm512_cmp_pd_mask(dx, dy, _CMP_ORD_Q) &
                           _mm512_cmp_pd_mask(larger, smallest, _CMP_GT_OQ) &
                           _mm512_cmp_pd_mask(larger, largest, _CMP_LT_OQ) &
                           _mm512_cmp_pd_mask(part, _mm512_set1_pd(1 - kMargin), _CMP_LT_OQ) &
                           (_mm512_cmp_pd_mask(part, _mm512_set1_pd(kMargin), _CMP_GT_OQ) |
                            _mm256_cmpeq_epi32_mask(degrees, _mm256_setzero_si256()));
  // The sine is -DY / distance: below the horizon the degrees are negative.
  const __mmask8 below = _mm512_cmp_pd_mask(dy, zero, _CMP_GT_OQ);
  __m256i a = _mm256_mask_sub_epi32(degrees, below, _mm256_setzero_si256(), degrees);
  // 180 - a on the left, then one turn added to a negative result.
  const __mmask8 left = _mm512_cmp_pd_mask(dx, zero, _CMP_LT_OQ);
  a = _mm256_mask_sub_epi32(a, left, _mm256_set1_epi32(180), a);
  a = _mm256_mask_add_epi32(a, _mm256_cmplt_epi32_mask(a, _mm256_setzero_si256()), a,
                            _mm256_set1_epi32(360));
  a = _mm256_maskz_mov_epi32(lanes, a);
  const auto redo = static_cast<__mmask8>(~settled & lanes);
  if (redo == 0) return a;
  alignas(32) int32_t headings[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(headings), a);
  for (auto r = redo; r != 0; r &= r - 1) {
    const int k = __builtin_ctz(r);
    headings[k] = FastHeadingOfOffset(DX[k], DY[k]);
  }
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(headings));
}
#endif
