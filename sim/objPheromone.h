#pragma once

#include <cstdint>
#include <vector>

#include "sim/objSim.h"

/// A mark on the floor. Its strength falls from 1 to 0 over its duration; each
/// reinforcement pushes its expiry later.
class TPheromone : public TSimObject {
 public:
  /// At the whole position given; does not add itself to any list.
  TPheromone(int32_t X, int32_t Y, TWorldList* World, int32_t Duration);

  /// Remaining time over the initial lifetime; 0 once spent, above 1 when reinforced.
  double Strength() const;
  bool IsReinforced() const;
  void Reinforce();
  /// A disc fading from navy (aqua once reinforced) toward the floor's green; a spent
  /// mark is drawn once more and then asks to be removed.
  void Draw(TCanvas& Canvas) override;

  uint32_t FCreated = 0;
  TObjId FOwner = 0;  ///< the laying ant's identity; compared only
  uint32_t FExpires = 0;
  int32_t FDuration = 0;       ///< seconds
  int32_t FReinforcement = 0;  ///< seconds
};

/// Objects waiting to leave the world at the start of the next render. Not owning;
/// an identity may be listed twice.
extern std::vector<TObjId> PendingRemoval;
