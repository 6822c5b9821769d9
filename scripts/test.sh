#!/usr/bin/env bash
# Checks the formatting and the core under clang-tidy, builds everything with warnings as
# errors (installing what is missing) and runs every
# test through CTest (the equivalence and kernel tests again in each narrower body of the
# kernels, TRELVO_VECTORS=avx2 and =off), then builds again with AddressSanitizer (leaks included) and
# UndefinedBehaviorSanitizer and runs every test once more. GUI tests run on Qt's
# offscreen platform.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/common.sh"
"$root/scripts/deps.sh" "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${TOOL_PACKAGES[@]}"
export QT_QPA_PLATFORM=offscreen

# Every C++ file is formatted as the root's .clang-format says.
unformatted="$(cd "$root" && find app bench eventlog fuzz packaging platform runner settings sim tests world \
  \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 clang-format --dry-run 2>&1 | { grep 'warning:' || true; } |
  cut -d: -f1 | sort -u)"
if [ -n "$unformatted" ]; then
  echo "Not formatted (run clang-format -i on them):" >&2
  echo "$unformatted" >&2
  exit 1
fi

# The core under clang-tidy's checks (.clang-tidy), any finding an error.
cmake -S "$root" -B "$root/build/tidy" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTRELVO_BUILD_GUI=OFF -DTRELVO_BUILD_TESTS=OFF -DTRELVO_CLANG_TIDY=ON -DTRELVO_WERROR=ON
cmake --build "$root/build/tidy" --target trelvo_core

cmake -S "$root" -B "$root/build/test" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTRELVO_BUILD_TESTS=ON -DTRELVO_WERROR=ON
cmake --build "$root/build/test"
ctest --test-dir "$root/build/test" --output-on-failure -j "$(nproc)"
# Again with the kernels kept to AVX2, as on most processors, and to their portable body,
# as on one without AVX2.
for body in avx2 off; do
  TRELVO_VECTORS=$body ctest --test-dir "$root/build/test" --output-on-failure -j "$(nproc)" \
    -R 'Equivalence|Kernels|Lanes|Determinism|Golden|MarkIndex|BodyGrid|Sensing|WorldState'
done

cmake -S "$root" -B "$root/build/sanitize" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTRELVO_BUILD_TESTS=ON -DTRELVO_WERROR=ON -DTRELVO_SANITIZE=ON
cmake --build "$root/build/sanitize"
ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir "$root/build/sanitize" --output-on-failure -j "$(nproc)"
