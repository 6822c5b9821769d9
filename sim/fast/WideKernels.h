#pragma once

// The vector kernels of the follow and the headings, written once over the vocabulary of
// Wide.h (in WideKernels.inc) and compiled in both its bodies. Each equals a model
// function, which the kernel tests check in both bodies on every machine that has them.

#include <cstddef>
#include <cstdint>

#include "sim/fast/FollowKernels.h"
#include "sim/fast/SpatialIndex.h"
#include "sim/fast/Wide.h"

/// What the weighing of marks reads and writes: the marks' offsets and strengths (mark
/// i's is S[SRanks[i]], or S[i] when SRanks is null), the weights by folded difference
/// for the direction, and where the headings and weights go.
struct TWeighing {
  int32_t direction;
  const double* centered;  ///< the weights by folded difference, for -720 to 720
  const double* DX;
  const double* DY;
  const double* S;
  const uint32_t* SRanks;
  int32_t* H;
  double* W;
};

/// The kernels in one body of the vocabulary.
struct TWideKernels {
  /// HeadingOfOffset of n offsets.
  void (*Headings)(const double* DX, const double* DY, int32_t* H, size_t n);
  /// WeighByHeading by the table for the whole groups of eight of n marks; returns how
  /// many it weighed.
  size_t (*Weigh)(int32_t Direction, const double* centered, const int32_t* H, double* W, size_t n);
  /// The headings of n marks, then their weights (WeighByHeading of their strengths).
  void (*HeadAndWeigh)(const TWeighing& g, size_t n);
  /// The estimate of RunningSum over n marks.
  TSumEstimate (*Estimate)(const double* DX, const double* DY, const double* W, size_t n);
  /// The heading HeadingOfSum gives the marks weighed, or -1 when it cannot tell; the
  /// marks' bounds must be known.
  int32_t (*WeighAndSettle)(const TWeighing& g, const TSpatialIndex::TReadOffsets& marks, double X,
                            double Y);
};

/// The kernels in plain C++, on every machine.
extern const TWideKernels kPortableKernels;
#ifdef TRELVO_VECTORS
/// The kernels on AVX-512: only where ProcessorHasVectors().
extern const TWideKernels kAvx512Kernels;
#endif
