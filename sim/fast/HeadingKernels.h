#pragma once

// Faster forms of the model's HeadingOfOffset (sim/model/objMobile.h). Each gives the
// identical heading; the tests check every one against it.

#include <cstddef>
#include <cstdint>

#include "sim/fast/KernelTypes.h"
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
/// The heading HeadingOfOffset gives ((sx + X) - X, (sy + Y) - Y) for RunningSum's
/// (sx, sy), settled from the estimate; -1 when it cannot tell.
int32_t SettledHeadingOfSum(const TSumEstimate& estimate, double X, double Y);
/// An estimate of atan(t) in degrees for t in [0, 1], within a millionth of a degree:
/// the vector form of HeadingsOfOffsets settles most offsets by it. Each step of the
/// polynomial rounds once when fused, as in the vector bodies, twice when not, as in the
/// portable one; either way the estimate stays within that bound.
double ArcTangentDegreesEstimate(double t, bool fused);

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
