#pragma once

#include <vector>

#include "sim/model/Senses.h"

/// The senses as the rules are written: every question scans the whole world list in
/// order and asks the objects' own tests. Slow with many objects, and the reference the
/// accelerator must equal.
class TLiteralSenses : public TSenses {
 public:
  explicit TLiteralSenses(const TWorldList& World) : world_(World) {}

  TSimObject* FirstCollider(const TMobileObject& Self) override;
  size_t MarksInRange(const TAnt& Ant, bool OnlyReinforced,
                      std::vector<TPheromone*>* InRange) override;
  int32_t StochasticTarget(const TAnt& Ant, int32_t J) override;

 private:
  const TWorldList& world_;
  std::vector<TPheromone*> kept_;  // the last sensing's marks
  const TAnt* keptFor_ = nullptr;  // and whose they are
};
