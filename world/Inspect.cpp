/*
 * Answers questions about a world without changing it, working from its object list and its event
 * log. A click or a keyboard step yields an object id, with 0 for none, and the id is looked up
 * afresh on each inspection, so an object that has left gives empty rows instead of a stale
 * pointer. What the list can no longer tell, such as when an object entered or how it left, is
 * searched for by name in the records.
 */
#include "world/Inspect.h"

#include <cstdio>

#include "platform/Numbers.h"
#include "sim/model/objAnts.h"
#include "sim/model/objPheromone.h"
#include "world/World.h"

namespace {

std::string fixed(double v, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// The state is a set of flags, so several names can appear, in table order: asSearching |
// asFollowing gives "searching, following".
std::string stateName(TAntState s) {
  std::string out;
  const std::pair<TAntState, const char*> names[] = {{asRegular, "regular"},
                                                     {asSearching, "searching"},
                                                     {asFollowing, "following"},
                                                     {asDestroying, "destroying"},
                                                     {asReinforcing, "reinforcing"}};
  for (const auto& [flag, name] : names)
    if ((s & flag) != 0) out += (out.empty() ? "" : ", ") + std::string(name);
  return out.empty() ? "none" : out;
}

std::string onOff(bool b) {
  return b ? "yes" : "no";
}

/// When the object of that name entered, in experiment milliseconds, if the records say.
bool enteredAt(const TWorld& world, const std::string& name, uint64_t& ms) {
  const TExperimentLog& log = world.Log();
  // Searches from the newest record back, so the latest entry under a name wins. FEvents and
  // FEventLog are read by the same index and must stay the same length. Without a match, ms is
  // left untouched.
  for (size_t i = log.FEvents.size(); i-- > 0;) {
    if (log.FEvents[i].cause == TEventCause::ecEntered && RecordName(log.FEventLog[i]) == name) {
      ms = log.FEvents[i].experimentMs;
      return true;
    }
  }
  return false;
}

}  // namespace

TObjId ObjectAt(const TWorld& world, int32_t X, int32_t Y) {
  const TWorldList& list = world.Objects();
  TObjId mark = 0;
  // Objects are drawn in list order, so going backwards meets the topmost first. An ant ends the
  // search at once, while a mark is only remembered, because an ant further down the list still
  // takes precedence.
  for (size_t i = list.Count(); i-- > 0;) {
    const TSimObject* o = list[i];
    const TRect b = o->GetBounds();
    // With a right bound of 110, an ant is still hit at X = 113 but a mark only up to 111.
    const int32_t slack = o->IsPheromone() ? 1 : 3;
    if (X < b.Left - slack || X > b.Right + slack || Y < b.Top - slack || Y > b.Bottom + slack)
      continue;
    if (!o->IsPheromone()) return o->FId;
    if (mark == 0) mark = o->FId;
  }
  return mark;
}

TObjId NextAnt(const TWorld& world, TObjId after) {
  const TWorldList& list = world.Objects();
  TObjId first = 0;
  for (size_t i = 0; i < list.Count(); ++i) {
    if (list.KindAt(i) != TObjKind::okMobile) continue;
    if (first == 0) first = list.IdAt(i);
    // Comparing ids relies on the list being in ascending id order, and it works even when the
    // given ant has left. With ants 2, 5 and 9, both 5 and 6 lead to 9, while 9 wraps round to 2.
    if (list.IdAt(i) > after) return list.IdAt(i);
  }
  return first;
}

TInspection Inspect(const TWorld& world, TObjId id, uint32_t now) {
  const TSimObject* o = id ? world.Objects().Find(id) : nullptr;
  TInspection rows;
  if (!o) return rows;
  // Related objects are held by id and may have left since, so an id that finds nothing is shown
  // as, say, "#7 (gone)", and 0 as "none".
  const auto name = [&](TObjId other) {
    const TSimObject* p = other ? world.Objects().Find(other) : nullptr;
    if (other == 0) return std::string("none");
    return p ? p->FName + " (#" + std::to_string(other) + ")"
             : "#" + std::to_string(other) + " (gone)";
  };
  if (const auto* p = o->IsPheromone() ? static_cast<const TPheromone*>(o) : nullptr) {
    // Clock readings are subtracted as unsigned values and the difference is then read as signed,
    // so a wrap of the clock between them does no harm. A mark that expired 500 ms ago shows "-0.5
    // s".
    rows = {{"mark", "#" + std::to_string(p->FId)},
            {"position", fixed(p->FX, 0) + ", " + fixed(p->FY, 0)},
            {"strength", fixed(p->StrengthAt(now), 3)},
            {"age", fixed(static_cast<int32_t>(now - p->FCreated) / 1000.0, 1) + " s"},
            {"expires in", fixed(static_cast<int32_t>(p->FExpires - now) / 1000.0, 1) + " s"},
            {"reinforced", onOff(p->IsReinforced())},
            {"laid by", name(p->FOwner)}};
    return rows;
  }
  const auto* a = dynamic_cast<const TAnt*>(o);
  if (!a) return rows;
  uint64_t entered = 0;
  // Both times are in experiment milliseconds, not readings of the clock passed as now: entered at
  // 5000 and inspected at 7500 gives "2.5 s".
  const std::string inBox =
      enteredAt(world, a->FName, entered)
          ? fixed(static_cast<double>(world.Log().ExperimentMs() - entered) / 1000.0, 1) + " s"
          : "unknown";
  rows = {{"ant", a->FName},
          {"state", stateName(a->FState)},
          {"position", fixed(a->FX, 1) + ", " + fixed(a->FY, 1)},
          {"heading", std::to_string(a->FDirection) + "\u00BA"},
          {"target heading", std::to_string(a->FTargetDirection) + "\u00BA"},
          {"speed", std::to_string(a->FSpeed) + " px/s"},
          {"paused", a->FPaused ? "yes, " + std::to_string(a->FPauseLeft) + " ms" : "no"},
          {"walked", fixed(a->FWalkDistance, 1) + " of " + fixed(a->FNextTurnDistance, 1) + " px"},
          {"since last mark", fixed(a->FPherDistance, 1) + " px"},
          {"trail", std::to_string(a->FTrail.size()) + " marks"},
          {"follows", name(a->FFollowed)},
          {"its owner", name(a->FFollowedOwner)},
          {"in the box", inBox},
          {"marks in range", std::to_string(a->FInRangeCount)},
          {"direction variance", std::to_string(a->FDirectionVariance) + "\u00BA"},
          {"walk before pause", std::to_string(a->FWalkBeforePause) + " px"},
          {"pheromone spacing", std::to_string(a->FPheromoneSpacing) + " px"},
          {"pheromone duration", std::to_string(a->FPherDuration) + " s"},
          {"reinforcement", std::to_string(a->FPherReinforcement) + " s"},
          {"sensorial radius", std::to_string(a->FSensorialRadius) + " px"},
          {"searching radius", std::to_string(a->FSearchingRadius) + " px"},
          {"follows pheromone", onOff(a->FFollowsPher)},
          {"follows reinforced", onOff(a->FFollowsRPher)},
          {"searcher follows", onOff(a->FSearcherFollows)},
          {"drops while following", onOff(a->FDropFollow)},
          {"stochastic", onOff(a->FStochastic)},
          {"turns only when stopped", onOff(a->FOnlyStopped)}};
  return rows;
}

std::string HowItLeft(const TWorld& world, const std::string& name) {
  const TExperimentLog& log = world.Log();
  for (size_t i = log.FEvents.size(); i-- > 0;) {
    if (RecordName(log.FEventLog[i]) != name) continue;
    if (log.FEvents[i].cause == TEventCause::ecLeftThroughOut) return "left through OUT";
    if (log.FEvents[i].cause == TEventCause::ecRemovedByCommand) return "was removed";
    // The newest record under this name decides; if it is an entry, an older departure must not be
    // reported.
    return "";
  }
  return "";
}

TStateCounts CountStates(const TWorld& world) {
  TStateCounts c;
  const TWorldList& list = world.Objects();
  for (size_t i = 0; i < list.Count(); ++i) {
    if (list.KindAt(i) == TObjKind::okPheromone) {
      ++c.marks;
      continue;
    }
    const auto* a = dynamic_cast<const TAnt*>(list[i]);
    if (!a) continue;
    // Bit k of the state feeds slot k. An ant with two flags set is counted in two slots, so the
    // slots can add up to more than the number of ants.
    for (int k = 0; k < 5; ++k)
      if ((a->FState & (1u << k)) != 0) ++c.ants[static_cast<size_t>(k)];
  }
  return c;
}
