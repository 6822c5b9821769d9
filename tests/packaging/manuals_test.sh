#!/usr/bin/env bash
# Each program answers --version with the project's version, without a display, and its
# --help names exactly the options its manual page names.
# Usage: manuals_test.sh VERSION MANDIR PROGRAM...
set -u
version="$1"
mandir="$2"
shift 2
fail() { echo "FAIL: $*"; exit 1; }
options() { grep -o -- '--[a-z][a-z-]*' | grep -v -- '-$' | sort -u; }
for program in "$@"; do
  name="$(basename "$program")"
  got="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --version)" ||
    fail "$name --version exited $?"
  [ "$got" = "$name $version" ] || fail "$name --version printed '$got', not '$name $version'"
  help="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --help)" ||
    fail "$name --help exited $?"
  page="$(MANWIDTH=200 man -l -Tutf8 "$mandir/$name.1" 2>/dev/null | col -b)"
  [ -n "$page" ] || fail "no manual page for $name"
  diff <(echo "$help" | options) <(echo "$page" | options) >/tmp/manuals_diff.$$ ||
    { cat /tmp/manuals_diff.$$; rm -f /tmp/manuals_diff.$$; fail "$name: --help (<) and its manual (>) differ"; }
  rm -f /tmp/manuals_diff.$$
done
echo "1 passed, 0 failed"
