#include "sim/fast/MarkIndex.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/Clock.h"
#include "sim/fast/Wide.h"
#include "sim/fast/WideKernels.h"
#include "sim/model/WorldList.h"
#include "sim/model/objPheromone.h"

namespace {

/// Whether v is a whole number that an int16_t holds.
bool isShort(double v) {
  return v >= INT16_MIN && v <= INT16_MAX && static_cast<double>(static_cast<int16_t>(v)) == v;
}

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

void TMarkIndex::Build(const TWorldList& world, const TRect& arena) {
  inPass_ = true;
  const double w = std::max<int32_t>(arena.Right, 1);
  const double h = std::max<int32_t>(arena.Bottom, 1);
  const auto nx = static_cast<int32_t>(std::ceil(w / kPherCell));
  const auto ny = static_cast<int32_t>(std::ceil(h / kPherCell));
  strengthNow_ = GetTickCount();
  plainWithinOne_ = true;
  reinforcedExp_ = 0;
  if (!marksKept_ || nx != pherNx_ || ny != pherNy_ || changes_ > changeLimit()) {
    pherNx_ = nx;
    pherNy_ = ny;
    buildMarks(world);
  } else {
    for (uint32_t rank = 0; rank < marks_.size(); ++rank) {
      strength_[rank] = StrengthAt(marks_[rank], lifeMs_[rank], strengthNow_);
      boundStrength(rank);
    }
    // Objects that left, or found more marks than their room, leave their old room
    // behind; when that is most of the store, all start over. A bound on the whole store
    // instead would start over every pass once the rooms in use exceed it, as they do
    // with a wide reach among many marks.
    if (nearSpent_ > nearUsed_ / 2 + 65536) newNearStore();
  }
}

void TMarkIndex::buildMarks(const TWorldList& world) {
  const size_t cellCount = static_cast<size_t>(pherNx_) * pherNy_;
  resetCells(added_, cellCount);
  addedInRow_.assign(static_cast<size_t>(pherNy_), 0);
  // Marks never move, and their expiry changes only through a reinforcement, which
  // refreshes the copy here in or out of a pass. So a mark that was in the world at the
  // last build is taken from its copy, and only marks new since are read from their
  // objects: most of the world is not touched at all.
  previousMarks_.swap(marks_);
  previousLife_.swap(lifeMs_);
  previousOwners_.swap(ownerByRank_);
  previousIds_.swap(idByRank_);
  marks_.clear();
  liveMarks_ = 0;
  liveReinforced_ = 0;
  strength_.clear();
  state_.clear();
  lifeMs_.clear();
  ownerByRank_.clear();
  wordByRank_.clear();
  byRank_.clear();
  idByRank_.clear();
  slotOfRank_.clear();
  size_t previous = 0;

  // Marks by rank, each cell's count in cellStart_[c + 1] (slotOfRank_ holds the mark's
  // cell until its slot is known) ...
  cellStart_.assign(cellCount + 1, 0);
  const size_t n = world.Count();
  for (size_t i = 0; i < n; ++i) {
    if (world.KindAt(i) != TObjKind::okPheromone) continue;
    auto* p = static_cast<TPheromone*>(world[i]);
    const TObjId id = world.IdAt(i);
    while (previous < previousIds_.size() && previousIds_[previous] < id) ++previous;
    if (previous < previousIds_.size() && previousIds_[previous] == id) {
      appendMark(previousMarks_[previous], previousLife_[previous], previousOwners_[previous], p,
                 id);
    } else {
      appendMark(p);
    }
    slotOfRank_.back() = static_cast<uint32_t>(pherCellOf(marks_.back()));
    ++cellStart_[slotOfRank_.back() + 1];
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
  for (uint32_t rank = 0; rank < slots; ++rank) {
    const uint32_t slot = fillAt_[slotOfRank_[rank]]++;
    TMark& m = marks_[rank];
    strength_[rank] = StrengthAt(m, lifeMs_[rank], strengthNow_);
    boundStrength(rank);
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
  marksKept_ = true;
  changes_ = 0;
  newNearStore();  // the ranks have changed
}

void TMarkIndex::CompactNear(std::vector<TNearMarks>& nears) {
  // A new epoch: near marks the caller does not hold (there should be none) no longer
  // name a room, and are found afresh.
  thread_local std::vector<TNearMarks*> rooms;
  rooms.clear();
  for (TNearMarks& n : nears) {
    if (n.epoch == nearEpoch_) rooms.push_back(&n);
  }
  std::sort(rooms.begin(), rooms.end(), [](const TNearMarks* a, const TNearMarks* b) {
    return a->page != b->page ? a->page < b->page : a->at < b->at;
  });
  ++nearEpoch_;
  // The rooms are placed again in their order by the rule that placed them (each in the
  // page in use if it fits, else in the next), so none lands after where it was: each
  // moves down its page or to an earlier one, over spent rooms only.
  size_t page = 0;
  uint32_t used = 0;
  nearUsed_ = 0;
  for (TNearMarks* n : rooms) {
    while (nearPages_[page].size - used < n->capacity) {
      nearPages_[page++].used = used;
      used = 0;
    }
    TNearEntry* to = nearPages_[page].entries.get() + used;
    const TNearEntry* from = entriesOf(*n);
    if (n->count != kNotHeld && to != from) std::memmove(to, from, n->count * sizeof(TNearEntry));
    n->page = static_cast<uint32_t>(page);
    n->at = used;
    n->epoch = nearEpoch_;
    used += n->capacity;
    nearUsed_ += n->capacity;
  }
  if (!nearPages_.empty()) {
    nearPages_[page].used = used;
    nearPages_.resize(page + 1);  // the pages after the rooms are given back
  }
  nearPage_ = page;
  nearSpent_ = 0;
}

void TMarkIndex::placeNear(TNearMarks& near, uint32_t capacity) const {
  for (;;) {
    if (nearPage_ == nearPages_.size()) {
      const uint32_t size = std::max(kNearPageEntries, capacity);
      nearPages_.push_back({std::unique_ptr<TNearEntry[]>(new TNearEntry[size]), size, 0});
    }
    TNearPage& p = nearPages_[nearPage_];
    if (p.size - p.used >= capacity) {
      near.page = static_cast<uint32_t>(nearPage_);
      near.at = p.used;
      p.used += capacity;
      break;
    }
    if (p.used == 0) {
      // An empty page too small for the room: one that holds it instead.
      p.entries.reset(new TNearEntry[capacity]);
      p.size = capacity;
      continue;
    }
    ++nearPage_;
  }
  near.capacity = capacity;
  nearUsed_ += capacity;
}

void TMarkIndex::appendMark(TPheromone* p) {
  const TMark m{p->FX, p->FY, p->FExpires,
                p->FCreated + static_cast<uint32_t>(p->FDuration) * 1000u};
  const auto lifeMs = static_cast<double>(int64_t{p->FDuration} * 1000);
  appendMark(m, lifeMs, p->FOwner, p, p->FId);
}

void TMarkIndex::appendMark(const TMark& copy, double lifeMs, TObjId owner, TPheromone* p,
                            TObjId id) {
  // Pheromones arrive in list order, so ranks (positions in marks_) follow it.
  marks_.push_back(copy);
  ++liveMarks_;
  strength_.push_back(0.0);  // set once the clock reading is known
  // Eight spare bytes beyond the last rank: the wide near tests read eight at a time.
  if (state_.size() < marks_.size() + 8) state_.resize(marks_.size() + 8, 0);
  state_[marks_.size() - 1] = copy.IsReinforced() ? kReinforced : 0;
  if (copy.IsReinforced()) ++liveReinforced_;
  lifeMs_.push_back(lifeMs);
  ownerByRank_.push_back(owner);
  const auto rank = static_cast<uint32_t>(marks_.size() - 1);
  if (isShort(copy.x) && isShort(copy.y) && rank <= kRankBits) {
    using namespace NearEntry;
    wordByRank_.push_back(uint64_t{static_cast<uint16_t>(static_cast<int16_t>(copy.x))} << kXBit |
                          uint64_t{static_cast<uint16_t>(static_cast<int16_t>(copy.y))} << kYBit |
                          uint64_t{rank} << kRankBit | uint64_t{state_[rank]} << kStateBit);
  } else {
    wordByRank_.push_back(kUnholdable);
  }
  byRank_.push_back(p);
  idByRank_.push_back(id);
  slotOfRank_.push_back(kNoSlot);
  if (rankBits_.size() * 64 < marks_.size()) rankBits_.push_back(0);
}

void TMarkIndex::AddPheromone(TSimObject* pheromone) {
  if (!marksKept_) return;
  // Outside a pass the marks are kept only while few have changed; a pass takes every
  // mark, as the build before it has seen to.
  if (!inPass_ && changes_ > changeLimit()) {
    Forget();
    return;
  }
  ++changes_;
  appendMark(static_cast<TPheromone*>(pheromone));
  strength_.back() = StrengthAt(marks_.back(), lifeMs_.back(), strengthNow_);
  boundStrength(static_cast<uint32_t>(marks_.size() - 1));
  added_[pherCellOf(marks_.back())].push_back(static_cast<uint32_t>(marks_.size() - 1));
  ++addedInRow_[static_cast<size_t>(pherCellY(marks_.back().y))];
}

void TMarkIndex::Removed(TObjId id) {
  if (!marksKept_) return;
  if (++changes_ > changeLimit()) {
    Forget();  // many at once: the next build starts afresh
    return;
  }
  const auto it = std::lower_bound(idByRank_.begin(), idByRank_.end(), id);
  if (it == idByRank_.end() || *it != id) return;
  const auto rank = static_cast<uint32_t>(it - idByRank_.begin());
  TMark& mark = marks_[rank];
  const uint32_t slot = slotOfRank_[rank];
  if (slot != kNoSlot) {
    slotX_[slot] = slotY_[slot] = kGone;
  } else {
    auto& cell = added_[pherCellOf(mark)];
    cell.erase(std::find(cell.begin(), cell.end(), rank));
    --addedInRow_[static_cast<size_t>(pherCellY(mark.y))];
  }
  if ((state_[rank] & kGoneMark) == 0) {
    --liveMarks_;
    if ((state_[rank] & kReinforced) != 0) --liveReinforced_;
  }
  state_[rank] |= kGoneMark;
  stateChanged(rank);  // while its position is known
  // No distance to a NaN passes the test, so the mark is never kept again; its rank
  // stays, which keeps the others' order.
  mark.x = mark.y = kGone;
  byRank_[rank] = nullptr;
}

void TMarkIndex::Refresh(const TPheromone* pheromone) {
  const auto it = std::lower_bound(idByRank_.begin(), idByRank_.end(), pheromone->FId);
  if (it == idByRank_.end() || *it != pheromone->FId) return;
  const auto rank = static_cast<size_t>(it - idByRank_.begin());
  TMark& mark = marks_[rank];
  mark.expires = pheromone->FExpires;
  const auto state =
      static_cast<uint8_t>((state_[rank] & ~kReinforced) | (mark.IsReinforced() ? kReinforced : 0));
  if (state != state_[rank]) {
    if ((state_[rank] & kGoneMark) == 0) {
      if ((state & kReinforced) != 0) {
        ++liveReinforced_;
        reinforcements_.push_back({mark.x, mark.y, static_cast<uint32_t>(rank)});
      } else {
        --liveReinforced_;
      }
    }
    state_[rank] = state;
    stateChanged(static_cast<uint32_t>(rank));
  }
  strength_[rank] = StrengthAt(mark, lifeMs_[rank], strengthNow_);
  boundStrength(static_cast<uint32_t>(rank));
  if (slotOfRank_[rank] != kNoSlot) setFlag(slotOfRank_[rank], mark);
}

bool TMarkIndex::CollectSpent(uint32_t now, std::vector<TObjId>& spent) const {
  // While they are kept, the copies hold every mark in the world by rank, which is list
  // order, with its expiry as reinforcements moved it: the objects need not be visited.
  if (!marksKept_) return false;
  for (uint32_t rank = 0; rank < marks_.size(); ++rank) {
    if ((state_[rank] & kGoneMark) != 0) continue;
    if (!(StrengthAt(marks_[rank], lifeMs_[rank], now) > 0)) spent.push_back(idByRank_[rank]);
  }
  return true;
}

TMarkIndex::TCollected TMarkIndex::CollectMarks(const TMarkQuery& q, std::vector<uint32_t>& ranks,
                                                std::vector<TPheromone*>* pheromones,
                                                TNearMarks* near) const {
  TCollected made;
  made.ranks = &ranks;
  made.collection = ++collections_;  // what an earlier one made is overwritten now
  if (KeepsNone(q.allowPlain)) {
    ranks.clear();
    if (pheromones) pheromones->clear();
    return made;
  }
  if (!near || !collectNear(q, ranks, *near, made)) collectFromCells(q, ranks);
  if (pheromones) {
    pheromones->clear();
    pheromones->reserve(ranks.size());
    for (const uint32_t r : ranks) pheromones->push_back(byRank_[r]);
  }
  return made;
}

bool TMarkIndex::collectNear(const TMarkQuery& q, std::vector<uint32_t>& ranks, TNearMarks& near,
                             TCollected& made) const {
  const double mx = q.x - near.x;
  const double my = q.y - near.y;
  const bool holdsPlain = near.reinforcementsSeen == TNearMarks::kHoldsPlain;
  const bool serves = near.epoch == nearEpoch_ && near.self == q.self && q.r2 <= near.r2 &&
                      mx * mx + my * my <= kNearMargin * kNearMargin &&
                      (holdsPlain || !q.allowPlain);
  if (!serves || (marks_.size() - near.rankEnd > kNearLate && !takeLate(near)) ||
      (!holdsPlain && near.reinforcementsSeen != reinforcements_.size() && !takeReinforced(near)))
    renewNear(q, near);
  if (near.count == kNotHeld) return false;
  // Keeps's tests on the entries, in the same order of ranks, then on the marks that
  // entered since. Eight spare places for the kernel, which writes eight at a time.
  const size_t room = near.count + (marks_.size() - near.rankEnd) + 8;
  ranks.resize(room);
  if (offsetsDx_.size() < room) {
    offsetsDx_.resize(room + room / 2);
    offsetsDy_.resize(room + room / 2);
  }
  double* outDx = offsetsDx_.data();
  double* outDy = offsetsDy_.data();
  uint32_t* out = ranks.data();
  // Which states are allowed: a reinforced or a plain mark, never one that has left.
  const uint32_t allowed = (q.allowPlain ? 1u : 0u) | (q.allowReinforced ? 2u : 0u);
  const TNearEntry* entry = entriesOf(near);
  {
    // The next objects' near marks most likely follow these in the store: the lines
    // after them, about the next two objects' worth, are fetched while these are tested
    // (measured 4 % faster steps than one object's worth, and no slower than four).
    const TNearPage& page = nearPages_[near.page];
    const auto* ahead = reinterpret_cast<const char*>(entry + near.capacity);
    const auto* end = reinterpret_cast<const char*>(page.entries.get() + page.used);
    for (ptrdiff_t at = 0; at < std::min<ptrdiff_t>(1024, end - ahead); at += 64)
      __builtin_prefetch(ahead + at);
  }
  // The near tests are the kernel's (branch-free: whether a mark is kept changes at
  // random from one to the next), in the body ChosenLanes() names.
  // Each entry as the near kernel reads it: its mark's word, and whether the object laid
  // it. (Read by rank in the kernel instead, eight at a time, it was no faster.)
  thread_local std::vector<uint64_t> tested;
  if (tested.size() < near.count) tested.resize(near.count + near.count / 2);
  const uint64_t* words = wordByRank_.data();
  for (uint32_t k = 0; k < near.count; ++k)
    tested[k] = words[entry[k] & kRankBits] | uint64_t{entry[k] & kOwnMark} << 32;
  uint32_t reinforced = 0;
  const TNearTest test{q.x, q.y, q.r2, allowed, q.hideOwn};
  size_t count =
      ChosenKernels().KeepNear(test, tested.data(), near.count, out, outDx, outDy, reinforced);
  for (auto r = near.rankEnd; r < marks_.size(); ++r) {
    if (Keeps(q, marks_[r], ownerByRank_[r])) {
      outDx[count] = marks_[r].x - q.x;
      outDy[count] = marks_[r].y - q.y;
      out[count++] = r;
      reinforced += marks_[r].IsReinforced() ? 1 : 0;
    }
  }
  ranks.resize(count);
  made.dx = outDx;
  made.dy = outDy;
  made.x = q.x;
  made.y = q.y;
  made.r2 = q.r2;
  made.reinforced = reinforced;
  return true;
}

bool TMarkIndex::takeReinforced(TNearMarks& near) const {
  // Each reinforcement since, of a mark within the margin beyond the reach that was
  // filed before the entries' end, is put among them in rank order; one that entered
  // later is tested as a late mark. A mark taken in as a late one after its
  // reinforcement is there already.
  if (near.count == kNotHeld) return false;
  const double reach2 = nearReach2(near.r2);
  TNearEntry* first = entriesOf(near);
  for (size_t i = near.reinforcementsSeen; i < reinforcements_.size(); ++i) {
    const TReinforcement& c = reinforcements_[i];
    if (c.rank >= near.rankEnd) continue;
    const double dx = c.x - near.x;
    const double dy = c.y - near.y;
    if (!(reach2 >= dx * dx + dy * dy)) continue;
    TNearEntry* last = first + near.count;
    TNearEntry* at = std::lower_bound(first, last, c.rank,
                                      [](TNearEntry e, uint32_t r) { return (e & kRankBits) < r; });
    if (at != last && (*at & kRankBits) == c.rank) continue;
    if (near.count == near.capacity || !holdable(c.rank)) return false;
    std::memmove(at + 1, at, static_cast<size_t>(last - at) * sizeof(TNearEntry));
    *at = nearEntry(c.rank, near.self);
    ++near.count;
  }
  near.reinforcementsSeen = static_cast<uint32_t>(reinforcements_.size());
  return true;
}

bool TMarkIndex::takeLate(TNearMarks& near) const {
  // The marks that entered since lie after every entry in list order, so those within
  // the margin beyond the reach join the end of the entries, as a renewal would file them.
  if (near.count == kNotHeld) return false;
  const bool holdsPlain = near.reinforcementsSeen == TNearMarks::kHoldsPlain;
  const TMarkQuery around{near.x, near.y, nearReach2(near.r2), near.self, false, holdsPlain, true};
  TNearEntry* entry = entriesOf(near);
  uint32_t count = near.count;
  auto take = [&](uint32_t r) {
    if (count == near.capacity || !holdable(r)) return false;
    entry[count++] = nearEntry(r, near.self);
    return true;
  };
  if (marks_.size() - near.rankEnd <= kLateByCells) {
    for (auto r = near.rankEnd; r < marks_.size(); ++r) {
      if (Keeps(around, marks_[r], ownerByRank_[r]) && !take(r)) return false;
    }
  } else {
    // Many have entered, most of them far away in a large world: only the cells around
    // hold the ones wanted. Every mark that entered since this store began is listed by
    // rank in its cell's added_ (a build starts a new store), and one that left since is
    // not, which changes nothing kept: the near tests never keep a mark that left.
    thread_local std::vector<uint32_t> found;
    found.clear();
    const double radius = std::sqrt(around.r2) + 1;
    const int32_t y0 = pherCellY(near.y - radius), y1 = pherCellY(near.y + radius);
    const int32_t x0 = pherCellX(near.x - radius), x1 = pherCellX(near.x + radius);
    for (int32_t cy = y0; cy <= y1; ++cy) {
      if (addedInRow_[static_cast<size_t>(cy)] == 0) continue;
      const size_t rowCell = static_cast<size_t>(cy) * pherNx_;
      for (int32_t cx = x0; cx <= x1; ++cx) {
        const std::vector<uint32_t>& cell = added_[rowCell + cx];
        for (auto it = std::lower_bound(cell.begin(), cell.end(), near.rankEnd); it != cell.end();
             ++it) {
          if (Keeps(around, marks_[*it], ownerByRank_[*it])) found.push_back(*it);
        }
      }
    }
    std::sort(found.begin(), found.end());  // the entries lie in rank order
    for (const uint32_t r : found) {
      if (!take(r)) return false;
    }
  }
  near.count = count;
  near.rankEnd = static_cast<uint32_t>(marks_.size());
  return true;
}

void TMarkIndex::renewNear(const TMarkQuery& q, TNearMarks& near) const {
  // Every mark within the margin beyond the reach, whatever its owner, and of either
  // kind unless q allows no plain mark: any mark within the reach of a point within the
  // margin is among them. A searching ant allows none, and most marks are plain.
  thread_local std::vector<uint32_t> found;
  collectFromCells({q.x, q.y, nearReach2(q.r2), q.self, false, q.allowPlain, true}, found);
  near.reinforcementsSeen =
      q.allowPlain ? TNearMarks::kHoldsPlain : static_cast<uint32_t>(reinforcements_.size());
  near.x = q.x;
  near.y = q.y;
  near.r2 = q.r2;
  near.self = q.self;
  near.rankEnd = static_cast<uint32_t>(marks_.size());
  const auto count = static_cast<uint32_t>(found.size());
  if (near.epoch != nearEpoch_ || count > near.capacity) {
    // Room at the end of the store, with some to spare for a renewal that finds more.
    NearDropped(near);
    near.epoch = nearEpoch_;
    placeNear(near, count + count / 8 + 4);
  }
  TNearEntry* entry = entriesOf(near);
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t r = found[k];
    if (!holdable(r)) {
      near.count = kNotHeld;
      return;
    }
    entry[k] = nearEntry(r, q.self);
  }
  near.count = count;
}

void TMarkIndex::collectFromCells(const TMarkQuery& q, std::vector<uint32_t>& ranks) const {
  // Every cell of the square around the reach, row by row: each row's cells are
  // consecutive, and so are their slots. Trimming each row to its chord of the circle
  // tests fewer marks but costs a square root a row, and measured slower. The extra
  // pixel covers the rounding of the distance.
  const double radius = std::sqrt(q.r2) + 1;
  const int32_t y0 = pherCellY(q.y - radius), y1 = pherCellY(q.y + radius);
  const int32_t first = pherCellX(q.x - radius), last = pherCellX(q.x + radius);
  // Kept marks are listed as found and flagged by rank. Read back in rank order, the
  // flags are a sort without comparisons, but one that reads a word per 64 marks of the
  // span the kept ones cover; near an ant in a large world that span is most of the
  // world, and a sort of the list is then far shorter (readback() picks).
  size_t room = 2;  // the SSE2 loop may write one past a row's last slot
  for (int32_t cy = y0; cy <= y1; ++cy) {
    const size_t rowCell = static_cast<size_t>(cy) * pherNx_;
    room += cellStart_[rowCell + last + 1] - cellStart_[rowCell + first];
    if (addedInRow_[static_cast<size_t>(cy)] != 0) {
      for (int32_t cx = first; cx <= last; ++cx) room += added_[rowCell + cx].size();
    }
  }
  if (ranks.size() < room) ranks.resize(room);
  uint32_t* list = ranks.data();
  uint64_t* bits = rankBits_.data();
  size_t count = 0;
  auto flag = [&](uint32_t r) {
    const uint64_t kept = Keeps(q, marks_[r], ownerByRank_[r]) ? 1 : 0;
    bits[r >> 6] |= kept << (r & 63);
    list[count] = r;
    count += kept;
  };
#ifdef __SSE2__
  // Two slots at a time, by the same comparisons as Keeps (so TAnt::SensesMark): the
  // squared distance is formed by the same operations in the same order, and an
  // unordered compare fails as the scalar one does. SSE2 is every x86-64's, so this
  // stays outside the kernels' vocabulary; MarkIndexTest.QueriesMatchAScanOfEveryMark
  // checks it against Keeps.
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
      list[count] = r0;
      count += kept & 1;
      list[count] = r1;
      count += kept >> 1;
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
  readback(ranks, count);
}

void TMarkIndex::readback(std::vector<uint32_t>& ranks, size_t count) const {
  // `ranks` holds the `count` kept ranks as found, each also flagged in rankBits_; both
  // ways give them in rank order and leave every flag clear.
  uint32_t* out = ranks.data();
  uint64_t* bits = rankBits_.data();
  uint32_t low = UINT32_MAX, high = 0;
  for (size_t i = 0; i < count; ++i) {
    low = std::min(low, out[i]);
    high = std::max(high, out[i]);
  }
  const size_t words = count ? (high >> 6) - (low >> 6) + 1 : 0;
  // A sort costs about log2(count) steps a rank, the flags one word of the span each;
  // past 8 words a rank the sort is the shorter (the factor is not tuned finer).
  if (words > 8 * count) {
    std::sort(out, out + count);
    for (size_t i = 0; i < count; ++i) bits[out[i] >> 6] = 0;
  } else {
    size_t at = 0;
    for (size_t w = low >> 6; at < count; ++w) {
      uint64_t b = bits[w];
      bits[w] = 0;
      while (b != 0) {
        out[at++] = static_cast<uint32_t>((w << 6) + static_cast<size_t>(__builtin_ctzll(b)));
        b &= b - 1;
      }
    }
  }
  ranks.resize(count);
}

TReadOffsets TMarkIndex::ReadCollected(const TCollected& collected, double x, double y,
                                       uint32_t now, bool onlyReinforced, double* dx, double* dy,
                                       double* strength) const {
  const std::vector<uint32_t>& ranks = *collected.ranks;
  const size_t n = ranks.size();
  if (!collected.dx || collected.collection != collections_ ||
      !(x == collected.x && y == collected.y) || now != strengthNow_) {
    const size_t read = ReadMarks(ranks.data(), n, x, y, now, onlyReinforced, dx, dy, strength);
    return {dx, dy, read, strength, nullptr};
  }
  // Every mark was kept within the reach, so |dx| + |dy| is at most sqrt(2) times it,
  // which 1.5 times its rounded square root exceeds; the tiny term covers squares that
  // underflowed. Plain marks' strengths then weigh at most 1.
  const double largest = 1.5 * std::sqrt(collected.r2) + 0x1p-500;
  const int32_t strongExp = plainWithinOne_ ? reinforcedExp_ : TReadOffsets::kNoBound;
  // The follow reads the offsets where the tests left them and the strengths where the
  // pass keeps them: a copy would be a pass of its own over every mark.
  if (!onlyReinforced) {
    return {collected.dx, collected.dy,         n,        strength_.data(), ranks.data(),
            largest,      collected.reinforced, strongExp};
  }
  size_t out = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t r = ranks[i];
    if ((state_[r] & kReinforced) == 0) continue;
    dx[out] = collected.dx[i];
    dy[out] = collected.dy[i];
    strength[out] = strength_[r];
    ++out;
  }
  return {dx, dy, out, strength, nullptr, largest, collected.reinforced, strongExp};
}

size_t TMarkIndex::ReadMarks(const uint32_t* ranks, size_t n, double x, double y, uint32_t now,
                             bool onlyReinforced, double* dx, double* dy, double* strength) const {
  size_t out = 0;
  if (now == strengthNow_) {
    for (size_t i = 0; i < n; ++i) {
      const TMark& mark = marks_[ranks[i]];
      if (onlyReinforced && !mark.IsReinforced()) continue;
      dx[out] = mark.x - x;
      dy[out] = mark.y - y;
      strength[out] = strength_[ranks[i]];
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
