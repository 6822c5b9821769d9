#include "sim/model/WorldList.h"

#include <algorithm>
#include <stdexcept>

#include "sim/model/LiteralSenses.h"
#include "sim/model/objMobile.h"
#include "sim/model/objPheromone.h"

TWorldList::TWorldList() : senses_(std::make_unique<TLiteralSenses>(*this)) {}

TWorldList::~TWorldList() = default;

void TWorldList::SetSenses(std::unique_ptr<TSenses> senses) {
  senses_ = std::move(senses);
}

void TWorldList::markAdded(TSimObject* p) {
  senses_->MarkAdded(*static_cast<TPheromone*>(p));
}

namespace {

/// The first of the n ascending identities at `first` that is not below id (n if none),
/// halving without a branch on the comparisons, whose outcomes no predictor can learn.
size_t lowerBound(const TObjId* first, size_t n, TObjId id) {
  if (n == 0) return 0;
  const TObjId* base = first;
  while (n > 1) {
    const size_t half = n / 2;
    base = base[half] < id ? base + half : base;
    n -= half;
  }
  return static_cast<size_t>(base - first) + (*base < id ? 1 : 0);
}

}  // namespace

ptrdiff_t TWorldList::IndexOf(TObjId id) const {
  if (id == 0) return -1;
  const size_t i = lowerBound(ids_.data(), ids_.size(), id);
  if (i == ids_.size() || ids_[i] != id) return -1;
  return static_cast<ptrdiff_t>(i);
}

void TWorldList::KeepPresent(std::vector<TObjId>& ids) const {
  if (!updatePresence()) {
    keepPresentBySearch(ids);
    return;
  }
  size_t out = 0;
  for (const TObjId id : ids) {
    if (id < presenceFrom_ || id > presenceTo_) continue;
    const TObjId bit = id - presenceFrom_;
    if ((presence_[static_cast<size_t>(bit / 64)] >> (bit % 64) & 1) != 0) ids[out++] = id;
  }
  ids.resize(out);
}

bool TWorldList::updatePresence() const {
  if (ids_.empty()) {
    presenceFrom_ = 1;
    presenceTo_ = 0;  // nothing is present
    return true;
  }
  // Old objects far behind the rest would make the map much larger than the list.
  const TObjId span = ids_.back() - ids_.front() + 1;
  if (span > 64 * ids_.size() + 65536) return false;
  size_t first = ids_.size();  // where the identities not yet in the map begin
  if (presenceAt_ != removals_) {
    presenceFrom_ = ids_.front();
    presence_.assign(static_cast<size_t>((span + 63) / 64), 0);
    presenceAt_ = removals_;
    first = 0;
  } else if (ids_.back() > presenceTo_) {
    // Only added since: the new identities are at the end of the list.
    while (first > 0 && ids_[first - 1] > presenceTo_) --first;
    presence_.resize(static_cast<size_t>((span + 63) / 64), 0);
  }
  for (size_t i = first; i < ids_.size(); ++i) {
    const TObjId bit = ids_[i] - presenceFrom_;
    presence_[static_cast<size_t>(bit / 64)] |= uint64_t{1} << (bit % 64);
  }
  presenceTo_ = ids_.back();
  return true;
}

void TWorldList::keepPresentBySearch(std::vector<TObjId>& ids) const {
  size_t from = 0;
  TObjId previous = 0;
  size_t out = 0;
  for (const TObjId id : ids) {
    if (id < previous) from = 0;  // out of order: search the whole list again
    previous = id;
    // Galloping from where the last one was found: the next mark of a trail is laid a
    // little later, so it lies a little further on in the list.
    const size_t n = ids_.size();
    size_t low = from, step = 1;
    while (from + step < n && ids_[from + step] < id) {
      low = from + step;
      step *= 2;
    }
    const size_t high = std::min(from + step + 1, n);
    from = low + lowerBound(ids_.data() + low, high - low, id);
    if (id != 0 && from != ids_.size() && ids_[from] == id) ids[out++] = id;
  }
  ids.resize(out);
}

TSimObject* TWorldList::Find(TObjId id) const {
  const ptrdiff_t i = IndexOf(id);
  return i < 0 ? nullptr : items_[static_cast<size_t>(i)].get();
}

void TWorldList::count(const TSimObject* obj, int delta) {
  if (obj->IsPheromone()) {
    pheromones_ += static_cast<size_t>(delta);
    return;
  }
  ++bodyChanges_;
  if (obj->IsMobile() && static_cast<const TMobileObject*>(obj)->FReleased)
    released_ += static_cast<size_t>(delta);
}

void TWorldList::RemoveIds(const std::vector<TObjId>& sortedIds) {
  if (sortedIds.empty()) return;
  // By the identities beside the list, without touching the objects that stay.
  size_t k = 0;
  removeAt([&](size_t i) {
    while (k < sortedIds.size() && sortedIds[k] < ids_[i]) ++k;
    return k < sortedIds.size() && sortedIds[k] == ids_[i];
  });
}

void TWorldList::Restore(std::vector<std::unique_ptr<TSimObject>> objects, TObjId lastId) {
  Clear();
  items_.reserve(objects.size());
  for (auto& obj : objects) {
    TSimObject* raw = obj.get();
    if ((!ids_.empty() && raw->FId <= ids_.back()) || raw->FId == 0 || raw->FId > lastId)
      throw std::invalid_argument("identities out of order");
    items_.push_back(std::move(obj));
    ids_.push_back(raw->FId);
    kinds_.push_back(raw->FKind);
    count(raw, +1);
    if (raw->IsPheromone()) markAdded(raw);
  }
  lastId_ = lastId;
}
