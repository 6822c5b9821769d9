/*
 * Steps the caller's seed once per draw, then scales it to the range asked for.
 */
#include "sim/model/Random.h"

namespace {
uint32_t nextSeed(uint32_t& RandSeed) {
  RandSeed = RandSeed * 134775813u + 1u;
  return RandSeed;
}
}  // namespace

int32_t Random(uint32_t& RandSeed, int32_t N) {
  // A stepped seed of 2^31 with N = 360 gives 180.
  const uint64_t product = uint64_t{nextSeed(RandSeed)} * static_cast<uint32_t>(N);
  return static_cast<int32_t>(static_cast<uint32_t>(product >> 32));
}

double RandomFraction(uint32_t& RandSeed) {
  return nextSeed(RandSeed) / 4294967296.0;
}
