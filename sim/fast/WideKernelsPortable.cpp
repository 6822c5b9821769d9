/*
 * Compiles the shared kernels over the plain C++ lanes into one table, and looks up the table of a
 * given body.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/fast/HeadingKernels.h"
#include "sim/fast/WideKernels.h"

namespace {
using L = TPortableLanes;
}  // namespace

#include "sim/fast/WideKernels.inc"

const TWideKernels kPortableKernels = {
    headingsInEights,       weighInEights,    headAndWeighInEights, estimateInEights,
    weighAndSettleInEights, keepNearInEights, firstTouchingInEights};

const TWideKernels& KernelsOf(TLanes lanes) {
  // The explicit return type hands back the table itself; a deduced one would copy it.
  return WithKernels(lanes, [](const TWideKernels& k) -> const TWideKernels& { return k; });
}
