/*
 * Finds and removes objects by identity, relying on ids_ being ascending and parallel to items_,
 * so a position in one indexes the other.
 */
#include "sim/WorldList.h"

#include <algorithm>

TObjId TWorldList::lastId_ = 0;

ptrdiff_t TWorldList::IndexOf(TObjId id) const {
  if (id == 0) return -1;
  const auto it = std::lower_bound(ids_.begin(), ids_.end(), id);
  if (it == ids_.end() || *it != id) return -1;
  return it - ids_.begin();
}

void TWorldList::KeepPresent(std::vector<TObjId>& ids) const {
  auto from = ids_.begin();
  TObjId previous = 0;
  size_t out = 0;
  for (const TObjId id : ids) {
    if (id < previous) from = ids_.begin();  // out of order: search the whole list again
    previous = id;
    // Ascending input resumes at the last position: with ids_ {2, 5, 9}, input {5, 7, 9} keeps {5,
    // 9}.
    from = std::lower_bound(from, ids_.end(), id);
    if (id != 0 && from != ids_.end() && *from == id) ids[out++] = id;
  }
  ids.resize(out);
}

TSimObject* TWorldList::Find(TObjId id) const {
  const ptrdiff_t i = IndexOf(id);
  return i < 0 ? nullptr : items_[static_cast<size_t>(i)].get();
}

void TWorldList::RemoveAt(size_t i) {
  items_.erase(items_.begin() + static_cast<ptrdiff_t>(i));
  ids_.erase(ids_.begin() + static_cast<ptrdiff_t>(i));
}

void TWorldList::RemoveIds(const std::vector<TObjId>& sortedIds) {
  if (sortedIds.empty()) return;
  size_t k = 0;
  // The pass meets identities in ascending order, so k only moves forward; unsorted input could
  // leave listed objects in place.
  RemoveIf([&](const TSimObject* o) {
    while (k < sortedIds.size() && sortedIds[k] < o->FId) ++k;
    return k < sortedIds.size() && sortedIds[k] == o->FId;
  });
}
