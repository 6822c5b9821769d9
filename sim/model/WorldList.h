#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "sim/model/Senses.h"
#include "sim/model/SimContext.h"
#include "sim/model/objSim.h"

class TPheromone;

/// The world: an ordered list that owns every object in the box. Objects are appended
/// at the end and removal keeps the order of the others; the order is the step order
/// and the drawing order.
///
/// Identities are handed out in increasing order on entry, so the list is always sorted
/// by identity and Find is a binary search.
///
/// It also holds what the world's objects share (its context) and what answers their
/// questions about their surroundings (its senses: the literal scans unless a faster
/// implementation is installed).
class TWorldList {
 public:
  TWorldList();
  ~TWorldList();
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
  /// Counts every entry and departure of an object that is not a mark (the bodies, which
  /// collide; most are mobile): while it stands still, they are the same, in the same
  /// order.
  uint64_t BodyChanges() const { return bodyChanges_; }

  /// Appends, taking ownership and giving the object its identity; returns the object.
  template <class T>
  T* Add(std::unique_ptr<T> obj) {
    T* raw = obj.get();
    raw->FId = ++lastId_;
    items_.push_back(std::move(obj));
    ids_.push_back(raw->FId);
    kinds_.push_back(raw->FKind);
    count(raw, +1);
    if (raw->IsPheromone()) markAdded(raw);
    return raw;
  }

  TSimContext& Context() { return context_; }
  const TSimContext& Context() const { return context_; }
  TSenses& Senses() const { return *senses_; }
  /// Installs what answers the objects' questions; the world tells it of every change
  /// from now on. Not during a step pass.
  void SetSenses(std::unique_ptr<TSenses> senses);
  /// A pheromone's expiry has moved.
  void PheromoneChanged(const TPheromone& p) { senses_->MarkReinforced(p); }

  /// The object with this identity while it is in the world, else null.
  TSimObject* Find(TObjId id) const;
  /// Index of the object with this identity, or -1.
  ptrdiff_t IndexOf(TObjId id) const;
  /// Drops from `ids` every identity whose object has left the world, keeping the order
  /// of the rest.
  void KeepPresent(std::vector<TObjId>& ids) const;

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
    senses_->Cleared();
    items_.clear();
    ids_.clear();
    kinds_.clear();
    pheromones_ = 0;
    released_ = 0;
    ++removals_;
    ++bodyChanges_;
  }

  /// The last identity this world handed out, for diagnostics and tests.
  TObjId LastIssuedId() const { return lastId_; }
  /// A saved world's objects in place of every object, in list order, each with its own
  /// identity (ascending, none above lastId), and lastId as the last identity issued.
  /// The senses hear of every mark as it enters.
  void Restore(std::vector<std::unique_ptr<TSimObject>> objects, TObjId lastId);

 private:
  /// Removes every object whose list index satisfies pred, in one stable pass.
  template <class Pred>
  void removeAt(Pred pred) {
    size_t out = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
      if (pred(i)) {
        if (kinds_[i] == TObjKind::okPheromone) senses_->MarkRemoved(ids_[i]);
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
  /// Tells the senses of a pheromone that entered.
  void markAdded(TSimObject* p);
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
  uint64_t bodyChanges_ = 0;
  TSimContext context_;
  std::unique_ptr<TSenses> senses_;
  TObjId lastId_ = 0;
};
