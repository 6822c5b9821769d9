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

/// How TSpatialIndex packs a near entry into 64 bits: x in bits 0-15 and y in 16-31
/// (whole pixels), the rank in 32-60, the mark's state in 61-62 (bit 61: reinforced,
/// bit 62: gone) and in 63 whether the sensing object laid it.
namespace NearEntry {
constexpr int kXBit = 0;
constexpr int kYBit = 16;
constexpr int kRankBit = 32;
constexpr uint64_t kRankBits = (uint64_t{1} << 29) - 1;
constexpr int kStateBit = 61;
constexpr uint64_t kStateBits = 3;
constexpr uint64_t kReinforced = uint64_t{1} << kStateBit;
}  // namespace NearEntry

/// What the near tests of one sensing compare each near entry with:
/// TSpatialIndex::Keeps's tests, from the query.
struct TNearTest {
  double x, y, r2;
  uint64_t allowed;  ///< bit s set: a mark in state s is allowed (plain 0, reinforced 1)
  bool hideOwn;
};

/// What a collision search reads: the searching body, the columns of the filed bodies
/// (the slots of cell c are [start[c], start[c + 1]), each cell in identity order) and
/// the box of cells it covers.
struct TBodySearch {
  double x, y;
  int32_t size;
  uint64_t self;  ///< the searching body's identity: never its own collider
  const uint32_t* start;
  const double* bx;
  const double* by;
  const int32_t* bsize;
  const uint64_t* bid;
  int32_t nx;  ///< cells in a row
  int32_t xFirst, xLast, yFirst, yLast;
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
  /// TSpatialIndex::Keeps on n near entries: writes the ranks kept and their offsets from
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
/// The kernels on AVX-512: only where ProcessorHasVectors().
extern const TWideKernels kAvx512Kernels;
#endif

/// The body VectorsOn() chooses.
const TWideKernels& ChosenKernels();
