/*
 * Vector code runs only where the processor has every AVX-512 set tested and the switch allows it.
 */
#include "sim/Vectors.h"

namespace {

bool processorHasVectors() {
#ifdef TRELVO_VECTORS
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("avx512dq");
#else
  return false;
#endif
}

bool allowed = true;

}  // namespace

bool VectorsOn() {
  // Probed once; later calls reread only the switch.
  static const bool processorHas = processorHasVectors();
  return processorHas && allowed;
}

void SetVectorsAllowed(bool allow) {
  allowed = allow;
}
