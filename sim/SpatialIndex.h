#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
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
  void Moved(TSimObject* obj);

  /// A pheromone with its position beside it, so that a scan reads one array.
  struct TMark {
    double x, y;
    TPheromone* p;
  };

  /// Calls f(mark) for every pheromone that may lie within `radius` of (x, y), cell by
  /// cell; within a cell in identity order.
  template <class F>
  void ForPheromonesNear(double x, double y, double radius, F&& f) const {
    const int32_t x0 = pherCellX(x - radius), x1 = pherCellX(x + radius);
    const int32_t y0 = pherCellY(y - radius), y1 = pherCellY(y + radius);
    for (int32_t cy = y0; cy <= y1; ++cy)
      for (int32_t cx = x0; cx <= x1; ++cx)
        for (const TMark& m : pheromones_[static_cast<size_t>(cy) * pherNx_ + cx]) f(m);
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
  std::vector<std::vector<TMark>> pheromones_;  // each cell in identity order

  double bodySize_ = 16;
  int32_t bodyNx_ = 1, bodyNy_ = 1;
  std::vector<std::vector<TSimObject*>> bodies_;  // everything that can collide
  std::unordered_map<const TSimObject*, int32_t> bodyCellOf_;
};
