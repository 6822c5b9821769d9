#!/usr/bin/env bash
# The runner's command line: outputs appear only when a run succeeds, bad input exits 2.
set -u
run="$1"
golden="$2"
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

# The records file is replaced only by a successful run.
echo "old" > "$dir/keep.txt"
"$run" "$dir/bad.json" --records "$dir/keep.txt" 2>/dev/null
[ "$(cat "$dir/keep.txt")" = "old" ] || fail "a failed run must not touch an existing output"

"$run" "$golden" --records "$dir/g.txt" 2>/dev/null || fail "golden run failed"

# A sweep: one summary row per combination, after a header.
sweep="$3"
"$sweep" "$dir/ok.json" -p speed=50,100 -p stochastic=true,false -c 0,5 -j 2 -r "$run" -o "$dir/sweep.csv" \
  || fail "sweep failed"
[ "$(wc -l < "$dir/sweep.csv")" -eq 9 ] || fail "sweep should give a header and 8 rows"
head -1 "$dir/sweep.csv" | grep -q '^speed,stochastic,clock,scenario,' || fail "bad sweep header"
[ "$("$sweep" "$dir/ok.json" -p speed=1,2,3 -c 0,1 --list -r "$run" | wc -l)" -eq 6 ] || fail "sweep --list"
# Bad grids are refused before anything runs, and no table is written.
bad_sweeps=("-p speed=" "-p speed=50,,60" "-p speed=50," "-p speed=*" "-p speed=50 clock=7"
            "-p speed=1|-p speed=2" "-j 0" "-p =5" "-c 1,,2")
for args in "${bad_sweeps[@]}"; do
  IFS='|' read -ra split <<< "$args"
  set -f
  argv=()
  for a in "${split[@]}"; do argv+=("${a%% *}" "${a#* }"); done
  set +f
  "$sweep" "$dir/ok.json" "${argv[@]}" -r "$run" -o "$dir/bad.csv" 2>"$dir/err"
  [ $? -eq 2 ] || fail "sweep $args should exit 2"
  grep -q '^sweep: ' "$dir/err" || fail "sweep $args: no message"
  [ ! -e "$dir/bad.csv" ] || fail "sweep $args wrote a table"
done
# A failed run's own message is shown, and the old table is kept.
echo "old table" > "$dir/keep.csv"
"$sweep" "$dir/ok.json" -p nope=1 -r "$run" -o "$dir/keep.csv" 2>"$dir/err" && fail "a failed run should fail the sweep"
grep -q 'cannot be set from the command line' "$dir/err" || fail "the run's message was lost: $(cat "$dir/err")"
[ "$(cat "$dir/keep.csv")" = "old table" ] || fail "a failed sweep replaced the table"
# Stopping the sweep stops its runs.
printf '{"frames": 100000000, "commands": [{"frame": 0, "do": "release_regular", "count": "50"}]}' > "$dir/long.json"
"$sweep" "$dir/long.json" -p speed=50,60 -j 2 -r "$run" -o "$dir/long.csv" 2>/dev/null & spid=$!
for _ in $(seq 50); do pgrep -f "$dir/long.json" >/dev/null && break; sleep 0.1; done
pgrep -f "$dir/long.json" >/dev/null || fail "the long sweep never started its runs"
kill -TERM "$spid"; wait "$spid"
sleep 0.5
pgrep -f "$dir/long.json" >/dev/null && { pkill -f "$dir/long.json"; fail "runs outlived the sweep"; }
[ -z "$(ls -A "$dir" | grep -e '\.tmp-' -e '^\.long')" ] || fail "the sweep left files behind"

echo "1 passed, 0 failed"
