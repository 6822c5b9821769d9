#include "sim/fast/Wide.h"

#include <cstdlib>
#include <cstring>

namespace {

TLanes processorLanes() {
#ifdef TRELVO_VECTORS
  __builtin_cpu_init();
  // Both bodies count lanes by the population count, which every processor with AVX2
  // has; asked all the same.
  if (!__builtin_cpu_supports("popcnt")) return TLanes::Portable;
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
      __builtin_cpu_supports("avx512dq"))
    return TLanes::Avx512;
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return TLanes::Avx2;
#endif
  return TLanes::Portable;
}

TLanes widestProcessorLanes() {
  static const TLanes widest = processorLanes();
  return widest;
}

TLanes allowedByEnvironment() {
  const char* v = std::getenv("TRELVO_VECTORS");
  if (v != nullptr && std::strcmp(v, "off") == 0) return TLanes::Portable;
  if (v != nullptr && std::strcmp(v, "avx2") == 0) return TLanes::Avx2;
  return TLanes::Avx512;
}

TLanes narrower(TLanes a, TLanes b) {
  return a < b ? a : b;
}

// Set before any world runs and only changed by tests between runs; every thread reads
// the same.
TLanes chosen = narrower(widestProcessorLanes(), allowedByEnvironment());

}  // namespace

const char* LanesName(TLanes lanes) {
  switch (lanes) {
    case TLanes::Avx512:
      return "avx512";
    case TLanes::Avx2:
      return "avx2";
    case TLanes::Portable:
      break;
  }
  return "portable";
}

bool ProcessorHasLanes(TLanes lanes) {
  // Every processor with AVX-512 F, VL and DQ has AVX2 and FMA too.
  return lanes <= widestProcessorLanes();
}

TLanes LanesAllowedByEnvironment() {
  static const TLanes byEnvironment = allowedByEnvironment();
  return byEnvironment;
}

void SetLanesAllowed(TLanes widest) {
  chosen = narrower(widestProcessorLanes(), widest);
}

TLanes ChosenLanes() {
  return chosen;
}

std::vector<TLanes> RunnableLanes() {
  std::vector<TLanes> runnable;
  for (const TLanes l : {TLanes::Portable, TLanes::Avx2, TLanes::Avx512}) {
    if (ProcessorHasLanes(l) && l <= LanesAllowedByEnvironment()) runnable.push_back(l);
  }
  return runnable;
}
