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

const TWideKernels& ChosenKernels() {
#ifdef TRELVO_VECTORS
  if (VectorsOn()) return kAvx512Kernels;
#endif
  return kPortableKernels;
}
