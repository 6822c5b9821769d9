#include "sim/fast/BodyGrid.h"

#include <algorithm>
#include <cmath>

#include "sim/fast/Wide.h"
#include "sim/fast/WideKernels.h"
#include "sim/model/WorldList.h"
#include "sim/model/objMobile.h"

void TBodyGrid::Build(const TWorldList& world, const TRect& arena) {
  const double w = std::max<int32_t>(arena.Right, 1);
  const double h = std::max<int32_t>(arena.Bottom, 1);
  lanes_ = ChosenLanes();
  nextBody_ = 0;
  // Bodies move only in their own step, which reports it (Moved): while the same bodies
  // are in the world, their copies here are current and the objects are not read at all.
  // They are filed afresh each pass all the same: a filing kept from pass to pass would
  // stay valid, but the bodies that leave their cells gather in the late lists, which
  // every search then reads one by one (the headless run 8 % slower).
  if (!known_ || world.BodyChanges() != knownAt_) readBodies(world);
  // Two bodies collide only closer than twice one half-size plus the other's.
  // A search covers the cells of its bounds: cells at least twice the reach wide make
  // that at most two by two. In a sparse box they are wider, about two bodies each, so
  // that filing them each pass costs in proportion to the bodies, not to the box.
  // Touching bodies lie closer than 3 * maxSize; a filed position strays up to the
  // slack; a sixty-fourth of a pixel more covers the roundings of both tests.
  reach_ = 3.0 * maxSize_ + kBodySlack + 1.0 / 64;
  const size_t bodies = bodyId_.size();
  const double sparse = std::sqrt(2 * w * h / static_cast<double>(std::max<size_t>(bodies, 1)));
  cellSize_ = std::max({16.0, 2 * reach_, std::min(sparse, 256.0)});
  scale_ = 1 / cellSize_;
  nx_ = static_cast<int32_t>(std::ceil(w / cellSize_));
  ny_ = static_cast<int32_t>(std::ceil(h / cellSize_));
  const size_t cellCount = static_cast<size_t>(nx_) * ny_;
  if (late_.size() != cellCount) {
    late_.assign(cellCount, {});
    hasLate_.assign(cellCount, 0);
  } else {
    for (const int32_t c : lateCells_) {
      late_[static_cast<size_t>(c)].clear();
      hasLate_[static_cast<size_t>(c)] = 0;
    }
  }
  lateCells_.clear();
  outside_.clear();
  // A counting sort by cell: list order within each cell is identity order. Bodies beyond
  // the grid are not filed in it.
  start_.assign(cellCount + 1, 0);
  filedCell_.resize(bodies);
  for (size_t k = 0; k < bodies; ++k) {
    if (beyondGrid(bodyX_[k], bodyY_[k])) {
      filedCell_[k] = -1;
      continue;
    }
    const int32_t c = cellOf(bodyX_[k], bodyY_[k]);
    filedCell_[k] = c;
    ++start_[static_cast<size_t>(c) + 1];
  }
  for (size_t c = 0; c < cellCount; ++c) start_[c + 1] += start_[c];
  const size_t filed = start_[cellCount];
  slotX_.resize(filed);
  slotY_.resize(filed);
  slotSize_.resize(filed);
  slotId_.resize(filed);
  slotObj_.resize(filed);
  at_.resize(bodies);
  key_.resize(bodies);  // read only for bodies outside, which set it
  filedX_.resize(bodies);
  filedY_.resize(bodies);
  for (size_t k = 0; k < bodies; ++k) {
    const double x = bodyX_[k], y = bodyY_[k];
    filedX_[k] = x;
    filedY_[k] = y;
    const int32_t c = filedCell_[k];
    if (c < 0) {
      const uint64_t key = outsideKeyOf(x, y);
      outside_[key].push_back(bodyOf(k, -1));
      at_[k] = kOutsideBody;
      key_[k] = key;
      continue;
    }
    const uint32_t slot = start_[static_cast<size_t>(c)]++;
    slotX_[slot] = x;
    slotY_[slot] = y;
    slotSize_[slot] = bodySize_[k];
    slotId_[slot] = bodyId_[k];
    slotObj_[slot] = bodyObj_[k];
    at_[k] = slot;
  }
  // The fill moved each start to the next cell's: move them back.
  for (size_t c = cellCount; c > 0; --c) start_[c] = start_[c - 1];
  start_[0] = 0;
}

void TBodyGrid::readBodies(const TWorldList& world) {
  known_ = true;
  knownAt_ = world.BodyChanges();
  maxSize_ = 0;
  bodyId_.clear();
  bodyObj_.clear();
  bodySize_.clear();
  bodyX_.clear();
  bodyY_.clear();
  const size_t n = world.Count();
  for (size_t i = 0; i < n; ++i) {
    if (world.KindAt(i) == TObjKind::okPheromone) continue;  // most: only their kind is read
    TSimObject* o = world[i];
    bodyId_.push_back(world.IdAt(i));
    bodyObj_.push_back(o);
    bodySize_.push_back(o->FSize);
    bodyX_.push_back(o->FX);
    bodyY_.push_back(o->FY);
    maxSize_ = std::max(maxSize_, std::abs(o->FSize));
  }
}

size_t TBodyGrid::bodyIndexOf(const TSimObject* obj) {
  // Bodies step in list order, which is identity order: most often the next one.
  const TObjId id = obj->FId;
  size_t k = nextBody_;
  if (k >= bodyId_.size() || bodyId_[k] != id) {
    k = static_cast<size_t>(std::lower_bound(bodyId_.begin(), bodyId_.end(), id) - bodyId_.begin());
    if (k == bodyId_.size() || bodyId_[k] != id) return kNoBody;
  }
  nextBody_ = k + 1;
  return k;
}

void TBodyGrid::Moved(TSimObject* obj) {
  const size_t k = bodyIndexOf(obj);
  if (k == kNoBody) return;
  bodyX_[k] = obj->FX;
  bodyY_[k] = obj->FY;
  uint32_t& at = at_[k];
  TBody* body = nullptr;
  std::vector<TBody>* list = nullptr;  // the late or outside list that holds it
  const auto findIn = [obj](std::vector<TBody>& l) {
    return &*std::find_if(l.begin(), l.end(), [obj](const TBody& b) { return b.obj == obj; });
  };
  int32_t cell = -1;  // where it is kept
  if (at == kOutsideBody) {
    list = &outside_[key_[k]];
    body = findIn(*list);
  } else if ((at & kLateBody) == 0) {
    // Within the slack (a NaN position is not) it stays where it was filed.
    if (std::fabs(obj->FX - filedX_[k]) <= kBodySlack &&
        std::fabs(obj->FY - filedY_[k]) <= kBodySlack) {
      slotX_[at] = obj->FX;
      slotY_[at] = obj->FY;
      return;
    }
    cell = filedCell_[k];
  } else {
    list = &late_[at & ~kLateBody];
    body = findIn(*list);
    cell = body->cell;
  }
  const bool outside = beyondGrid(obj->FX, obj->FY);
  const uint64_t key = outside ? outsideKeyOf(obj->FX, obj->FY) : 0;
  // Still in the cell it is kept in, it is found there too.
  if (outside ? at == kOutsideBody && key == key_[k]
              : at != kOutsideBody && cellOf(obj->FX, obj->FY) == cell) {
    if (list == nullptr) {
      slotX_[at] = obj->FX;
      slotY_[at] = obj->FY;
    } else {
      body->x = obj->FX;
      body->y = obj->FY;
    }
    return;
  }
  const int32_t now = outside ? -1 : cellOf(obj->FX, obj->FY);
  const TBody moved = bodyOf(k, now);
  if (list == nullptr) {
    slotX_[at] = slotY_[at] = kGone;  // its slot stays, touching nothing
  } else {
    *body = list->back();
    list->pop_back();
  }
  if (outside) {
    outside_[key].push_back(moved);
    key_[k] = key;
    at = kOutsideBody;
    return;
  }
  auto& to = late_[static_cast<size_t>(now)];
  if (!hasLate_[static_cast<size_t>(now)]) {
    hasLate_[static_cast<size_t>(now)] = 1;
    lateCells_.push_back(now);
  }
  to.push_back(moved);
  at = kLateBody | static_cast<uint32_t>(now);
}

TSimObject* TBodyGrid::FirstCollider(const TMobileObject& self) const {
  const double x = self.FX, y = self.FY;
  const int32_t size = self.FSize;
  const TBodySearch q{x,
                      y,
                      size,
                      self.FId,
                      start_.data(),
                      slotX_.data(),
                      slotY_.data(),
                      slotSize_.data(),
                      slotId_.data(),
                      nx_,
                      cellX(x - reach_),
                      cellX(x + reach_),
                      cellY(y - reach_),
                      cellY(y + reach_)};
  // The first in list order is the one with the smallest identity, wherever it lies.
  // Identities are unique in the world, so a filed body is the searching one when its
  // identity is.
  static_assert(kNoSlot == UINT32_MAX, "the kernel's none");
  // The search's bounds in unclamped cells: far beyond the grid, none of its cells can
  // hold a body within reach, and the outside lists are what to search.
  const bool finite = std::isfinite(x) && std::isfinite(y);
  const int64_t rx0 = finite ? rawX(x - reach_) : 0, rx1 = finite ? rawX(x + reach_) : 0;
  const int64_t ry0 = finite ? rawY(y - reach_) : 0, ry1 = finite ? rawY(y + reach_) : 0;
  const bool reachesGrid = rx1 >= 0 && rx0 < nx_ && ry1 >= 0 && ry0 < ny_;
  const bool reachesOutside =
      finite && !outside_.empty() && (rx0 < 0 || rx1 >= nx_ || ry0 < 0 || ry1 >= ny_);
  // The filed bodies are searched by the kernel, in the body chosen for the pass.
  uint32_t firstSlot = kNoSlot;
  if (reachesGrid)
    firstSlot = WithKernels(lanes_, [&](const TWideKernels& k) { return k.FirstTouching(q); });
  // The found body by its slot's columns, which the search has just read.
  const TBody* first = nullptr;
  TSimObject* firstObj = firstSlot == kNoSlot ? nullptr : slotObj_[firstSlot];
  TObjId firstId = firstSlot == kNoSlot ? std::numeric_limits<TObjId>::max() : slotId_[firstSlot];
  if (!lateCells_.empty() && reachesGrid) {  // most passes: every body within its slack
    ForEachSearchedCell(q, [&](size_t c) {
      if (!hasLate_[c]) return;
      for (const TBody& b : late_[c]) {
        if (b.id < firstId && b.obj != &self &&
            TMobileObject::Touches(x, y, size, b.x, b.y, b.size)) {
          first = &b;
          firstId = b.id;
        }
      }
    });
  }
  if (reachesOutside) {
    for (int64_t cy = ry0; cy <= ry1; ++cy) {
      for (int64_t cx = rx0; cx <= rx1; ++cx) {
        if (cx >= 0 && cx < nx_ && cy >= 0 && cy < ny_) continue;  // searched above
        const auto found = outside_.find(outsideKey(cx, cy));
        if (found == outside_.end()) continue;
        for (const TBody& b : found->second) {
          if (b.id < firstId && b.obj != &self &&
              TMobileObject::Touches(x, y, size, b.x, b.y, b.size)) {
            first = &b;
            firstId = b.id;
          }
        }
      }
    }
  }
  return first ? first->obj : firstObj;
}
