#pragma once

// The plain types the accelerator's parts hand each other: what the vector kernels read
// and return, what the mark index hands the follow. They depend on nothing of the
// accelerator, so that its includes only go down: these, the vocabulary (Wide.h), the
// kernels (WideKernels.h), then the index, the body grid and the follow that call them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

/// RunningSum's result as an estimate without its chain of dependent steps, and how far
/// the two can be apart: enough to settle the heading of the sum almost always.
struct TSumEstimate {
  // Within these no step of the sum overflows, and the slack stays far below a unit.
  static constexpr size_t kMostMarks = size_t{1} << 20;
  static constexpr double kLargestOffset = 0x1p+30;  ///< |DX| + |DY| of a mark
  static constexpr double kMostGrowth = 800;         ///< no product of weights above 2^800
  double sx = 0, sy = 0;
  /// The sum of (|DX| + |DY|) times the product of the weights from there on.
  double bound = 0;
  /// At least what underflow may take from the sum or the estimate.
  double slack = 0;
  /// At least how far the marks left out of the estimate may move the sum.
  double rest = 0;
  size_t n = 0;
  /// Whether the estimate can be used: marks there, and the sizes above kept.
  bool valid = false;
};

/// Where the offsets and strengths of read marks are, and how many marks were read:
/// mark i's strength is strength[ranks[i]], or strength[i] when ranks is null.
struct TReadOffsets {
  static constexpr int32_t kNoBound = 1 << 20;
  const double* dx;
  const double* dy;
  size_t n;
  const double* strength;
  const uint32_t* ranks;
  /// What is known of the marks read: |dx| + |dy| is at most `largest` for each, and
  /// at most `strong` of them have a strength above 1 in size, each at most
  /// 2^strongExp; strongExp is kNoBound when that is not known.
  double largest = std::numeric_limits<double>::infinity();
  uint32_t strong = 0;
  int32_t strongExp = kNoBound;
};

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

/// How TMarkIndex packs what the near tests read of a mark into 64 bits: x in bits 0-15
/// and y in 16-31 (whole pixels), the rank in 32-60, the mark's state in 61-62 (bit 61:
/// reinforced, bit 62: gone) and in 63 whether the sensing object laid it. The near
/// entries it keeps for each sensing object are 32 bits: the rank in the low 29 bits,
/// and in the top bit whether the object laid the mark.
namespace NearEntry {
constexpr int kXBit = 0;
constexpr int kYBit = 16;
constexpr int kRankBit = 32;
constexpr uint64_t kRankBits = (uint64_t{1} << 29) - 1;
constexpr int kStateBit = 61;
constexpr uint64_t kStateBits = 3;
constexpr uint64_t kReinforced = uint64_t{1} << kStateBit;
constexpr uint32_t kEntryRankBits = static_cast<uint32_t>(kRankBits);
constexpr uint32_t kEntryOwn = 0x80000000u;
}  // namespace NearEntry

/// What the near tests of one sensing compare each near entry with:
/// TMarkIndex::Keeps's tests, from the query.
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

/// The cell of n that holds position c, given in cells, clamped into the grid: the mark
/// index's and the body grid's.
inline int32_t GridCellAt(double c, int32_t n) {
  // max(0, NaN) is 0 in this order; from 0 up, truncating floors. No branch: a search
  // asks four of these.
  return static_cast<int32_t>(std::min(std::max(0.0, c), static_cast<double>(n - 1)));
}

/// Calls f with each cell a collision search covers, row after row: the one walk of the
/// cells, for the kernel and the late bodies alike.
template <class F>
inline __attribute__((always_inline)) void ForEachSearchedCell(const TBodySearch& q, F f) {
  for (int32_t cy = q.yFirst; cy <= q.yLast; ++cy) {
    const size_t row = static_cast<size_t>(cy) * static_cast<size_t>(q.nx);
    for (int32_t cx = q.xFirst; cx <= q.xLast; ++cx) f(row + static_cast<size_t>(cx));
  }
}
