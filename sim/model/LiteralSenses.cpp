#include "sim/model/LiteralSenses.h"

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

void TLiteralSenses::MarksInRange(const TAnt& Ant, bool OnlyReinforced,
                                  std::vector<TPheromone*>& InRange) {
  const size_t n = world_.Count();
  for (size_t i = 0; i < n; ++i) {
    TSimObject* obj = world_[i];
    if (!obj->IsPheromone()) continue;
    auto* p = static_cast<TPheromone*>(obj);
    if (Ant.SensesMark(*p, OnlyReinforced)) InRange.push_back(p);
  }
}

int32_t TLiteralSenses::StochasticHeading(const TAnt& Ant) {
  return Ant.StochasticHeading();
}
