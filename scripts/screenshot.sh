#!/usr/bin/env bash
# Takes the screenshot the AppStream metadata shows: the window under Xvfb with openbox,
# playing examples/foraging.json for a few seconds. Usage: screenshot.sh [OUT.png]
# (default docs/screenshot.png). Builds the program first when it is missing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/docs/screenshot.png}"
source "$root/scripts/common.sh"
"$root/scripts/deps.sh" "${BUILD_PACKAGES[@]}" xvfb openbox imagemagick
program="$root/build/release/trelvo"
if [ ! -x "$program" ]; then
  cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRELVO_BUILD_TESTS=OFF
  cmake --build "$root/build/release"
fi
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
sleep 1
DISPLAY="$display" openbox &
sleep 1
# A fresh configuration folder: the screenshot shows the built-in preset.
config="$(mktemp -d)"
DISPLAY="$display" XDG_CONFIG_HOME="$config" "$program" --scenario "$root/examples/foraging.json" &
app=$!
sleep 12
DISPLAY="$display" import -window root "$out"
kill "$app" 2>/dev/null || true
rm -rf "$config"
echo "$out"
