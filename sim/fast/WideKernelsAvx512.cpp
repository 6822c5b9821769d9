// Every header comes first: only the kernels below are compiled for AVX-512, and they run
// only where the processor has it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/fast/HeadingKernels.h"
#include "sim/fast/WideAvx512.h"
#include "sim/fast/WideKernels.h"

#ifdef TRELVO_VECTORS

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512vl,avx512dq,popcnt"))), \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512vl,avx512dq,popcnt")
#endif

namespace {
using L = TAvx512Lanes;
}  // namespace

#include "sim/fast/WideKernels.inc"

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

const TWideKernels kAvx512Kernels = {
    headingsInEights,       weighInEights,    headAndWeighInEights, estimateInEights,
    weighAndSettleInEights, keepNearInEights, firstTouchingInEights};

#endif
