#include "sim/SpatialIndex.h"

#include <algorithm>
#include <cmath>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/Clock.h"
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

void TSpatialIndex::Build(const TWorldList& world, const TRect& arena) {
  settleCollected();  // before the ranks change
  const double w = std::max<int32_t>(arena.Right, 1);
  const double h = std::max<int32_t>(arena.Bottom, 1);
  pherNx_ = static_cast<int32_t>(std::ceil(w / kPherCell));
  pherNy_ = static_cast<int32_t>(std::ceil(h / kPherCell));
  const size_t cellCount = static_cast<size_t>(pherNx_) * pherNy_;
  resetCells(added_, cellCount);
  addedInRow_.assign(static_cast<size_t>(pherNy_), 0);
  // Marks never move, and their expiry changes only through a reinforcement, which
  // refreshes the copy here in or out of a pass. So a mark that was in the world at the
  // last pass is taken from that pass's copy, and only marks new since are read from
  // their objects: most of the world is not touched at all.
  previousMarks_.swap(marks_);
  previousLife_.swap(lifeMs_);
  previousOwners_.swap(ownerByRank_);
  previousIds_.swap(idByRank_);
  marks_.clear();
  lifeMs_.clear();
  ownerByRank_.clear();
  byRank_.clear();
  idByRank_.clear();
  slotOfRank_.clear();
  size_t previous = 0;

  // Two bodies collide only closer than twice one half-size plus the other's.
  int32_t maxSize = 0;
  const size_t n = world.Count();
  for (size_t i = 0; i < n; ++i)
    if (world.KindAt(i) != TObjKind::okPheromone)
      maxSize = std::max(maxSize, std::abs(world[i]->FSize));
  bodySize_ = std::max(16.0, 3.0 * maxSize + 1);
  bodyScale_ = 1 / bodySize_;
  bodyNx_ = static_cast<int32_t>(std::ceil(w / bodySize_));
  bodyNy_ = static_cast<int32_t>(std::ceil(h / bodySize_));
  resetCells(bodies_, static_cast<size_t>(bodyNx_) * bodyNy_);
  bodyCellOf_.assign(n, -1);

  // Marks by rank, each cell's count in cellStart_[c + 1] (slotOfRank_ holds the mark's
  // cell until its slot is known) ...
  cellStart_.assign(cellCount + 1, 0);
  for (size_t i = 0; i < n; ++i) {
    TSimObject* o = world[i];
    if (world.KindAt(i) == TObjKind::okPheromone) {
      const TObjId id = world.IdAt(i);
      while (previous < previousIds_.size() && previousIds_[previous] < id) ++previous;
      if (previous < previousIds_.size() && previousIds_[previous] == id) {
        appendMark(previousMarks_[previous], previousLife_[previous], previousOwners_[previous],
                   static_cast<TPheromone*>(o), id);
      } else {
        appendMark(static_cast<TPheromone*>(o));
      }
      slotOfRank_.back() = static_cast<uint32_t>(pherCellOf(marks_.back()));
      ++cellStart_[slotOfRank_.back() + 1];
    } else {
      const int32_t c = bodyCell(o->FX, o->FY);
      bodies_[static_cast<size_t>(c)].push_back(o);
      bodyCellOf_[i] = c;
    }
  }
  // ... then the slots, cell after cell, each cell in rank order.
  for (size_t c = 0; c < cellCount; ++c) cellStart_[c + 1] += cellStart_[c];
  const size_t slots = marks_.size();
  slotX_.resize(slots + 1);
  slotY_.resize(slots + 1);
  slotOwner_.resize(slots + 1);
  slotFlag_.resize(slots + 1);
  slotRank_.resize(slots + 1);
  fillAt_.assign(cellStart_.begin(), cellStart_.end() - 1);
  strengthNow_ = GetTickCount();
  for (uint32_t rank = 0; rank < slots; ++rank) {
    const uint32_t slot = fillAt_[slotOfRank_[rank]]++;
    TMark& m = marks_[rank];
    m.strength = StrengthAt(m, lifeMs_[rank], strengthNow_);
    slotX_[slot] = m.x;
    slotY_[slot] = m.y;
    slotOwner_[slot] = ownerByRank_[rank];
    setFlag(slot, m);
    slotRank_[slot] = rank;
    slotOfRank_[rank] = slot;
  }
  // The spare slot is never kept; its rank only needs to be a valid one.
  slotX_[slots] = slotY_[slots] = 0;
  slotOwner_[slots] = 0;
  slotFlag_[slots] = 0;
  slotRank_[slots] = 0;
}

void TSpatialIndex::appendMark(TPheromone* p) {
  const TMark m{p->FX, p->FY, p->FExpires,
                p->FCreated + static_cast<uint32_t>(p->FDuration) * 1000u, 0.0};
  const auto lifeMs = static_cast<double>(int64_t{p->FDuration} * 1000);
  appendMark(m, lifeMs, p->FOwner, p, p->FId);
}

void TSpatialIndex::appendMark(const TMark& copy, double lifeMs, TObjId owner, TPheromone* p,
                               TObjId id) {
  // Pheromones arrive in list order, so ranks (positions in marks_) follow it.
  marks_.push_back(copy);
  lifeMs_.push_back(lifeMs);
  ownerByRank_.push_back(owner);
  byRank_.push_back(p);
  idByRank_.push_back(id);
  slotOfRank_.push_back(kNoSlot);
  if (rankBits_.size() * 64 < marks_.size()) rankBits_.push_back(0);
}

void TSpatialIndex::AddPheromone(TSimObject* pheromone) {
  appendMark(static_cast<TPheromone*>(pheromone));
  marks_.back().strength = StrengthAt(marks_.back(), lifeMs_.back(), strengthNow_);
  added_[pherCellOf(marks_.back())].push_back(static_cast<uint32_t>(marks_.size() - 1));
  ++addedInRow_[static_cast<size_t>(pherCellY(marks_.back().y))];
}

void TSpatialIndex::Refresh(const TPheromone* pheromone) {
  const auto it = std::lower_bound(idByRank_.begin(), idByRank_.end(), pheromone->FId);
  if (it == idByRank_.end() || *it != pheromone->FId) return;
  const auto rank = static_cast<size_t>(it - idByRank_.begin());
  TMark& mark = marks_[rank];
  mark.expires = pheromone->FExpires;
  mark.strength = StrengthAt(mark, lifeMs_[rank], strengthNow_);
  if (slotOfRank_[rank] != kNoSlot) setFlag(slotOfRank_[rank], mark);
}

size_t TSpatialIndex::CollectMarksFor(const TMarkQuery& q,
                                      std::vector<TPheromone*>& objects) const {
  CollectMarks(q, collected_);
  objects.clear();
  collectedFor_ = &objects;
  collectedRead_ = false;
  return collected_.size();
}

const std::vector<uint32_t>* TSpatialIndex::CollectedFor(
    const std::vector<TPheromone*>& objects) const {
  if (collectedFor_ != &objects) return nullptr;
  collectedRead_ = true;
  return &collected_;
}

void TSpatialIndex::settleCollected() const {
  if (collectedFor_ && !collectedRead_) {
    collectedFor_->resize(collected_.size());
    for (size_t i = 0; i < collected_.size(); ++i) (*collectedFor_)[i] = byRank_[collected_[i]];
  }
  collectedFor_ = nullptr;
}

void TSpatialIndex::CollectMarks(const TMarkQuery& q, std::vector<uint32_t>& ranks,
                                 std::vector<TPheromone*>* pheromones) const {
  // The last collection's objects are settled first, so that they are never filled
  // after a newer collection for them.
  settleCollected();
  // Every cell of the square around the reach, row by row: each row's cells are
  // consecutive, and so are their slots. Trimming each row to its chord of the circle
  // tests fewer marks but costs a square root a row, and measured slower. The extra
  // pixel covers the rounding of the distance.
  const double radius = std::sqrt(q.r2) + 1;
  const int32_t y0 = pherCellY(q.y - radius), y1 = pherCellY(q.y + radius);
  const int32_t first = pherCellX(q.x - radius), last = pherCellX(q.x + radius);
  // Kept marks are flagged by rank and read back in rank order: a sort without
  // comparisons. The marks near an ant span most ranks, so every word is read back.
  uint64_t* bits = rankBits_.data();
  size_t count = 0;
  auto flag = [&](uint32_t r) {
    const uint64_t kept = Keeps(q, marks_[r], ownerByRank_[r]) ? 1 : 0;
    bits[r >> 6] |= kept << (r & 63);
    count += kept;
  };
#ifdef __SSE2__
  // Two slots at a time, by the same comparisons as Keeps: the squared distance is
  // formed by the same operations in the same order, and an unordered compare fails
  // as the scalar one does.
  const __m128d ax = _mm_set1_pd(q.x), ay = _mm_set1_pd(q.y), r2 = _mm_set1_pd(q.r2);
  const __m128i self = _mm_set1_epi64x(static_cast<long long>(q.self));
  const __m128i hide = _mm_set1_epi64x(q.hideOwn ? -1 : 0);
  const __m128i allowR = _mm_set1_epi64x(q.allowReinforced ? -1 : 0);
  const __m128i allowP = _mm_set1_epi64x(q.allowPlain ? -1 : 0);
#endif
  for (int32_t cy = y0; cy <= y1; ++cy) {
    const size_t rowCell = static_cast<size_t>(cy) * pherNx_;
    const uint32_t end = cellStart_[rowCell + last + 1];
    uint32_t i = cellStart_[rowCell + first];
#ifdef __SSE2__
    for (; i < end; i += 2) {
      const __m128d dx = _mm_sub_pd(_mm_loadu_pd(&slotX_[i]), ax);
      const __m128d dy = _mm_sub_pd(_mm_loadu_pd(&slotY_[i]), ay);
      const __m128d d2 = _mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy));
      const __m128i near = _mm_castpd_si128(_mm_cmple_pd(d2, r2));
      // 64-bit equality from two 32-bit halves (SSE2 has no 64-bit compare).
      const __m128i eq =
          _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&slotOwner_[i])), self);
      const __m128i own = _mm_and_si128(eq, _mm_shuffle_epi32(eq, _MM_SHUFFLE(2, 3, 0, 1)));
      const __m128i flag = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&slotFlag_[i]));
      const __m128i allowed =
          _mm_or_si128(_mm_and_si128(flag, allowR), _mm_andnot_si128(flag, allowP));
      const __m128i keep = _mm_and_si128(_mm_andnot_si128(_mm_and_si128(own, hide), allowed), near);
      auto kept = static_cast<uint32_t>(_mm_movemask_pd(_mm_castsi128_pd(keep)));
      kept &= 1u | static_cast<uint32_t>(i + 1 < end) << 1;  // is the second slot in the row?
      const uint32_t r0 = slotRank_[i], r1 = slotRank_[i + 1];
      bits[r0 >> 6] |= uint64_t{kept & 1} << (r0 & 63);
      bits[r1 >> 6] |= uint64_t{kept >> 1} << (r1 & 63);
      count += (kept & 1) + (kept >> 1);
    }
#else
    for (; i < end; ++i) flag(slotRank_[i]);
#endif
    if (addedInRow_[static_cast<size_t>(cy)] != 0) {
      for (int32_t cx = first; cx <= last; ++cx) {
        for (const uint32_t r : added_[rowCell + cx]) flag(r);
      }
    }
  }
  // Resized from its last use rather than from empty, so that only growth is zeroed.
  size_t at = 0;
  ranks.resize(count);
  uint32_t* out = ranks.data();
  auto readBack = [&](auto&& alsoPheromone) {
    for (size_t w = 0; at < count; ++w) {
      uint64_t b = bits[w];
      bits[w] = 0;
      while (b != 0) {
        const auto r = static_cast<uint32_t>((w << 6) + static_cast<size_t>(__builtin_ctzll(b)));
        alsoPheromone(at, r);
        out[at++] = r;
        b &= b - 1;
      }
    }
  };
  if (pheromones) {
    pheromones->resize(count);
    TPheromone** p = pheromones->data();
    TPheromone* const* byRank = byRank_.data();
    readBack([p, byRank](size_t k, uint32_t r) { p[k] = byRank[r]; });
  } else {
    readBack([](size_t, uint32_t) {});
  }
}

size_t TSpatialIndex::ReadMarks(const uint32_t* ranks, size_t n, double x, double y, uint32_t now,
                                bool onlyReinforced, double* dx, double* dy,
                                double* strength) const {
  size_t out = 0;
  if (now == strengthNow_) {
    for (size_t i = 0; i < n; ++i) {
      const TMark& mark = marks_[ranks[i]];
      if (onlyReinforced && !mark.IsReinforced()) continue;
      dx[out] = mark.x - x;
      dy[out] = mark.y - y;
      strength[out] = mark.strength;
      ++out;
    }
    return out;
  }
  // The clock has moved since the pass began.
  for (size_t i = 0; i < n; ++i) {
    const TMark& mark = marks_[ranks[i]];
    if (onlyReinforced && !mark.IsReinforced()) continue;
    dx[out] = mark.x - x;
    dy[out] = mark.y - y;
    strength[out] = StrengthAt(mark, lifeMs_[ranks[i]], now);
    ++out;
  }
  return out;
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
  const int32_t cx = bodyCellX(self.FX);
  const int32_t cy = bodyCellY(self.FY);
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
