#!/usr/bin/env bash
# The desktop entry and the AppStream metadata validate cleanly, and the Debian package
# this build makes passes lintian with no error. Usage: package_test.sh SOURCE BUILD
set -u
src="$1"
build="$2"
fail() { echo "FAIL: $*"; exit 1; }
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
hints="$(desktop-file-validate "$src/packaging/org.trelvo.Trelvo.desktop" 2>&1)" ||
  fail "desktop-file-validate: $hints"
[ -z "$hints" ] || fail "desktop-file-validate: $hints"
appstreamcli validate --no-net "$src/packaging/org.trelvo.Trelvo.metainfo.xml" ||
  fail "appstreamcli validate refused the metainfo"
(cd "$build" && cpack -G DEB -B "$dir" >"$dir/cpack.log" 2>&1) || { cat "$dir/cpack.log"; fail "cpack failed"; }
deb="$(ls "$dir"/trelvo_*.deb 2>/dev/null | head -1)"
[ -n "$deb" ] || fail "no package made"
for path in ./usr/share/doc/trelvo/copyright ./usr/share/doc/trelvo/changelog.Debian.gz \
  ./usr/share/man/man1/trelvo-run.1.gz ./usr/share/icons/hicolor/256x256/apps/trelvo.png \
  ./usr/share/metainfo/org.trelvo.Trelvo.metainfo.xml; do
  dpkg-deb -c "$deb" | grep -q " $path\$" || fail "the package lacks $path"
done
# The installed programs write nothing where the package lives, so that removing it
# leaves nothing: the experiment tool runs from the package's files, unpacked.
dpkg-deb -x "$deb" "$dir/root"
before="$(cd "$dir/root" && find . | sort)"
printf '{"frames": 5, "vary": {"speed": [50, 60]}}' > "$dir/e.json"
env -u PYTHONDONTWRITEBYTECODE "$dir/root/usr/bin/trelvo-experiment" plan "$dir/e.json" > "$dir/plan.txt" || fail "the installed tool did not run"
[ "$(wc -l < "$dir/plan.txt")" -eq 2 ] || fail "the installed tool planned $(wc -l < "$dir/plan.txt") runs"
env -u PYTHONDONTWRITEBYTECODE "$dir/root/usr/bin/trelvo-experiment" report "$dir/none" 2>/dev/null
# Where Debian's Python finds it: `import trelvo_experiment` works.
PYTHONPATH="$dir/root/usr/lib/python3/dist-packages" /usr/bin/python3 -B -c \
  'import trelvo_experiment.plan, trelvo_experiment.version as v; print(v.version())' \
  > "$dir/import.txt" 2>&1 || fail "the installed package does not import: $(cat "$dir/import.txt")"
# The model description that reports and bundles carry comes with it.
model="$(PYTHONPATH="$dir/root/usr/lib/python3/dist-packages" /usr/bin/python3 -B -c \
  'from trelvo_experiment import documents; print(documents.model_source())' 2>&1)"
[ "$model" = "$dir/root/usr/lib/python3/dist-packages/trelvo_experiment/model.md" ] ||
  fail "the installed tool does not find its model description: $model"
after="$(cd "$dir/root" && find . | sort)"
[ "$before" = "$after" ] || fail "running the installed tool wrote: $(diff <(echo "$before") <(echo "$after") | grep '^>')"
lintian --fail-on error "$deb" 2>&1 | tee "$dir/lintian.log"
[ "${PIPESTATUS[0]}" -eq 0 ] || fail "lintian found errors"
grep -q '^E:' "$dir/lintian.log" && fail "lintian found errors"
# An optimised build without the sanitizers has Debian's hardening.
if grep -q '^TRELVO_SANITIZE:BOOL=OFF' "$build/CMakeCache.txt" &&
  grep -qE '^CMAKE_BUILD_TYPE:STRING=(Release|RelWithDebInfo)$' "$build/CMakeCache.txt"; then
  lintian --pedantic --tags hardening-no-bindnow,hardening-no-fortify-functions,hardening-no-relro,hardening-no-pie \
    "$deb" > "$dir/hardening.log" 2>&1
  grep -q 'hardening-' "$dir/hardening.log" && fail "not hardened: $(grep hardening- "$dir/hardening.log")"
fi
echo "1 passed, 0 failed"
