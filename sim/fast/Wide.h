#pragma once

// Wide versions of the step's innermost loops. Each loop keeps its portable form; where
// the processor has 512-bit vectors (AVX-512 F, VL and DQ), a vector form that computes
// the identical values runs instead, chosen at run time, so one build runs everywhere.
// The vector functions carry TRELVO_VECTOR_TARGET and run only when VectorsOn().
// TRELVO_VECTORS=off in the environment keeps every loop to its portable form.

#if defined(__x86_64__) && defined(__GNUC__)
#define TRELVO_VECTORS 1
// GCC 12's AVX-512 headers trip its own -Wmaybe-uninitialized and -Wuninitialized on
// their placeholder operands (GCC bug 105593); the warning is about the header, not
// about this code.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#define TRELVO_VECTOR_TARGET __attribute__((target("avx512f,avx512vl,avx512dq")))
#endif

/// Whether the vector forms run: the processor has them and they are allowed.
bool VectorsOn();
/// Whether this processor has the vector forms' instructions.
bool ProcessorHasVectors();
/// Whether the environment allows the vector forms (TRELVO_VECTORS is not "off").
bool VectorsAllowedByEnvironment();
/// Allows or forbids the vector forms; tests run both forms and compare them.
void SetVectorsAllowed(bool allowed);
