#pragma once

#include <cstddef>
#include <vector>

#include "platform/Rect.h"
#include "sim/model/objSim.h"

class TAnt;
class TMobileObject;
class TPheromone;
class TWorldList;

/// What an object asks of its surroundings in a step, and what the world tells whoever
/// answers. TLiteralSenses answers by scanning the world list as the rules are written;
/// the accelerator (sim/fast) answers the same questions from grids and caches, and must
/// give the identical answer to every one of them, bit for bit.
///
/// The questions stand for the rules that name them: the answers follow those rules and
/// decide nothing themselves.
class TSenses {
 public:
  TSenses() = default;
  virtual ~TSenses() = default;
  TSenses(const TSenses&) = delete;
  TSenses& operator=(const TSenses&) = delete;

  // --- Questions --------------------------------------------------------------------
  /// The first object in list order, other than Self, that Self.CollidesWith; or null.
  virtual TSimObject* FirstCollider(const TMobileObject& Self) = 0;
  /// Counts every pheromone for which Ant.SensesMark(P, OnlyReinforced) holds, and keeps
  /// them, in list order, for the follow that comes next; lists them in InRange too when
  /// given (the deterministic follow picks among the objects, while the stochastic one
  /// asks StochasticTarget, which reads them where they are kept).
  virtual size_t MarksInRange(const TAnt& Ant, bool OnlyReinforced,
                              std::vector<TPheromone*>* InRange) = 0;
  /// Ant.StochasticTarget(Marks, J) over the marks kept by the last MarksInRange, which
  /// must have been asked for this same ant (FollowStochastic comes right after
  /// SensePheromones); throws std::logic_error otherwise.
  virtual int32_t StochasticTarget(const TAnt& Ant, int32_t J) = 0;
  /// Appends the identity of every mark spent at clock reading `now` (TPheromone::
  /// IsSpentAt), in list order, and returns true; or returns false, appending nothing,
  /// when the senses keep no copy that tells, and the caller asks the marks themselves.
  virtual bool CollectSpent(uint32_t /*now*/, std::vector<TObjId>& /*spent*/) { return false; }

  // --- What the world tells -----------------------------------------------------------
  /// A step pass begins: nothing leaves the world until StepEnds.
  virtual void StepBegins(const TWorldList& /*World*/, const TRect& /*Arena*/) {}
  /// The mobile object at this list index steps next.
  virtual void Stepping(size_t /*ListIndex*/) {}
  /// The mobile object at this list index has stepped (and may have moved). Objects move
  /// only in their own step: whatever else moves one must also change the world's bodies
  /// (TWorldList::BodyChanges), as an object's entry or departure does.
  virtual void Stepped(size_t /*ListIndex*/) {}
  virtual void StepEnds() {}
  /// A pheromone has entered the world; it comes last in the list.
  virtual void MarkAdded(TPheromone& /*Mark*/) {}
  /// The pheromone with this identity has left the world (never during a pass).
  virtual void MarkRemoved(TObjId /*Id*/) {}
  /// A pheromone's expiry has moved (a reinforcement). Expiries move only so: whatever
  /// else changes one tells Cleared.
  virtual void MarkReinforced(const TPheromone& /*Mark*/) {}
  /// Every object has left the world, or the marks have changed in ways not told.
  virtual void Cleared() {}
};
