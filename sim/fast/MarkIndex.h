#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "platform/Rect.h"
#include "sim/fast/KernelTypes.h"
#include "sim/model/objPheromone.h"
#include "sim/model/objSim.h"

class TPheromone;
class TWorldList;

/// The marks of the world on a grid for the step passes, so that a sensing ant tests only
/// the marks near it instead of the whole list. Every answer is exactly the literal
/// scan's: candidates are filtered with the same tests, and order (the world list's
/// order, which is identity order) is restored before anything depends on it.
///
/// The marks are kept from pass to pass: the world tells the index of every pheromone
/// that enters or leaves and of every reinforcement, so that a pass files them afresh
/// only after many changes. Positions outside the arena go to the border cells, which
/// keeps every true neighbour among the candidates. The bodies have a grid of their own
/// (TBodyGrid).
class TMarkIndex {
 public:
  /// Starts a pass. Ranks are valid only within the pass that gave them.
  void Build(const TWorldList& world, const TRect& arena);
  /// A pheromone has entered the world (it comes last in the list).
  void AddPheromone(TSimObject* pheromone);
  /// The pheromone with this identity has left the world (never during a pass).
  void Removed(TObjId id);
  /// Drops the kept marks, so that the next pass takes them afresh from the world; their
  /// copies, still true of the marks of the same identities, spare it reading those.
  void Forget() { marksKept_ = false; }
  /// Forget, and the copies too: the marks have changed in ways the index was not told
  /// (the world was cleared, perhaps to be restored with the same identities, or its
  /// clock shifted), so the next pass reads every mark from its object.
  void Discard() {
    Forget();
    idByRank_.clear();
  }
  /// The pheromone's expiry has moved (a reinforcement).
  void Refresh(const TPheromone* pheromone);
  /// Appends the identity of every mark in the world spent at `now`, in list order, from
  /// the copies, and returns true; false when the marks are not kept.
  bool CollectSpent(uint32_t now, std::vector<TObjId>& spent) const;

  /// What following reads of a pheromone, copied into one array in list order (by
  /// rank), so that it never visits the objects themselves. Aligned to its 32 bytes, so
  /// that each lies in one cache line: following reads them in no order.
  struct alignas(32) TMark {
    double x, y;
    uint32_t expires;      ///< FExpires, kept current by Refresh
    uint32_t firstExpiry;  ///< FCreated + FDuration x 1000, as IsReinforced compares it

    bool IsReinforced() const { return MarkReinforced(expires, firstExpiry); }
  };
  /// TPheromone::Strength at clock reading `now` of a mark that lasts lifeMs
  /// (FDuration x 1000).
  static double StrengthAt(const TMark& m, double lifeMs, uint32_t now) {
    return MarkStrengthAt(m.expires, now, lifeMs);
  }

  static_assert(sizeof(TMark) == 32, "one mark to a half cache line");

  /// One past the highest rank. A rank whose mark has left the world has no pheromone
  /// and is never kept.
  size_t RankEnd() const { return marks_.size(); }
  const TMark& Mark(uint32_t rank) const { return marks_[rank]; }
  /// TPheromone::Strength at the clock reading of the pass.
  double Strength(uint32_t rank) const { return strength_[rank]; }
  /// The laying ant's identity, which sensing compares but following never reads.
  TObjId Owner(uint32_t rank) const { return ownerByRank_[rank]; }
  /// For the marks of the n ranks, in order: the offset (dx, dy) from (x, y) and the
  /// strength at clock reading `now`, skipping marks that are not reinforced when
  /// onlyReinforced. Returns how many it wrote.
  size_t ReadMarks(const uint32_t* ranks, size_t n, double x, double y, uint32_t now,
                   bool onlyReinforced, double* dx, double* dy, double* strength) const;
  /// What a collection hands the follow that reads it next: the ranks it filled and,
  /// when its near tests made them, the marks' offsets from the query's point, which lie
  /// in the index until its next collection.
  struct TCollected {
    const std::vector<uint32_t>* ranks = nullptr;
    const double* dx = nullptr;  ///< null: the collection made no offsets
    const double* dy = nullptr;
    double x = 0, y = 0;
    double r2 = 0;            ///< the squared reach the marks were kept within
    uint32_t reinforced = 0;  ///< how many of them are reinforced
    uint64_t collection = 0;  ///< which of the index's collections made them
  };
  /// ReadMarks for the ranks of a collection. When the collection made offsets from
  /// (x, y), no collection came since, no mark is skipped and the clock reads as at the
  /// start of the pass, the offsets are read where the tests left them and the strengths
  /// by rank from the pass's; else they are written to dx, dy and `strength`.
  TReadOffsets ReadCollected(const TCollected& collected, double x, double y, uint32_t now,
                             bool onlyReinforced, double* dx, double* dy, double* strength) const;
  TPheromone* Pheromone(uint32_t rank) const { return byRank_[rank]; }

  /// Which marks a sensing ant counts: those within the squared distance r2 of (x, y),
  /// plain or reinforced as allowed, and not of `self` when hideOwn.
  struct TMarkQuery {
    double x, y, r2;
    TObjId self;
    bool hideOwn, allowPlain, allowReinforced;
  };
  /// The index's one scalar form of TAnt::SensesMark over its copies of the marks
  /// (MarkIndexTest.TheQueryOfAnAntKeepsWhatTheAntSenses); the near kernel (KeepNear) and
  /// the cell scan below must keep exactly what it keeps.
  static bool Keeps(const TMarkQuery& q, const TMark& m, TObjId owner) {
    const double dx = m.x - q.x;
    const double dy = m.y - q.y;
    return (q.r2 >= dx * dx + dy * dy) && !(q.hideOwn && owner == q.self) &&
           (m.IsReinforced() ? q.allowReinforced : q.allowPlain);
  }
  /// What one sensing object keeps from one sensing to the next: where in the index's
  /// store the marks within a margin beyond its reach lie, as found at (x, y). While the
  /// object stays within the margin, its next sensing tests only these and the marks
  /// that entered since, instead of the cells around it; an ant moves far less than the
  /// margin in a frame. The store holds them one object after another in the order the
  /// objects sense, so that a pass reads it as one stream.
  struct TNearMarks {
    double x = 0, y = 0;  ///< where they were found
    double r2 = -1;       ///< the largest squared radius they serve
    TObjId self = 0;
    uint64_t epoch = 0;     ///< the store they lie in; 0 for none
    uint32_t page = 0;      ///< the page of the store they lie in
    uint32_t at = 0;        ///< where they start in it
    uint32_t count = 0;     ///< how many; kNotHeld when the store cannot hold them
    uint32_t capacity = 0;  ///< room at `at`
    uint32_t rankEnd = 0;   ///< ranks from here on entered after they were found
    /// kHoldsPlain when they hold marks of both kinds; else only reinforced marks are
    /// held, for queries that allow no plain mark (a searching ant's), and this many of
    /// the store's reinforcements have been taken in.
    uint32_t reinforcementsSeen = kHoldsPlain;
    static constexpr uint32_t kHoldsPlain = UINT32_MAX;
  };

  /// Whether a query that allows plain marks or not can keep none: no mark is left, or
  /// none of the kind it allows. An empty box (after the last trail has faded) is common
  /// in long runs, and so is a box with no reinforced mark, which a searching ant asks
  /// about first.
  bool KeepsNone(bool allowPlain) const {
    return liveMarks_ == 0 || (!allowPlain && liveReinforced_ == 0);
  }
  /// Sets `ranks` to the rank of every mark that q keeps, in list order, and
  /// `pheromones`, if given, to their objects. With `near`, through what the same object
  /// kept from its last sensing. Returns what ReadCollected reads back.
  TCollected CollectMarks(const TMarkQuery& q, std::vector<uint32_t>& ranks,
                          std::vector<TPheromone*>* pheromones = nullptr,
                          TNearMarks* near = nullptr) const;

  /// Notes that no object will sense through `near` again, so that its room in the store
  /// counts as spent.
  void NearDropped(const TNearMarks& near) const {
    if (near.epoch == nearEpoch_) nearSpent_ += near.capacity;
  }
  /// The entries of the store that rooms take up, spent or not, and the pages it holds.
  size_t NearInUse() const { return nearUsed_; }
  size_t NearPages() const { return nearPages_.size(); }
  /// Whether an eighth of the store is rooms no object senses through any more. (At a
  /// quarter, the peak of 100,000 ants was 6 % higher, and compacting twice as often
  /// cost no measurable time.)
  bool NearWasteful() const { return nearSpent_ > nearUsed_ / 8 + kNearSlack; }
  /// Moves the rooms of `nears`, which must be every room in use, to the front of the
  /// store, in their order there, so that the spent ones between them are free again and
  /// the pages after them are given back. Their entries stay as they were; any other near
  /// marks in the store are found afresh.
  void CompactNear(std::vector<TNearMarks>& nears);

  /// Ends the pass.
  void EndPass() { inPass_ = false; }
  /// How many objects sense through the index: the more, the more changes of the marks
  /// are worth waiting for before they are filed afresh (see changeLimit).
  void SetSensingObjects(size_t n) { sensingObjects_ = n; }

 private:
  // By a product instead of a quotient, which may put a position on a cell's edge into
  // the cell before. That is harmless: a search covers every cell between the cells of
  // its bounds, which only needs cells that grow with the position.
  int32_t pherCellX(double x) const { return GridCellAt(x * (1 / kPherCell), pherNx_); }
  int32_t pherCellY(double y) const { return GridCellAt(y * (1 / kPherCell), pherNy_); }

  static constexpr double kPherCell = 24;
  static constexpr uint32_t kNoSlot = UINT32_MAX;
  static constexpr double kGone = std::numeric_limits<double>::quiet_NaN();
  size_t pherCellOf(const TMark& m) const {
    return static_cast<size_t>(pherCellY(m.y)) * pherNx_ + pherCellX(m.x);
  }
  /// The marks afresh from the world, in list order.
  void buildMarks(const TWorldList& world);
  /// The colliding objects of a box of w x h.
  void buildBodies(const TWorldList& world, double w, double h);
  /// How many marks may enter or leave before the next build takes them all afresh:
  /// until then, each one that leaves is a gap among the ranks and each one that enters
  /// is tested on its own. A build renumbers the marks, so every sensing object then
  /// finds its near marks afresh: the more objects, the more changes are worth waiting.
  size_t changeLimit() const { return 64 + (marks_.size() + sensingObjects_) / 16; }
  /// CollectMarks by the cells around the query.
  void collectFromCells(const TMarkQuery& q, std::vector<uint32_t>& ranks) const;
  /// The kept ranks found by collectFromCells, put in rank order and trimmed to `count`.
  void readback(std::vector<uint32_t>& ranks, size_t count) const;
  /// CollectMarks through `near`, renewed first if it cannot serve q; false when the
  /// store cannot hold the marks near q.
  bool collectNear(const TMarkQuery& q, std::vector<uint32_t>& ranks, TNearMarks& near,
                   TCollected& made) const;
  /// Files the marks that entered since `near` was found among its entries; false when
  /// they do not fit, or cannot be held.
  bool takeLate(TNearMarks& near) const;
  /// Finds the marks near q afresh, for q and any query within the margin of it.
  void renewNear(const TMarkQuery& q, TNearMarks& near) const;
  /// A mark near a sensing object, as kept for it: its rank, and kOwnMark when the
  /// object laid it (NearEntry's layout). The near tests take the rest by rank from the
  /// mark's word (wordByRank_), which holds its position and its state: in a crowd the
  /// store is most of the memory, an entry is half what it would be with them, and a
  /// mark's change of state reaches every entry that holds it at once.
  using TNearEntry = uint32_t;
  static constexpr uint32_t kOwnMark = NearEntry::kEntryOwn;
  static constexpr uint32_t kRankBits = NearEntry::kEntryRankBits;  // the most ranks entries hold
  /// Whether entries can hold the mark of this rank: a whole pixel within 16 bits, and a
  /// rank of at most kRankBits.
  bool holdable(uint32_t rank) const { return wordByRank_[rank] != kUnholdable; }
  /// The entry of the holdable mark of this rank, as kept for `self`.
  TNearEntry nearEntry(uint32_t rank, TObjId self) const {
    return rank | (ownerByRank_[rank] == self ? kOwnMark : 0);
  }
  static constexpr uint64_t kUnholdable = UINT64_MAX;
  /// Takes into near's entries, if it holds only reinforced marks, those reinforced
  /// since within its reach; false when they do not fit, or cannot be held.
  bool takeReinforced(TNearMarks& near) const;
  /// Carries the changed state of the mark of this rank into its word.
  void stateChanged(uint32_t rank) {
    uint64_t& w = wordByRank_[rank];
    if (w == kUnholdable) return;
    w = (w & ~(NearEntry::kStateBits << NearEntry::kStateBit)) | uint64_t{state_[rank]}
                                                                     << NearEntry::kStateBit;
  }
  static constexpr uint32_t kNotHeld = UINT32_MAX;
  // How far an object may move before its near marks are found again, in pixels.
  static constexpr double kNearMargin = 6;
  /// The squared distance within which near marks are kept for a reach of r2. The extra
  /// pixel covers the rounding of the distances.
  static double nearReach2(double r2) {
    const double reach = std::sqrt(r2) + kNearMargin + 1;
    return reach * reach;
  }
  // How many marks may enter before they join the near marks: until then each is tested
  // on its own.
  static constexpr uint32_t kNearLate = 32;
  // Past this many marks entered since an object's renewal, its late marks are taken
  // from the cells around it rather than from the list of all of them.
  static constexpr size_t kLateByCells = 256;
  // Each mark's state, by rank and in the near entries that hold it.
  static constexpr uint8_t kReinforced = 1, kGoneMark = 2;
  /// Copies the mark from its object.
  void appendMark(TPheromone* p);
  /// Takes a copy kept from an earlier pass.
  void appendMark(const TMark& copy, double lifeMs, TObjId owner, TPheromone* p, TObjId id);
  void setFlag(uint32_t slot, const TMark& m) { slotFlag_[slot] = m.IsReinforced() ? ~0ull : 0; }
  /// Widens the pass's bounds on the strengths to take the one of this rank.
  void boundStrength(uint32_t rank) {
    const double s = std::fabs(strength_[rank]);
    if (s <= 1) return;
    if ((state_[rank] & kReinforced) == 0) {
      plainWithinOne_ = false;
    } else {
      reinforcedExp_ =
          std::max(reinforcedExp_, s <= 0x1p100 ? std::ilogb(s) + 1 : TReadOffsets::kNoBound);
    }
  }

  int32_t pherNx_ = 0, pherNy_ = 0;
  size_t sensingObjects_ = 0;
  // The marks are kept from build to build while few change: one that leaves the world
  // between passes becomes a gap, one that enters is added as during a pass.
  bool marksKept_ = false;
  bool inPass_ = false;
  size_t changes_ = 0;          // marks that entered or left since the last build of them all
  std::vector<uint8_t> state_;  // by rank: kReinforced, kGoneMark
  // The store of every sensing object's near marks, in the order they were first found
  // in it. Filing the marks afresh changes their ranks, and so starts a new store. It is
  // a list of pages, each room within one, so that it grows without copying what it
  // holds (a grown array would hold the old and the new at once, the peak of a run).
  struct TNearPage {
    std::unique_ptr<TNearEntry[]> entries;
    uint32_t size = 0;  // entries it holds
    uint32_t used = 0;  // of those, taken by rooms (spent or not)
  };
  static constexpr uint32_t kNearPageEntries = 1u << 18;  // 1 MiB
  mutable std::vector<TNearPage> nearPages_;
  mutable size_t nearPage_ = 0;  // the page new rooms go to
  /// Gives `near` a room of `capacity` entries at the end of the store.
  void placeNear(TNearMarks& near, uint32_t capacity) const;
  TNearEntry* entriesOf(const TNearMarks& near) const {
    return nearPages_[near.page].entries.get() + near.at;
  }
  mutable size_t nearUsed_ = 0;   // entries taken by rooms
  mutable size_t nearSpent_ = 0;  // of that, rooms no object senses through any more
  // Near marks of an older epoch are found afresh: a new store, or one compacted since.
  uint64_t nearEpoch_ = 0;
  // Spent rooms not worth a compaction, in entries.
  static constexpr size_t kNearSlack = 4096;
  /// Starts a new store: every object finds its near marks afresh.
  void newNearStore() {
    ++nearEpoch_;
    for (TNearPage& p : nearPages_) p.used = 0;
    nearPage_ = 0;
    nearUsed_ = 0;
    nearSpent_ = 0;
    reinforcements_.clear();
  }
  /// A plain mark reinforced: its rank and where it lies. Near marks that hold only
  /// reinforced marks take it in before they are next tested.
  struct TReinforcement {
    double x, y;
    uint32_t rank;
  };
  // Every reinforcement of a plain mark in this store, in order.
  std::vector<TReinforcement> reinforcements_;
  // Each mark is copied by rank, for reading the kept ones back, and, if it was in the
  // world at the last build of them all, into its cell's slots: columns grouped by cell,
  // each cell in list order, so that a scan tests two marks at once. Marks that entered
  // since are listed by rank in added_ instead. A refresh updates both copies.
  std::vector<TMark> marks_;   // by rank
  size_t liveMarks_ = 0;       // ranks whose mark is still in the world
  size_t liveReinforced_ = 0;  // those of them reinforced
  std::vector<double> strength_;
  std::vector<double> lifeMs_;
  std::vector<TObjId> ownerByRank_;
  // Each mark as the near tests read it, by rank (NearEntry's layout), its state kept
  // current by stateChanged; kUnholdable when no entry can hold the mark.
  std::vector<uint64_t> wordByRank_;
  std::vector<TPheromone*> byRank_;
  std::vector<TObjId> idByRank_;
  // The last build's marks_, lifeMs_, ownerByRank_ and idByRank_, while building.
  std::vector<TMark> previousMarks_;
  std::vector<double> previousLife_;
  std::vector<TObjId> previousOwners_;
  std::vector<TObjId> previousIds_;
  std::vector<uint32_t> slotOfRank_;  // kNoSlot for a mark that entered since the last build
  std::vector<uint32_t> cellStart_;   // slots of cell c: [cellStart_[c], cellStart_[c + 1])
  // One spare slot at the end, so that a pair never reads past the columns.
  std::vector<double> slotX_, slotY_;
  std::vector<TObjId> slotOwner_;
  std::vector<uint64_t> slotFlag_;  // all ones when reinforced
  std::vector<uint32_t> slotRank_;
  std::vector<std::vector<uint32_t>> added_;  // per cell
  std::vector<uint32_t> addedInRow_;          // how many of added_ lie in each row of cells
  mutable std::vector<uint64_t> rankBits_;    // all clear between collections
  // The clock reading at which the marks' strengths are taken: following reads a whole
  // frame's strengths at one reading, so each is divided out once a pass, not once per
  // ant that senses the mark.
  uint32_t strengthNow_ = 0;
  // Bounds on the strengths at that reading, so that the follow can tell how much the
  // marks it leaves out may weigh: whether every plain mark's is at most 1 in size (as
  // a mark laid before the reading has), and the least e such that every reinforced
  // mark's is at most 2^e in size.
  bool plainWithinOne_ = true;
  int32_t reinforcedExp_ = 0;
  std::vector<uint32_t> fillAt_;  // Build: the next free slot of each cell
  // The offsets of the marks the last collection through near marks kept: its
  // TCollected points here, until the next collection.
  mutable std::vector<double> offsetsDx_, offsetsDy_;
  mutable uint64_t collections_ = 0;
};
