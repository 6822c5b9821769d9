#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Rect.h"
#include "sim/objSim.h"

class TPheromone;
class TMobileObject;
class TWorldList;

/// Grids over the world's objects for one step pass, so that an ant looks only at the
/// objects near it instead of the whole list. Every answer is exactly the literal scan's:
/// candidates are filtered with the same tests, and order (the world list's order, which
/// is identity order) is restored before anything depends on it.
///
/// Built at the start of a pass; pheromones laid during the pass are added, a reinforced
/// one is refreshed, and a mobile object is re-filed after its step moved it. Positions
/// outside the arena go to the border cells, which keeps every true neighbour among the
/// candidates.
class TSpatialIndex {
 public:
  void Build(const TWorldList& world, const TRect& arena);
  void AddPheromone(TSimObject* pheromone);
  /// The pheromone's expiry has moved (a reinforcement during the pass).
  void Refresh(const TPheromone* pheromone);
  /// The object at `listIndex` of the pass has moved.
  void Moved(size_t listIndex, TSimObject* obj);

  /// What sensing and following read of a pheromone, copied into one array in list
  /// order (by rank), so that a scan never visits the objects themselves.
  struct TMark {
    double x, y;
    TObjId owner;
    uint32_t expires;      ///< FExpires, kept current by Refresh
    uint32_t firstExpiry;  ///< FCreated + FDuration x 1000, as IsReinforced compares it
    double lifeMs;         ///< FDuration x 1000, Strength's divisor
    uint32_t rank;

    bool IsReinforced() const { return static_cast<int32_t>(expires - firstExpiry) > 0; }
    /// TPheromone::Strength at clock reading `now`.
    double Strength(uint32_t now) const {
      const auto remaining = static_cast<int32_t>(expires - now);
      return remaining > 0 ? remaining / lifeMs : 0.0;
    }
  };

  const TMark& Mark(uint32_t rank) const { return marks_[rank]; }
  TPheromone* Pheromone(uint32_t rank) const { return byRank_[rank]; }

  /// Appends to `ranks`, in list order, the rank of every pheromone of the cells that may
  /// lie within `radius` of (x, y) for which keep(mark) is true. keep is called for
  /// every candidate, so it should be cheap and free of branches.
  template <class Keep>
  void CollectPheromonesNear(double x, double y, double radius, Keep&& keep,
                             std::vector<uint32_t>& ranks) const {
    const int32_t x0 = pherCellX(x - radius), x1 = pherCellX(x + radius);
    const int32_t y0 = pherCellY(y - radius), y1 = pherCellY(y + radius);
    // Kept marks are flagged by rank and read back in rank order: a sort without
    // comparisons. The marks near an ant span most ranks, so every word is read back.
    size_t count = ranks.size();
    const double reach2 = radius * radius;
    for (int32_t cy = y0; cy <= y1; ++cy) {
      const double gy = pherGap(y, cy, pherNy_);
      for (int32_t cx = x0; cx <= x1; ++cx) {
        const double gx = pherGap(x, cx, pherNx_);
        if (gx * gx + gy * gy > reach2) continue;  // the cell lies wholly out of reach
        for (const TMark& c : cells_[static_cast<size_t>(cy) * pherNx_ + cx]) {
          const uint64_t kept = keep(c) ? 1 : 0;
          rankBits_[c.rank >> 6] |= kept << (c.rank & 63);
          count += kept;
        }
      }
    }
    size_t at = ranks.size();
    ranks.resize(count);
    uint32_t* out = ranks.data();
    for (size_t w = 0; at < count; ++w) {
      uint64_t bits = rankBits_[w];
      rankBits_[w] = 0;
      while (bits != 0) {
        out[at++] = static_cast<uint32_t>((w << 6) + static_cast<size_t>(__builtin_ctzll(bits)));
        bits &= bits - 1;
      }
    }
  }

  /// The object with the smallest identity (the first in list order) that `self`
  /// collides with, or null.
  TSimObject* FirstCollider(const TMobileObject& self) const;

 private:
  static int32_t cell(double v, double size, int32_t n);
  int32_t pherCellX(double x) const { return cell(x, kPherCell, pherNx_); }
  int32_t pherCellY(double y) const { return cell(y, kPherCell, pherNy_); }
  int32_t bodyCell(double x, double y) const;
  /// How far v lies outside pheromone cell c of n along one axis; the border cells
  /// also hold everything beyond the arena, so they reach on without end.
  static double pherGap(double v, int32_t c, int32_t n) {
    const double low = c * kPherCell, high = (c + 1) * kPherCell;
    if (c > 0 && v < low) return low - v;
    if (c < n - 1 && v > high) return v - high;
    return 0.0;
  }

  static constexpr double kPherCell = 24;
  int32_t pherNx_ = 1, pherNy_ = 1;
  // Each mark is copied twice: into its cell, for the scans, and by rank, for reading
  // the kept ones back. A refresh updates both.
  std::vector<std::vector<TMark>> cells_;  // each cell in list order
  std::vector<TMark> marks_;               // by rank
  std::vector<TPheromone*> byRank_;
  std::vector<TObjId> idByRank_;
  mutable std::vector<uint64_t> rankBits_;  // all clear between collections

  double bodySize_ = 16;
  int32_t bodyNx_ = 1, bodyNy_ = 1;
  std::vector<std::vector<TSimObject*>> bodies_;  // everything that can collide
  std::vector<int32_t> bodyCellOf_;               // by list index; -1 for a pheromone
};
