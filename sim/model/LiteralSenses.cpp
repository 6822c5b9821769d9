/*
 * Answers an object's questions by scanning the world list in order. MarksInRange leaves its marks
 * in kept_, which StochasticTarget then weighs, so the sensing must come first.
 */
#include "sim/model/LiteralSenses.h"

#include <stdexcept>

#include "sim/model/WorldList.h"
#include "sim/model/objAnts.h"
#include "sim/model/objPheromone.h"

TSimObject* TLiteralSenses::FirstCollider(const TMobileObject& Self) {
  const size_t n = world_.Count();
  for (size_t i = 0; i < n; ++i) {
    TSimObject* other = world_[i];
    if (other != &Self && Self.CollidesWith(other)) return other;
  }
  return nullptr;
}

size_t TLiteralSenses::MarksInRange(const TAnt& Ant, bool OnlyReinforced,
                                    std::vector<TPheromone*>* InRange) {
  kept_.clear();
  keptFor_ = &Ant;
  const size_t n = world_.Count();
  for (size_t i = 0; i < n; ++i) {
    TSimObject* obj = world_[i];
    if (!obj->IsPheromone()) continue;
    auto* p = static_cast<TPheromone*>(obj);
    if (Ant.SensesMark(*p, OnlyReinforced)) kept_.push_back(p);
  }
  // Copied rather than moved, because StochasticTarget still reads kept_ afterwards.
  if (InRange) *InRange = kept_;
  return kept_.size();
}

int32_t TLiteralSenses::StochasticTarget(const TAnt& Ant, int32_t J) {
  // Another ant's marks would give a wrong heading; before any sensing keptFor_ is null, so this
  // throws then too.
  if (keptFor_ != &Ant) throw std::logic_error("a stochastic follow without its own sensing");
  return Ant.StochasticTarget(kept_, J);
}
