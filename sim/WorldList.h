#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "sim/SpatialIndex.h"
#include "sim/objSim.h"

/// The world: an ordered list that owns every object in the box. Objects are appended
/// at the end and removal keeps the order of the others; the order is the step order
/// and the drawing order.
///
/// Identities are handed out in increasing order on entry, so the list is always sorted
/// by identity and Find is a binary search.
class TWorldList {
 public:
  TWorldList() = default;
  TWorldList(const TWorldList&) = delete;
  TWorldList& operator=(const TWorldList&) = delete;

  size_t Count() const { return items_.size(); }
  TSimObject* operator[](size_t i) const { return items_[i].get(); }
  /// The kind of the object at index i, read without touching the object: a pass over
  /// the list that wants one kind skips the others from one small array.
  TObjKind KindAt(size_t i) const { return kinds_[i]; }
  TObjId IdAt(size_t i) const { return ids_[i]; }

  /// Pheromones in the list, counted as they enter and leave.
  size_t PheromoneCount() const { return pheromones_; }
  /// Mobile objects released into the box ("Ants In"), counted as they enter and leave:
  /// an object's FReleased is read as it enters, so it must be set by then.
  size_t ReleasedCount() const { return released_; }

  /// Appends, taking ownership and giving the object its identity; returns the object.
  template <class T>
  T* Add(std::unique_ptr<T> obj) {
    T* raw = obj.get();
    raw->FId = ++lastId_;
    items_.push_back(std::move(obj));
    ids_.push_back(raw->FId);
    kinds_.push_back(raw->FKind);
    count(raw, +1);
    if (raw->IsPheromone()) index_.AddPheromone(raw);
    return raw;
  }

  /// Whether objects compute everything the literal way: whole-list scans and the full
  /// arc sine and exponential instead of thresholds and tables (the reference).
  bool Literal() const { return literal_; }
  void SetLiteral(bool literal) { literal_ = literal; }

  /// The spatial index while a step pass uses one, else null (then every lookup scans
  /// the list, as outside a pass).
  const TSpatialIndex* Index() const { return indexed_ ? &index_ : nullptr; }
  /// Builds the index for a step pass; nothing may leave the world until EndIndex.
  void BeginIndex(const TRect& arena) {
    index_.Build(*this, arena);
    indexed_ = true;
  }
  /// The mobile object at list index i has moved during the pass.
  void IndexMoved(size_t i) {
    if (indexed_) index_.Moved(i, items_[i].get());
  }
  void EndIndex() {
    if (indexed_) index_.EndPass();
    indexed_ = false;
  }
  /// A pheromone's expiry has moved; the index keeps a copy of it from pass to pass.
  void PheromoneChanged(const TPheromone* p) { index_.Refresh(p); }

  /// The object with this identity while it is in the world, else null.
  TSimObject* Find(TObjId id) const;
  bool Contains(TObjId id) const { return Find(id) != nullptr; }
  /// Index of the object with this identity, or -1.
  ptrdiff_t IndexOf(TObjId id) const;
  /// Drops from `ids` every identity whose object has left the world, keeping the order
  /// of the rest.
  void KeepPresent(std::vector<TObjId>& ids) const;

  /// Removes (and destroys) the object at index i.
  void RemoveAt(size_t i);
  /// Removes (and destroys) every object whose identity is in `sortedIds` (ascending),
  /// in one stable pass.
  void RemoveIds(const std::vector<TObjId>& sortedIds);
  /// Removes (and destroys) every object for which pred holds, in one stable pass.
  template <class Pred>
  void RemoveIf(Pred pred) {
    removeAt([&](size_t i) { return pred(items_[i].get()); });
  }
  /// Destroys every object.
  void Clear() {
    index_.Forget();
    items_.clear();
    ids_.clear();
    kinds_.clear();
    pheromones_ = 0;
    released_ = 0;
    ++removals_;
  }

  /// The next identity the process will hand out, for diagnostics and tests.
  static TObjId LastIssuedId() { return lastId_; }

 private:
  /// Removes every object whose list index satisfies pred, in one stable pass.
  template <class Pred>
  void removeAt(Pred pred) {
    size_t out = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
      if (pred(i)) {
        if (kinds_[i] == TObjKind::okPheromone) index_.Removed(ids_[i]);
        count(items_[i].get(), -1);
      } else {
        if (out != i) {
          items_[out] = std::move(items_[i]);
          ids_[out] = ids_[i];
          kinds_[out] = kinds_[i];
        }
        ++out;
      }
    }
    if (out != items_.size()) ++removals_;
    items_.resize(out);
    ids_.resize(out);
    kinds_.resize(out);
  }
  /// Adds `delta` to the counter the object belongs to, if any.
  void count(const TSimObject* obj, int delta);
  /// Brings the map of present identities up to date; false when the identities are too
  /// sparse for one.
  bool updatePresence() const;
  /// KeepPresent by searching the list, for a world whose identities are too sparse
  /// for the map.
  void keepPresentBySearch(std::vector<TObjId>& ids) const;

  std::vector<std::unique_ptr<TSimObject>> items_;
  std::vector<TObjId> ids_;      // items_' identities, so that a lookup reads one array
  std::vector<TObjKind> kinds_;  // items_' kinds, which never change after construction
  // Objects leave only by a removal, so a map of which identities are present holds
  // until the next one; objects added since are at the end of the list.
  uint64_t removals_ = 0;
  mutable std::vector<uint64_t> presence_;            // a bit per identity from presenceFrom_
  mutable TObjId presenceFrom_ = 1, presenceTo_ = 0;  // the identities the map covers
  mutable uint64_t presenceAt_ = UINT64_MAX;          // removals_ when the map was made
  size_t pheromones_ = 0;
  size_t released_ = 0;
  TSpatialIndex index_;
  bool indexed_ = false;
  bool literal_ = false;
  static TObjId lastId_;
};
