#include "sim/fast/Wide.h"

#include <cstdlib>
#include <cstring>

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

bool allowedByEnvironment() {
  const char* v = std::getenv("TRELVO_VECTORS");
  return v == nullptr || std::strcmp(v, "off") != 0;
}

// Set before any world runs and only changed by tests between runs; every thread reads
// the same.
bool allowed = allowedByEnvironment();

}  // namespace

bool ProcessorHasVectors() {
  static const bool has = processorHasVectors();
  return has;
}

bool VectorsAllowedByEnvironment() {
  static const bool byEnvironment = allowedByEnvironment();
  return byEnvironment;
}

bool VectorsOn() {
  return ProcessorHasVectors() && allowed;
}

void SetVectorsAllowed(bool allow) {
  allowed = allow;
}
