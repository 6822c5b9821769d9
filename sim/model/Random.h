#pragma once

#include <cstdint>

/// The random source of a world: a 32-bit linear congruential generator on its seed.
/// Only the ants draw from it, and each ant's construction reseeds it.

/// An integer in [0, N): the high half of the 64-bit product of the stepped seed and N
/// (N taken as unsigned). Random(0) and Random(1) give 0.
int32_t Random(uint32_t& RandSeed, int32_t N);
/// The stepped seed over 2^32, in [0, 1).
double RandomFraction(uint32_t& RandSeed);
