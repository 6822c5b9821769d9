#include "sim/fast/FastSenses.h"

#include <stdexcept>

#include "platform/Clock.h"
#include "platform/Numbers.h"
#include "sim/model/WorldList.h"
#include "sim/model/objAnts.h"
#include "sim/model/objPheromone.h"

TFastSenses::TFastSenses(const TWorldList& World) : world_(World), literal_(World) {}

TFastSenses::~TFastSenses() = default;

TMarkIndex::TMarkQuery TFastSenses::QueryOf(const TAnt& Ant, bool OnlyReinforced) {
  // SensesMark's tests: the radius squared as a whole number, own marks hidden while
  // searching or following, and each kind allowed by its parameter.
  const int32_t r = Ant.SenseRadius();
  const auto r2 = static_cast<double>(Wrap32(int64_t{r} * r));
  return {Ant.FX,
          Ant.FY,
          r2,
          Ant.FId,
          Ant.IsSearching() || Ant.IsFollowing(),
          Ant.FFollowsPher && !OnlyReinforced,
          Ant.FFollowsRPher};
}

void TFastSenses::StepBegins(const TWorldList& World, const TRect& Arena) {
  index_.Build(World, Arena);
  bodies_.Build(World, Arena);
  index_.SetSensingObjects(bodies_.Filed());
  inPass_ = true;
  nextMobile_ = 0;
  // Carry each mobile object's near marks over by identity; objects that left drop theirs.
  // With the same mobile objects as last pass, they are where they were.
  if (World.BodyChanges() != carriedAt_) carryNear(World);
  // The rooms of objects that left, or that outgrew theirs, are taken back while the
  // rest keep their near marks (starting the store over would renew every object's).
  if (index_.NearWasteful()) index_.CompactNear(near_);
}

void TFastSenses::carryNear(const TWorldList& World) {
  carriedAt_ = World.BodyChanges();
  // In place: objects leave from anywhere and enter last, with identities above every
  // other, so the ones that stay move down and the new ones follow them. Only a new
  // object among the old ones (a world restored in place) reads the rest of the old
  // from a copy, since writing it would overtake them.
  bool fromCopy = false;
  const auto oldId = [&](size_t k) { return fromCopy ? nextIds_[k] : nearIds_[k]; };
  const auto oldNear = [&](size_t k) -> TMarkIndex::TNearMarks& {
    return fromCopy ? nextNear_[k] : near_[k];
  };
  size_t old = nearIds_.size(), k = 0, w = 0;
  const size_t n = World.Count();
  for (size_t i = 0; i < n; ++i) {
    if (World.KindAt(i) != TObjKind::okMobile) continue;
    const TObjId id = World.IdAt(i);
    while (k < old && oldId(k) < id) index_.NearDropped(oldNear(k++));
    const bool carried = k < old && oldId(k) == id;
    if (!carried && k < old && !fromCopy && w == k) {
      nextIds_.assign(nearIds_.begin() + static_cast<ptrdiff_t>(k), nearIds_.end());
      nextNear_.assign(near_.begin() + static_cast<ptrdiff_t>(k), near_.end());
      fromCopy = true;
      old -= k;
      k = 0;
    }
    const TMarkIndex::TNearMarks near = carried ? oldNear(k++) : TMarkIndex::TNearMarks{};
    if (w < nearIds_.size()) {
      nearIds_[w] = id;
      near_[w] = near;
    } else {
      nearIds_.push_back(id);
      near_.push_back(near);
    }
    ++w;
  }
  for (; k < old; ++k) index_.NearDropped(oldNear(k));
  nearIds_.resize(w);
  near_.resize(w);
  nextIds_.clear();
  nextNear_.clear();
}

void TFastSenses::Stepping(size_t ListIndex) {
  midStep_ = true;
  const TObjId id = world_.IdAt(ListIndex);
  size_t slot = nextMobile_;
  if (slot >= nearIds_.size() || nearIds_[slot] != id) {
    const auto it = std::lower_bound(nearIds_.begin(), nearIds_.end(), id);
    slot = static_cast<size_t>(it - nearIds_.begin());
  }
  if (slot < nearIds_.size() && nearIds_[slot] == id) {
    stepping_ = static_cast<ptrdiff_t>(slot);
    steppingObj_ = world_[ListIndex];
    nextMobile_ = slot + 1;
  } else {
    stepping_ = -1;
    steppingObj_ = nullptr;
  }
}

void TFastSenses::Stepped(size_t ListIndex) {
  midStep_ = false;
  bodies_.Moved(world_[ListIndex]);
  stepping_ = -1;
  steppingObj_ = nullptr;
}

void TFastSenses::StepEnds() {
  // A step cut short by an exception may have moved its body unseen.
  if (midStep_) bodies_.Forget();
  midStep_ = false;
  index_.EndPass();
  inPass_ = false;
  collectedAnt_ = nullptr;
}

TMarkIndex::TNearMarks* TFastSenses::nearOfStepping(const TAnt& Ant) {
  if (stepping_ < 0 || steppingObj_ != &Ant) return nullptr;
  return &near_[static_cast<size_t>(stepping_)];
}

TSimObject* TFastSenses::FirstCollider(const TMobileObject& Self) {
  if (!inPass_) return literal_.FirstCollider(Self);
  return bodies_.FirstCollider(Self);
}

size_t TFastSenses::MarksInRange(const TAnt& Ant, bool OnlyReinforced,
                                 std::vector<TPheromone*>* InRange) {
  collectedAnt_ = nullptr;
  if (!inPass_) return literal_.MarksInRange(Ant, OnlyReinforced, InRange);
  if (index_.KeepsNone(Ant.FFollowsPher && !OnlyReinforced)) {
    // Answered before the query is made: most of a long run's sensings.
    collected_.clear();
    handed_ = {&collected_};
    if (InRange) InRange->clear();
    collectedAnt_ = &Ant;
    return 0;
  }
  // The marks stay in the index by rank for the stochastic follow: writing them out
  // would touch each ant's own list, cold by the ant's turn (a frame's drawing has
  // passed through the cache since), and cost a third of the step.
  handed_ =
      index_.CollectMarks(QueryOf(Ant, OnlyReinforced), collected_, InRange, nearOfStepping(Ant));
  collectedAnt_ = &Ant;
  return collected_.size();
}

int32_t TFastSenses::StochasticTarget(const TAnt& Ant, int32_t J) {
  if (!inPass_) return literal_.StochasticTarget(Ant, J);
  if (collectedAnt_ != &Ant) throw std::logic_error("a stochastic follow without its own sensing");
  // TAnt::StochasticTarget, with the weight of the jitter from the tables.
  const int32_t jitter =
      TruncToInt32(FastAngularWeight(weights_, J, Ant.FDirectionVariance / 2) * J);
  return Wrap32(int64_t{stochasticHeading(Ant)} + jitter);
}

int32_t TFastSenses::stochasticHeading(const TAnt& Ant) {
  const size_t inRange = collected_.size();
  if (dx_.size() < inRange) {
    const size_t room = inRange + inRange / 2;
    dx_.resize(room);
    dy_.resize(room);
    w_.resize(room);
    h_.resize(room);
  }
  // One clock reading serves every mark: in a reproducible run (the manual clock)
  // nothing moves it within a follow.
  return headingOf(Ant, index_.ReadCollected(handed_, Ant.FX, Ant.FY, GetTickCount(),
                                             Ant.IsSearching(), dx_.data(), dy_.data(), w_.data()));
}

int32_t TFastSenses::headingOf(const TAnt& Ant, const TReadOffsets& marks) {
  // Only the whole degrees of the sum's heading matter, and an estimate of the sum made
  // without its chain of dependent steps almost always settles them, most often from
  // its last marks alone; else the model's sum decides.
  const int32_t b = Ant.FDirectionVariance / 2;
  const int32_t heading =
      WeighAndSettle(weights_, Ant.FDirection, b, marks, h_.data(), w_.data(), Ant.FX, Ant.FY);
  if (heading >= 0) return heading;
  return HeadingOfSum(marks.dx, marks.dy, w_.data(), marks.n, Ant.FX, Ant.FY);
}
