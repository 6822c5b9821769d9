#!/usr/bin/env bash
# What the runner does with the files it is given: outputs that are not regular files,
# outputs that collide, interrupted runs, and inputs that are not what they should be.
# Every case ends with a message and the expected status, and nothing outside the named
# outputs changes.
set -u
run="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
leftovers() { find . -name '*.tmp-*' ! -type l | grep -q . && fail "$1: temporary files left: $(find . -name '*.tmp-*')"; }

cat > ok.json <<'JSON'
{"frames": 30, "commands": [{"frame": 0, "do": "release_searching", "count": "5"}]}
JSON
printf '[slow]\nspeed=20\n' > p.ini
printf '{"preset_file": "p.ini", "preset": "slow", "frames": 5}\n' > preset.json

# --- Outputs: (name, options, expected status, check) ---------------------------------
expect() {  # NAME STATUS CHECK -- ARGS...
  local name="$1" want="$2" check="$3"
  shift 4
  "$run" "$@" >out.txt 2>err.txt
  local got=$?
  [ "$got" -eq "$want" ] || fail "$name: exit $got, expected $want: $(head -c 300 err.txt)"
  eval "$check" || fail "$name: $check"
  leftovers "$name"
}
ln -s real.txt link.txt
mkfifo fifo
# Devices of our own in the test's folder (the system's are never used as outputs): a full
# disk and a null device, where the process may make nodes.
if mknod full c 1 7 2>/dev/null && mknod null c 1 3 2>/dev/null; then
  expect "records to a device stay a device" 1 '[ -c full ] && grep -q "No space left" err.txt' -- ok.json --records full
  expect "records to a null device" 0 '[ -c null ]' -- ok.json --records null
  # Standard output takes everything before any file is put in place.
  rm -f late.txt
  "$run" ok.json --records late.txt --summary >full 2>err.txt && fail "a summary to a full disk exited 0"
  [ ! -e late.txt ] || fail "the records were put in place though standard output failed"
  expect "a device that fails before standard output is written" 1 '[ ! -s out.txt ]' -- ok.json --trace full
  # Help and the summary header to a full disk fail.
  "$run" --help >full 2>/dev/null && fail "--help to a full disk exited 0"
  "$run" --summary-header >full 2>/dev/null && fail "--summary-header to a full disk exited 0"
  mknod zero c 1 5
else
  echo "skipped: the device cases (making device nodes needs root)"
  : > zero
fi
expect "records through a symlink update its target" 0 '[ -L link.txt ] && [ "$(wc -l < real.txt)" -eq 5 ]' -- ok.json --records link.txt
expect "records to standard output" 0 '[ "$(wc -l < out.txt)" -eq 5 ]' -- ok.json --records -
(cat fifo > fifo.txt) & reader=$!
expect "records to a FIFO" 0 'wait $reader; [ -p fifo ] && [ "$(wc -l < fifo.txt)" -eq 5 ]' -- ok.json --records fifo
expect "one file for two outputs" 2 'grep -q "name the same file" err.txt && [ ! -e same.txt ]' -- ok.json --records same.txt --trace same.txt
expect "the same file by two names" 2 'grep -q "name the same file" err.txt' -- ok.json --records link.txt --trace real.txt
expect "an output over the scenario" 2 'grep -q "is an input" err.txt && grep -q frames ok.json' -- ok.json --records ok.json
expect "an output over the preset file" 2 'grep -q "is an input" err.txt && grep -q slow p.ini' -- preset.json --trace p.ini
expect "records wait for the trace" 1 '[ ! -e rec.txt ]' -- ok.json --records rec.txt --trace no/such/folder/t.txt
expect "two outputs on standard output" 2 'grep -q "the records and --runs would both go to standard output" err.txt && [ ! -s out.txt ]' -- ok.json --runs -
echo old > ro.txt
chmod 444 ro.txt
expect "a read-only output is kept" 1 'grep -q "is read-only" err.txt && [ "$(cat ro.txt)" = old ]' -- ok.json --records ro.txt
# A symlink planted under the name the temporary file would take (the runner's process id
# is the shell's, which execs it) is passed by.
echo keep > victim
sh -c 'ln -s victim planted.txt.tmp-$$-0; exec "$0" ok.json --records planted.txt' "$run" 2>err.txt \
  || fail "planted: $(cat err.txt)"
[ "$(cat victim)" = keep ] || fail "the planted symlink's target was written"
[ "$(wc -l < planted.txt)" -eq 5 ] || fail "planted: the records were not written"
rm -f planted.txt.tmp-*

# A file with two links is updated in place: the new contents must fit before the old
# are touched, and where they do not, both links keep the old.
if mkdir small && mount -t tmpfs -o size=5m tmpfs small 2>/dev/null; then
  cat > big.json <<'JSON'
{"frames": 220, "commands": [{"frame": 0, "do": "release_searching", "count": "100"}]}
JSON
  seq 1 20000 > small/h1
  ln small/h1 small/h2
  cp small/h1 h.old
  # The trace (3.2 MB) fits beside the old file but not twice over.
  "$run" big.json --records big-records.txt --trace small/h1 2>err.txt || fail "hard link: $(cat err.txt)"
  "$run" big.json --records big-records.txt --trace t.txt 2>/dev/null
  cmp -s small/h1 t.txt && cmp -s small/h2 t.txt || fail "hard link: the links do not hold the new trace"
  cp h.old small/h1
  head -c 3M /dev/zero > small/filler
  "$run" big.json --records big-records.txt --trace small/h1 2>err.txt && fail "hard link on a full disk exited 0"
  grep -q "No space left on device" err.txt || fail "hard link on a full disk: $(cat err.txt)"
  cmp -s small/h1 h.old && cmp -s small/h2 h.old || fail "hard link on a full disk: the old contents are lost"
  [ -z "$(find small -name '*.tmp-*')" ] || fail "hard link on a full disk: temporary files left"
  umount small
else
  echo "skipped: the full-disk cases (mounting a tmpfs needs root)"
fi

# Interrupted runs take their temporary files with them, whatever signal ends them.
cat > long.json <<'JSON'
{"frames": 100000000, "commands": [{"frame": 0, "do": "release_searching", "count": "200"}]}
JSON
for sig in INT TERM HUP PIPE USR1 ALRM; do
  "$run" long.json --records long.txt --trace long-trace.txt 2>/dev/null & pid=$!
  for _ in $(seq 50); do ls long-trace.txt.tmp-* >/dev/null 2>&1 && break; sleep 0.1; done
  sleep 0.3
  kill -s "$sig" "$pid"
  wait "$pid"
  [ $? -ne 0 ] || fail "SIG$sig: the run exited 0"
  leftovers "SIG$sig"
  [ ! -e long.txt ] && [ ! -e long-trace.txt ] || fail "SIG$sig: an output appeared"
done

# --- Inputs: each ends with status 2 and a message naming the file ----------------------
mkdir folder.json
mkfifo pipe.json
printf '{"frames": 5, "clock": 1e400}' > huge.json
printf '{"frames": 5, "parameters": 5}' > params.json
printf '{"frames": 5, "frames": 6}' > twice.json
printf '{"preset_file": "p.ini", "preset": "fast"}' > nopreset.json
printf '{"preset_file": "looped.ini", "preset": "slow"}' > loop.json
ln -s looped.ini looped.ini 2>/dev/null
deep="$(head -c 65000 /dev/zero | tr '\0' '[')$(head -c 65000 /dev/zero | tr '\0' ']')"
inputs=(
  "ok.json|\"speed\": the override's value|--set speed=$deep"
  "folder.json|is a directory|"
  "pipe.json|is not a regular file|"
  "zero|is not a regular file|"
  "huge.json|\"clock\": is not valid JSON|"
  "ok.json|\"speed\": the override's value|--set speed=1e400"
  "params.json|\"parameters\": must be an object|--set speed=60"
  "twice.json|\"frames\": is given twice|"
  "nopreset.json|\"fast\" is not a preset of|"
  "loop.json|Too many levels of symbolic links|"
  "ok.json|--trace-every needs a whole number|--trace-every 99999999999999999999"
)
for case in "${inputs[@]}"; do
  IFS='|' read -r file message extra <<< "$case"
  # shellcheck disable=SC2086
  timeout 10 "$run" "$file" $extra >/dev/null 2>err.txt
  got=$?
  [ "$got" -eq 2 ] || fail "$file $extra: exit $got, expected 2"
  grep -qF -- "$message" err.txt || fail "$file $extra: message '$(head -c 200 err.txt)'"
done

# A value the panel would limit runs limited, and says so.
"$run" ok.json --set speed=1000 --summary >/dev/null 2>err.txt || fail "a limited value should still run"
grep -q 'warning: ok.json: "parameters.speed": 1000 is limited to 500' err.txt || fail "no warning: $(cat err.txt)"


if [ "$failures" -eq 0 ]; then echo "1 passed, 0 failed"; else echo "0 passed, 1 failed"; exit 1; fi
