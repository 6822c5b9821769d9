#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Rect.h"

class TSimObject;
class TPheromone;
class TMobileObject;
class TWorldList;

/// Grids over the world's objects for one step pass, so that an ant looks only at the
/// objects near it instead of the whole list. Every answer is exactly the literal scan's:
/// candidates are filtered with the same tests, and order (the world list's order, which
/// is identity order) is restored before anything depends on it.
///
/// Built at the start of a pass; pheromones laid during the pass are added, and a mobile
/// object is re-filed after its step moved it. Positions outside the arena go to the
/// border cells, which keeps every true neighbour among the candidates.
class TSpatialIndex {
 public:
  void Build(const TWorldList& world, const TRect& arena);
  void AddPheromone(TSimObject* pheromone);
  /// The object at `listIndex` of the pass has moved.
  void Moved(size_t listIndex, TSimObject* obj);

  /// A pheromone with what a scan reads beside it, so that a scan reads one array.
  /// `rank` is its place among the pass's pheromones in list order.
  struct TMark {
    double x, y;
    TPheromone* p;
    uint32_t rank;
  };

  /// Appends to `out`, in list order, every pheromone of the cells that may lie within
  /// `radius` of (x, y) for which keep(mark) holds.
  template <class Keep>
  void CollectPheromonesNear(double x, double y, double radius, Keep&& keep,
                             std::vector<TPheromone*>& out) const {
    const int32_t x0 = pherCellX(x - radius), x1 = pherCellX(x + radius);
    const int32_t y0 = pherCellY(y - radius), y1 = pherCellY(y + radius);
    // Kept marks are flagged by rank and read back in rank order: a sort without
    // comparisons, and no object is touched to order them.
    size_t lo = SIZE_MAX, hi = 0;
    for (int32_t cy = y0; cy <= y1; ++cy) {
      for (int32_t cx = x0; cx <= x1; ++cx) {
        for (const TMark& m : pheromones_[static_cast<size_t>(cy) * pherNx_ + cx]) {
          if (!keep(m)) continue;
          const size_t w = m.rank >> 6;
          rankBits_[w] |= uint64_t{1} << (m.rank & 63);
          if (w < lo) lo = w;
          if (w > hi) hi = w;
        }
      }
    }
    for (size_t w = lo; w <= hi && lo != SIZE_MAX; ++w) {
      uint64_t bits = rankBits_[w];
      rankBits_[w] = 0;
      while (bits != 0) {
        out.push_back(byRank_[(w << 6) + static_cast<size_t>(__builtin_ctzll(bits))]);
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

  static constexpr double kPherCell = 32;
  int32_t pherNx_ = 1, pherNy_ = 1;
  std::vector<std::vector<TMark>> pheromones_;  // each cell in list order
  std::vector<TPheromone*> byRank_;
  mutable std::vector<uint64_t> rankBits_;  // all clear between collections

  double bodySize_ = 16;
  int32_t bodyNx_ = 1, bodyNy_ = 1;
  std::vector<std::vector<TSimObject*>> bodies_;  // everything that can collide
  std::vector<int32_t> bodyCellOf_;               // by list index; -1 for a pheromone
};
