#pragma once

#include <cstdint>
#include <vector>

#include "sim/model/Random.h"
#include "sim/model/objSim.h"

/// What the objects of one world share besides the world list: the random source, the
/// ant serials, the markers, the indicator switch and the two removal channels. Each
/// world has its own, so that worlds never meet, in one thread or in several.
struct TSimContext {
  /// The seed of the world's random source; each ant's construction reseeds it.
  uint32_t RandSeed = 0;
  /// Serial of the next ant constructed; never reset while the world lives.
  int32_t AntCounter = 1;
  /// Marker positions, dragged with the mouse and read by the ants and the records.
  TDoublePoint InPoint;
  TDoublePoint OutPoint;
  /// Follows the "Display indicators" check box.
  bool ShowIndicators = false;
  /// Objects waiting to leave the world at the start of the next render. Not owning; an
  /// identity may be listed twice.
  std::vector<TObjId> PendingRemoval;
  /// Ants (and, after "Eliminate Ants", any object) waiting to leave through OUT at the
  /// next render. Not owning; an identity may be listed twice.
  std::vector<TObjId> ArrivedAnts;

  int32_t Random(int32_t N) { return ::Random(RandSeed, N); }
  double RandomFraction() { return ::RandomFraction(RandSeed); }
};
