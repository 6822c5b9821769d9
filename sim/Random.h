#pragma once

#include <cstdint>

/// The one random source of the program: a 32-bit linear congruential generator.
/// Only the ants draw from it, and each ant's construction reseeds it.
extern uint32_t RandSeed;

/// An integer in [0, N): the high half of the 64-bit product of the stepped seed and N
/// (N taken as unsigned). Random(0) and Random(1) give 0.
int32_t Random(int32_t N);
/// The stepped seed over 2^32, in [0, 1).
double RandomFraction();
