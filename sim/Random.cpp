/*
 * Steps one shared seed, wrapping modulo 2^32, and scales the result.
 */
#include "sim/Random.h"

uint32_t RandSeed = 0;

namespace {
uint32_t nextSeed() {
  RandSeed = RandSeed * 134775813u + 1u;
  return RandSeed;
}
}  // namespace

int32_t Random(int32_t N) {
  // A stepped seed of 2147483648 with N = 10 gives 5.
  const uint64_t product = uint64_t{nextSeed()} * static_cast<uint32_t>(N);
  return static_cast<int32_t>(static_cast<uint32_t>(product >> 32));
}

double RandomFraction() {
  return nextSeed() / 4294967296.0;
}
