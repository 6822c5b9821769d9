#!/usr/bin/env bash
# The runner's command line: outputs appear only when a run succeeds, bad input exits 2.
set -u
run="$1"
golden="$2"
version="$3"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cat > "$dir/ok.json" <<'JSON'
{"frames": 30, "commands": [{"frame": 0, "do": "release_searching", "count": "5"}]}
JSON
"$run" "$dir/ok.json" --records "$dir/r.txt" --trace "$dir/t.txt" --trace-every 10 2>"$dir/err" || fail "ok run exited $?"
[ "$(wc -l < "$dir/r.txt")" -eq 5 ] || fail "expected 5 records"
[ "$(grep -c '^F ' "$dir/t.txt")" -eq 3 ] || fail "expected 3 traced frames"
grep -q "frames per second" "$dir/err" || fail "no frames per second on standard error"
[ -z "$(ls "$dir" | grep tmp)" ] || fail "temporary files left behind"

out="$("$run" "$dir/ok.json" --summary --header 2>/dev/null)" || fail "summary run failed"
[ "$(echo "$out" | wc -l)" -eq 2 ] || fail "summary should be a header and one line"
echo "$out" | head -1 | grep -q '^scenario,clock,frames' || fail "bad header"

printf '{"frames": 10, "bogus": 1}' > "$dir/bad.json"
"$run" "$dir/bad.json" --records "$dir/bad.txt" 2>"$dir/err"
[ $? -eq 2 ] || fail "bad key should exit 2"
grep -q 'bad.json: "bogus": is not a key' "$dir/err" || fail "message should name the file and key"
[ ! -e "$dir/bad.txt" ] || fail "no output file after bad input"

printf '{"frames": ' > "$dir/broken.json"
"$run" "$dir/broken.json" 2>/dev/null; [ $? -eq 2 ] || fail "invalid JSON should exit 2"
"$run" "$dir/none.json" 2>/dev/null; [ $? -eq 2 ] || fail "a missing file should exit 2"
"$run" "$dir/ok.json" --set nope=1 2>/dev/null; [ $? -eq 2 ] || fail "a bad override should exit 2"
"$run" 2>/dev/null; [ $? -eq 2 ] || fail "no scenario should exit 2"

# Conventional command lines: --opt=value, the -- terminator, --help, --version, and a
# clear error for an unknown option.
"$run" "$dir/ok.json" --records="$dir/eq.txt" --trace-every=10 --trace="$dir/eqt.txt" 2>/dev/null ||
  fail "--opt=value run exited $?"
cmp -s "$dir/r.txt" "$dir/eq.txt" || fail "--records=FILE should write the same records"
cmp -s "$dir/t.txt" "$dir/eqt.txt" || fail "--trace-every=10 should trace as --trace-every 10"
cp "$dir/ok.json" "$dir/-dash.json"
"$run" --records "$dir/dd.txt" -- "$dir/-dash.json" 2>/dev/null || fail "a scenario after -- exited $?"
cmp -s "$dir/r.txt" "$dir/dd.txt" || fail "the scenario after -- should run"
[ "$("$run" --version)" = "trelvo-run $version" ] || fail "--version should print trelvo-run $version"
"$run" --help | grep -q '^usage: trelvo-run' || fail "--help should print the usage"
"$run" "$dir/ok.json" --bogus 2>"$dir/err"; [ $? -eq 2 ] || fail "an unknown option should exit 2"
grep -q -- '--bogus' "$dir/err" || fail "the message should name the unknown option"
"$run" "$dir/ok.json" --trace-every=0 2>/dev/null; [ $? -eq 2 ] || fail "--trace-every=0 should exit 2"

# The records file is replaced only by a successful run.
echo "old" > "$dir/keep.txt"
"$run" "$dir/bad.json" --records "$dir/keep.txt" 2>/dev/null
[ "$(cat "$dir/keep.txt")" = "old" ] || fail "a failed run must not touch an existing output"

"$run" "$golden" --records "$dir/g.txt" 2>/dev/null || fail "golden run failed"

# A saved world goes on where the run stopped: the records of a run saved at frame 1000
# and continued are the whole run's.
"$run" "$golden" --save-state "$dir/w.json" --save-at 1000 --records "$dir/w-records.txt" 2>/dev/null ||
  fail "saving a world failed"
"$run" --from-state "$dir/w.json" --records "$dir/rest.txt" 2>/dev/null || fail "going on failed"
cmp -s "$dir/g.txt" "$dir/rest.txt" || fail "a continued run should give the whole run's records"
"$run" --from-state "$dir/w.json" "$dir/ok.json" --reseed 3 --records "$dir/fork-records.txt" 2>/dev/null ||
  fail "a reseeded fork failed"
head -c 300 "$dir/w.json" > "$dir/cut.json"
"$run" --from-state "$dir/cut.json" --records "$dir/none.txt" 2>"$dir/err"
[ $? -eq 2 ] || fail "a damaged saved world should exit 2"
[ "$(wc -l < "$dir/err")" -eq 1 ] && grep -q 'cut.json: is not valid JSON' "$dir/err" ||
  fail "a damaged saved world should give one line naming it: $(cat "$dir/err")"
[ ! -e "$dir/none.txt" ] || fail "no output after a damaged saved world"
"$run" "$dir/ok.json" --save-at 5 2>/dev/null; [ $? -eq 2 ] || fail "--save-at needs --save-state"
"$run" "$dir/ok.json" --reseed 2 2>/dev/null; [ $? -eq 2 ] || fail "--reseed needs --from-state"
"$run" "$dir/ok.json" --save-state "$dir/late.json" --save-at 31 2>/dev/null
[ $? -eq 2 ] && [ ! -e "$dir/late.json" ] || fail "a frame beyond the run should be refused"
"$run" --from-state "$dir/w.json" --save-state "$dir/w.json" 2>/dev/null
[ $? -eq 2 ] || fail "saving onto the world read should be refused"

echo "1 passed, 0 failed"
