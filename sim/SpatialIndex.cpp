#include "sim/SpatialIndex.h"

#include <algorithm>
#include <cmath>

#include "sim/WorldList.h"
#include "sim/objMobile.h"
#include "sim/objPheromone.h"

namespace {

/// Empties every cell but keeps its storage, so that a pass does not reallocate them.
template <class T>
void resetCells(std::vector<std::vector<T>>& cells, size_t count) {
  if (cells.size() != count) {
    cells.assign(count, {});
  } else {
    for (auto& c : cells) c.clear();
  }
}

}  // namespace

int32_t TSpatialIndex::cell(double v, double size, int32_t n) {
  if (!(v > 0)) return 0;  // negative, or NaN
  const double c = std::floor(v / size);
  return c >= n - 1 ? n - 1 : static_cast<int32_t>(c);
}

int32_t TSpatialIndex::bodyCell(double x, double y) const {
  return cell(y, bodySize_, bodyNy_) * bodyNx_ + cell(x, bodySize_, bodyNx_);
}

void TSpatialIndex::Build(const TWorldList& world, const TRect& arena) {
  const double w = std::max<int32_t>(arena.Right, 1);
  const double h = std::max<int32_t>(arena.Bottom, 1);
  pherNx_ = static_cast<int32_t>(std::ceil(w / kPherCell));
  pherNy_ = static_cast<int32_t>(std::ceil(h / kPherCell));
  resetCells(cells_, static_cast<size_t>(pherNx_) * pherNy_);
  marks_.clear();
  byRank_.clear();
  idByRank_.clear();
  rankBits_.clear();

  // Two bodies collide only closer than twice one half-size plus the other's.
  int32_t maxSize = 0;
  const size_t n = world.Count();
  for (size_t i = 0; i < n; ++i)
    if (!world[i]->IsPheromone()) maxSize = std::max(maxSize, std::abs(world[i]->FSize));
  bodySize_ = std::max(16.0, 3.0 * maxSize + 1);
  bodyNx_ = static_cast<int32_t>(std::ceil(w / bodySize_));
  bodyNy_ = static_cast<int32_t>(std::ceil(h / bodySize_));
  resetCells(bodies_, static_cast<size_t>(bodyNx_) * bodyNy_);
  bodyCellOf_.assign(n, -1);

  for (size_t i = 0; i < n; ++i) {
    TSimObject* o = world[i];
    if (o->IsPheromone()) {
      AddPheromone(o);
    } else {
      const int32_t c = bodyCell(o->FX, o->FY);
      bodies_[static_cast<size_t>(c)].push_back(o);
      bodyCellOf_[i] = c;
    }
  }
}

void TSpatialIndex::AddPheromone(TSimObject* pheromone) {
  auto* p = static_cast<TPheromone*>(pheromone);
  // Pheromones arrive in list order, so ranks follow it.
  const auto rank = static_cast<uint32_t>(marks_.size());
  const TMark mark{p->FX,
                   p->FY,
                   p->FOwner,
                   p->FExpires,
                   p->FCreated + static_cast<uint32_t>(p->FDuration) * 1000u,
                   static_cast<double>(int64_t{p->FDuration} * 1000),
                   rank};
  marks_.push_back(mark);
  byRank_.push_back(p);
  idByRank_.push_back(p->FId);
  if (rankBits_.size() * 64 < marks_.size()) rankBits_.push_back(0);
  cells_[static_cast<size_t>(pherCellY(p->FY)) * pherNx_ + pherCellX(p->FX)].push_back(mark);
}

void TSpatialIndex::Refresh(const TPheromone* pheromone) {
  const auto it = std::lower_bound(idByRank_.begin(), idByRank_.end(), pheromone->FId);
  if (it == idByRank_.end() || *it != pheromone->FId) return;
  TMark& mark = marks_[static_cast<size_t>(it - idByRank_.begin())];
  mark.expires = pheromone->FExpires;
  for (TMark& c : cells_[static_cast<size_t>(pherCellY(mark.y)) * pherNx_ + pherCellX(mark.x)])
    if (c.rank == mark.rank) c.expires = mark.expires;
}

void TSpatialIndex::Moved(size_t listIndex, TSimObject* obj) {
  if (listIndex >= bodyCellOf_.size() || bodyCellOf_[listIndex] < 0) return;
  int32_t& was = bodyCellOf_[listIndex];
  const int32_t now = bodyCell(obj->FX, obj->FY);
  if (now == was) return;
  auto& from = bodies_[static_cast<size_t>(was)];
  from.erase(std::find(from.begin(), from.end(), obj));
  // Cells stay in identity order, so a search can stop at a cell's first collider.
  auto& to = bodies_[static_cast<size_t>(now)];
  to.insert(
      std::upper_bound(to.begin(), to.end(), obj,
                       [](const TSimObject* a, const TSimObject* b) { return a->FId < b->FId; }),
      obj);
  was = now;
}

TSimObject* TSpatialIndex::FirstCollider(const TMobileObject& self) const {
  const int32_t cx = cell(self.FX, bodySize_, bodyNx_);
  const int32_t cy = cell(self.FY, bodySize_, bodyNy_);
  TSimObject* first = nullptr;
  for (int32_t y = std::max(cy - 1, 0); y <= std::min(cy + 1, bodyNy_ - 1); ++y) {
    for (int32_t x = std::max(cx - 1, 0); x <= std::min(cx + 1, bodyNx_ - 1); ++x) {
      for (TSimObject* o : bodies_[static_cast<size_t>(y) * bodyNx_ + x]) {
        if (first && o->FId > first->FId) break;  // the rest of the cell comes later in the list
        if (o != &self && self.CollidesWith(o)) {
          first = o;
          break;
        }
      }
    }
  }
  return first;
}
