#!/usr/bin/env bash
# Builds everything with warnings as errors (installing what is missing) and runs every
# test through CTest. GUI tests run on Qt's offscreen platform.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/common.sh"
"$root/scripts/deps.sh" "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
cmake -S "$root" -B "$root/build/test" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTRELVO_BUILD_TESTS=ON -DTRELVO_WERROR=ON
cmake --build "$root/build/test"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$root/build/test" --output-on-failure -j "$(nproc)"
