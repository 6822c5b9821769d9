#pragma once

#include <cstdint>

#include "platform/Clock.h"
#include "sim/model/objSim.h"

/// A mark on the floor. Its strength falls from 1 to 0 over its duration; each
/// reinforcement pushes its expiry later.
/// A mark's strength at clock reading `now`: its remaining time over its lifetime of
/// `lifeMs` (its duration x 1000); 0 once spent, above 1 when reinforced. The one rule
/// the model and the accelerator's mark index both read.
inline double MarkStrengthAt(uint32_t expires, uint32_t now, double lifeMs) {
  const auto remaining = static_cast<int32_t>(expires - now);
  return remaining > 0 ? remaining / lifeMs : 0.0;
}

/// Reinforced: it expires after its first expiry. Compared by their signed 32-bit
/// difference, so that a reinforcement still counts when the clock wraps between the two.
inline bool MarkReinforced(uint32_t expires, uint32_t firstExpiry) {
  return static_cast<int32_t>(expires - firstExpiry) > 0;
}

class TPheromone : public TSimObject {
 public:
  /// At the whole position given; does not add itself to any list.
  TPheromone(int32_t X, int32_t Y, TWorldList* World, int32_t Duration);

  /// Remaining time over the initial lifetime; 0 once spent, above 1 when reinforced.
  double Strength() const;
  /// Strength at the clock reading `now`.
  double StrengthAt(uint32_t now) const {
    return MarkStrengthAt(FExpires, now, static_cast<double>(int64_t{FDuration} * 1000));
  }
  bool IsReinforced() const;
  void Reinforce();
  /// Strength 0: the world removes a spent mark after the frame that finds it so, which
  /// still draws it once more.
  bool IsSpent() const { return IsSpentAt(GetTickCount()); }
  bool IsSpentAt(uint32_t now) const { return !(StrengthAt(now) > 0); }
  /// A disc fading from navy (aqua once reinforced) toward the floor's green.
  void Draw(TCanvas& Canvas) const override;

  uint32_t FCreated = 0;
  TObjId FOwner = 0;  ///< the laying ant's identity; compared only
  uint32_t FExpires = 0;
  int32_t FDuration = 0;       ///< seconds
  int32_t FReinforcement = 0;  ///< seconds
};
