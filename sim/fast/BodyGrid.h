#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

#include "platform/Rect.h"
#include "sim/fast/KernelTypes.h"
#include "sim/fast/Wide.h"
#include "sim/model/objSim.h"

class TMobileObject;
class TWorldList;

/// The world's colliding objects (every object but the marks) on a grid for a step pass,
/// so that a collision test looks only at the bodies near it. Filed at the start of the
/// pass; each body is re-filed after its step moved it. The answer is exactly the literal
/// scan's: the touching body of the smallest identity, by TMobileObject::Touches.
///
/// The grid keeps a copy of each body (identity, size, position) in list order from pass
/// to pass, so that filing them reads no object while the same bodies are in the world
/// (TWorldList::BodyChanges): a body moves only in its own step, which reports the move.
class TBodyGrid {
 public:
  /// Files every body of the world for a pass in this arena.
  void Build(const TWorldList& world, const TRect& arena);
  /// A body has moved (in its step).
  void Moved(TSimObject* obj);
  /// Drops the copies, so that the next pass takes every body afresh from the world: a
  /// step ended without telling where its body went.
  void Forget() { known_ = false; }
  /// The object with the smallest identity (the first in list order) that `self`
  /// collides with, or null.
  TSimObject* FirstCollider(const TMobileObject& self) const;
  /// How many bodies the last Build filed in the grid.
  size_t Filed() const { return slotX_.size(); }

 private:
  // Bodies by the same product, which keeps a body's neighbours within one cell: they
  // lie more than a pixel closer than the cell size.
  int32_t cellX(double x) const { return GridCellAt(x * scale_, nx_); }
  int32_t cellY(double y) const { return GridCellAt(y * scale_, ny_); }
  int32_t cellOf(double x, double y) const { return cellY(y) * nx_ + cellX(x); }
  // Beyond the grid the cells go on, unclamped (a release around IN puts rings of ants far
  // outside the box): whole cells from the origin, by the same product.
  static int64_t rawCellAt(double c) {
    return static_cast<int64_t>(std::floor(std::min(std::max(c, -kRawLimit), kRawLimit)));
  }
  int64_t rawX(double x) const { return rawCellAt(x * scale_); }
  int64_t rawY(double y) const { return rawCellAt(y * scale_); }
  /// Whether a body at (x, y) lies beyond the grid; a position that is not finite is
  /// clamped into it, as it always was.
  bool beyondGrid(double x, double y) const {
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    const int64_t cx = rawX(x), cy = rawY(y);
    return cx < 0 || cx >= nx_ || cy < 0 || cy >= ny_;
  }
  static uint64_t outsideKey(int64_t cx, int64_t cy) {
    return static_cast<uint64_t>(cx) * 0x9E3779B97F4A7C15u ^ static_cast<uint64_t>(cy);
  }
  uint64_t outsideKeyOf(double x, double y) const { return outsideKey(rawX(x), rawY(y)); }
  static constexpr uint32_t kNoSlot = UINT32_MAX;
  static constexpr double kGone = std::numeric_limits<double>::quiet_NaN();

  double cellSize_ = 16;
  double scale_ = 1.0 / 16;
  // How far a body may stray from where it was filed and stay in its slot: a little more
  // than an ant at the default speed moves in a frame, so that most moves only update
  // the slot's position. A search reaches that much further.
  static constexpr double kBodySlack = 1;
  double reach_ = 16;  // beyond any pair's collision distance, plus the slack
  int32_t nx_ = 1, ny_ = 1;
  /// A late or outside body as the collision test reads it: its current position, size,
  /// the cell it is kept in (-1 outside), identity and object.
  struct TBody {
    double x, y;
    int32_t size;
    int32_t cell;
    TObjId id;
    TSimObject* obj;
  };
  /// Takes every body's copy from the world, in list order.
  void readBodies(const TWorldList& world);
  /// The copy's place of a body, or kNoBody.
  size_t bodyIndexOf(const TSimObject* obj);
  TBody bodyOf(size_t k, int32_t cell) const {
    return {bodyX_[k], bodyY_[k], bodySize_[k], cell, bodyId_[k], bodyObj_[k]};
  }

  // Every body in list order (identity order): what the grid knows of it, the position
  // kept current by Moved. Read afresh only when the world's bodies change.
  bool known_ = false;
  uint64_t knownAt_ = 0;  // the world's BodyChanges() when read
  int32_t maxSize_ = 0;
  std::vector<TObjId> bodyId_;
  std::vector<TSimObject*> bodyObj_;
  std::vector<int32_t> bodySize_;
  std::vector<double> bodyX_, bodyY_;
  // By body: where it was filed at the start of the pass (position and cell, -1 beyond
  // the grid) and where it is now: its slot, kLateBody | its cell, or kOutsideBody.
  std::vector<double> filedX_, filedY_;
  std::vector<int32_t> filedCell_;
  std::vector<uint32_t> at_;
  std::vector<uint64_t> key_;  // by body: the outside list of a body outside
  size_t nextBody_ = 0;        // the body that most likely steps next
  // The bodies as filed at the start of the pass, cell after cell, each cell in identity
  // order: body slots of cell c are [start_[c], start_[c + 1]). The search reads
  // a few short stretches of the columns, eight slots at a time; a body that left its
  // slot has a NaN position there, which touches nothing.
  std::vector<double> slotX_, slotY_;
  std::vector<int32_t> slotSize_;
  std::vector<TObjId> slotId_;
  // The slot's object itself rather than its body's place: a found collider is then
  // one read away, not two.
  std::vector<TSimObject*> slotObj_;
  std::vector<uint32_t> start_;
  TLanes lanes_ = TLanes::Portable;  // the body the kernels run in this pass
  // Bodies that strayed beyond the slack into another cell during the pass, by the cell
  // they are in (any order), and the cells that have some.
  std::vector<std::vector<TBody>> late_;
  std::vector<uint8_t> hasLate_;  // by cell: whether late_ has some, read at a glance
  std::vector<int32_t> lateCells_;
  // Bodies beyond the grid, by their unclamped cell (a hash of it: two cells may share a
  // list, which only lengthens it), each list in any order. Clamped into the edge cells
  // instead, every body of a ring far outside would be searched by every other.
  std::unordered_map<uint64_t, std::vector<TBody>> outside_;
  static constexpr size_t kNoBody = SIZE_MAX;
  static constexpr uint32_t kLateBody = 0x80000000u;
  static constexpr uint32_t kOutsideBody = 0x40000000u;
  static constexpr double kRawLimit = 2147483648.0;
};
