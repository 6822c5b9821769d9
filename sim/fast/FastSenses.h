#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/fast/BodyGrid.h"
#include "sim/fast/FollowKernels.h"
#include "sim/fast/MarkIndex.h"
#include "sim/model/LiteralSenses.h"
#include "sim/model/Senses.h"
#include "sim/model/objPheromone.h"

/// The senses answered from grids and caches: the marks in range from the mark grid and
/// each ant's near marks, the first collider from the body grid, the follow's heading by
/// the vector kernels. Every answer is the literal scan's, bit for bit (the equivalence
/// tests run both). Outside a step pass, where nothing is indexed, it scans as the
/// literal senses do.
class TFastSenses : public TSenses {
 public:
  explicit TFastSenses(const TWorldList& World);
  ~TFastSenses() override;

  TSimObject* FirstCollider(const TMobileObject& Self) override;
  size_t MarksInRange(const TAnt& Ant, bool OnlyReinforced,
                      std::vector<TPheromone*>* InRange) override;
  int32_t StochasticTarget(const TAnt& Ant, int32_t J) override;

  void StepBegins(const TWorldList& World, const TRect& Arena) override;
  void Stepping(size_t ListIndex) override;
  void Stepped(size_t ListIndex) override;
  void StepEnds() override;
  bool CollectSpent(uint32_t now, std::vector<TObjId>& spent) override {
    return index_.CollectSpent(now, spent);
  }
  void MarkAdded(TPheromone& Mark) override { index_.AddPheromone(&Mark); }
  void MarkRemoved(TObjId Id) override { index_.Removed(Id); }
  void MarkReinforced(const TPheromone& Mark) override { index_.Refresh(&Mark); }
  void Cleared() override { index_.Discard(); }

  /// The query for Ant.SensesMark(P, OnlyReinforced) over the index's copies of the
  /// marks: TMarkIndex::Keeps(query, P) holds exactly when SensesMark does.
  static TMarkIndex::TMarkQuery QueryOf(const TAnt& Ant, bool OnlyReinforced);
  /// The grids, for tests.
  const TMarkIndex& Index() const { return index_; }
  const TBodyGrid& Bodies() const { return bodies_; }

 private:
  /// TAnt::StochasticHeading, from the index and the kernels.
  int32_t stochasticHeading(const TAnt& Ant);
  /// The heading of the sum from the marks read, by the kernels.
  int32_t headingOf(const TAnt& Ant, const TReadOffsets& marks);
  /// Carries each mobile object's near marks over to this pass, by identity.
  void carryNear(const TWorldList& World);
  /// The near marks kept for the object stepping now, or null outside its step.
  TMarkIndex::TNearMarks* nearOfStepping(const TAnt& Ant);

  const TWorldList& world_;
  TLiteralSenses literal_;
  TMarkIndex index_;
  TBodyGrid bodies_;
  TAngularWeightTables weights_;
  bool inPass_ = false;
  // Each mobile object's near marks, by identity (ascending), carried from pass to pass;
  // the objects step in list order, which is identity order.
  std::vector<TObjId> nearIds_;
  std::vector<TMarkIndex::TNearMarks> near_;
  // The old ones not yet carried, when a new object comes among them (carryNear).
  std::vector<TObjId> nextIds_;
  std::vector<TMarkIndex::TNearMarks> nextNear_;
  uint64_t carriedAt_ = UINT64_MAX;  // the world's BodyChanges() at the last carry
  size_t nextMobile_ = 0;            // the slot the next Stepping most likely takes
  ptrdiff_t stepping_ = -1;          // the slot of the object stepping now
  bool midStep_ = false;             // between Stepping and Stepped
  const TSimObject* steppingObj_ = nullptr;
  // The last collection in a pass: its ranks, what it hands the follow, and for which ant.
  std::vector<uint32_t> collected_;
  TMarkIndex::TCollected handed_;
  const TAnt* collectedAnt_ = nullptr;
  // Per counted mark of one follow: offset, strength and then weight, heading. Never
  // cleared: every entry read was written in the same follow.
  std::vector<double> dx_, dy_, w_;
  std::vector<int32_t> h_;
};
