#pragma once

#include "sim/model/Senses.h"

/// The senses as the rules are written: every question scans the whole world list in
/// order and asks the objects' own tests. Slow with many objects, and the reference the
/// accelerator must equal.
class TLiteralSenses : public TSenses {
 public:
  explicit TLiteralSenses(const TWorldList& World) : world_(World) {}

  TSimObject* FirstCollider(const TMobileObject& Self) override;
  void MarksInRange(const TAnt& Ant, bool OnlyReinforced,
                    std::vector<TPheromone*>& InRange) override;
  int32_t StochasticHeading(const TAnt& Ant) override;

 private:
  const TWorldList& world_;
};
