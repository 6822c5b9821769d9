#pragma once

// The vector kernels of the follow and the headings, written once over the vocabulary of
// Wide.h (in WideKernels.inc) and compiled in each of its bodies. Each equals a model
// function, which the kernel tests check in every body the machine has.

#include <cstddef>
#include <cstdint>

#include "sim/fast/KernelTypes.h"
#include "sim/fast/Wide.h"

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
  int32_t (*WeighAndSettle)(const TWeighing& g, const TReadOffsets& marks, double X, double Y);
  /// TMarkIndex::Keeps on n near entries: writes the ranks kept and their offsets from
  /// (q.x, q.y), packed from out, dx and dy on (with up to eight places more each);
  /// returns how many it kept, and adds how many of them are reinforced to `reinforced`.
  size_t (*KeepNear)(const TNearTest& q, const uint64_t* entries, uint32_t n, uint32_t* out,
                     double* dx, double* dy, uint32_t& reinforced);
  /// TMobileObject::Touches over the filed bodies q covers: the slot of the touching
  /// body of the smallest identity other than q.self, or UINT32_MAX for none.
  uint32_t (*FirstTouching)(const TBodySearch& q);
};

/// The kernels in plain C++, on every machine.
extern const TWideKernels kPortableKernels;
#ifdef TRELVO_VECTORS
/// The kernels on AVX2 and FMA: only where ProcessorHasLanes(TLanes::Avx2).
extern const TWideKernels kAvx2Kernels;
/// The kernels on AVX-512: only where ProcessorHasLanes(TLanes::Avx512).
extern const TWideKernels kAvx512Kernels;
#endif

/// The kernels in that body; it must be one the processor has.
const TWideKernels& KernelsOf(TLanes lanes);
/// The kernels in the body ChosenLanes() names.
inline const TWideKernels& ChosenKernels() {
  return KernelsOf(ChosenLanes());
}
/// f(kernels) with the kernels of `lanes` named directly in each branch, so that a call
/// in the innermost loops is made to the kernel itself rather than through a pointer (a
/// call through the table cost 7 % of a step).
template <class F>
inline decltype(auto) WithKernels(TLanes lanes, F&& f) {
#ifdef TRELVO_VECTORS
  if (lanes == TLanes::Avx512) return f(kAvx512Kernels);
  if (lanes == TLanes::Avx2) return f(kAvx2Kernels);
#else
  (void)lanes;
#endif
  return f(kPortableKernels);
}
