"""The experiment tool: its plan, its runs on a real trelvo-run, its statistics' wiring."""

import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

import pandas as pd
import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))

from trelvo_experiment.plan import ExperimentError, parse_experiment, replicate_clock  # noqa: E402
from trelvo_experiment.report import spreadsheet_safe  # noqa: E402

TOOL = Path(__file__).resolve().parents[2] / "tools" / "trelvo-experiment"

SMALL = {
    "width": 600, "height": 400, "in": [300, 200], "out": [316, 211], "frames": 120,
    "vary": {"sensorial_radius": [30, 90]}, "replicates": 3, "seed": 7, "series_every": 30,
    "commands": [{"frame": 0, "do": "release_regular", "count": "12"},
                 {"frame": 0, "do": "release_searching", "count": "3"}],
}
# OUT far away: a run of a quarter of a second or more, long enough to be stopped halfway.
SLOW = dict(SMALL, out=[590, 390], frames=60000)
# OUT out of reach: runs that go on until they are stopped.
ENDLESS = dict(SMALL, out=[-900, -900], frames=10**7)


def test_replicate_clocks_are_splitmix64_outputs_made_odd():
    # SplitMix64 seeded 0 first gives 0xE220A8397B1DCDAF: its low half is 0x7B1DCDAF.
    assert replicate_clock(0, 0) == 0x7B1DCDAF
    assert [replicate_clock(2026, r) for r in range(3)] == [2442431779, 3979691357, 3454187663]
    assert replicate_clock(2**64 - 1, 1) == 3690365641
    assert all(replicate_clock(s, r) % 2 == 1 for s in (0, 1, 99) for r in range(50))


def _exp(doc):
    return parse_experiment(json.dumps(doc), "e.json")


def test_every_grid_point_runs_on_the_same_clocks():
    runs = list(_exp(SMALL).runs())
    assert [(r["point"], r["replicate"]) for r in runs] == [(p, r) for p in range(2) for r in range(3)]
    by_point = {}
    for r in runs:
        by_point.setdefault(r["point"], []).append(r["clock"])
        assert r["run"].endswith(f"-r{r['replicate']:03d}")
    assert by_point[0] == by_point[1] == [replicate_clock(7, r) for r in range(3)]
    assert len({r["run"] for r in runs}) == 6 and len({r["scenario"] for r in runs}) == 6


def test_a_run_is_named_by_its_values_not_its_place_in_the_grid():
    names = {r["vary"]["sensorial_radius"]: r["run"] for r in _exp(SMALL).runs() if r["replicate"] == 0}
    grown = {r["vary"]["sensorial_radius"]: r["run"]
             for r in _exp(dict(SMALL, vary={"sensorial_radius": [10, 90, 30]})).runs() if r["replicate"] == 0}
    assert grown[30] == names[30] and grown[90] == names[90]
    # The same place named or pointed at, and the list order, name the same runs.
    pointed = _exp(dict(SMALL, parameters={"sensorial_radius": 1},
                        vary={"/parameters/sensorial_radius": [90, 30]}))
    assert {r["run"] for r in pointed.runs()} == {r["run"] for r in _exp(SMALL).runs()}


@pytest.mark.parametrize("change, message", [
    ({"vary": {"sensorial_radius": [30, 151]}}, '"vary.sensorial_radius": 151 is not a whole number from 1 to 150'),
    ({"vary": {"speed": [10]}}, '"vary.speed": 10 is not a whole number from 20 to 500'),
    ({"vary": {"stochastic": [1]}}, '"vary.stochastic": 1 is not true or false'),
    ({"vary": {"speed": ["50 clock=7"]}}, '"vary.speed": "50 clock=7" is not a whole number'),
    ({"vary": {"speed": []}}, '"vary.speed": must be a non-empty list'),
    ({"vary": {"speed": [50, 50]}}, '"vary.speed": lists a value twice'),
    ({"vary": {"bogus": [1]}}, '"vary.bogus": is neither a parameter nor a JSON Pointer'),
    ({"replicates": 0}, '"replicates": must be a whole number'),
    # A replicates rule, an answer and a reference name what the report has.
    ({"replicates": {"min": 5, "max": 4, "until": {"share_out": 0.1}}}, '"replicates.max": must be at least min'),
    ({"replicates": {"min": 1, "max": 4, "until": {"share_out": 0.1}}}, '"replicates.min": must be a whole number from 2'),
    ({"replicates": {"min": 2, "max": 4, "until": {"share": 0.1}}}, '"replicates.until.share": is not an outcome'),
    ({"replicates": {"min": 2, "max": 4, "until": {"share_out": 0}}}, 'must be a half-width above 0'),
    ({"replicates": {"min": 2, "max": 4}}, '"replicates.until": must map an outcome'),
    ({"replicates": {"min": 2, "max": 4, "until": {"rmst_s": 1}, "step": 3}}, '"replicates.step": is not a key'),
    ({"answer": {"outcome": "median"}}, '"answer.outcome": must be one of share_out, rmst_s'),
    ({"answer": {"kind": "queen"}}, '"answer.kind": must be one of all, regular, searching'),
    ({"reference": {"speed": 50}}, '"reference.speed": is not a varied place'),
    ({"reference": {"sensorial_radius": 45}}, '"reference.sensorial_radius": is not one of its values: 45'),
    ({"clock": 5}, '"clock": comes from the seed'),
    # Pointers get the checks of the place they reach, in the one spelling that names it.
    ({"parameters": {"speed": 50}, "vary": {"/parameters/speed": [500, 600]}},
     '"vary./parameters/speed": 600 is not a whole number from 20 to 500'),
    ({"parameters": {"speed": 50}, "vary": {"/parameters": [{"speed": 100000}]}},
     '"vary./parameters": 100000 is not a whole number from 20 to 500 (speed)'),
    ({"vary": {"/clock": [1, 2]}}, '"vary./clock": is set by each replicate'),
    ({"vary": {"/replicates": [1, 2]}}, '"vary./replicates": does not point into the scenario'),
    ({"vary": {"/commands/0/count": ["5"], "/commands/00/count": ["10"]}},
     '"vary./commands/00/count": "00" is not an index of that list'),
    ({"vary": {"/commands/01/count": ["5"]}}, '"01" is not an index'),
    ({"vary": {"/commands/²/count": ["5"]}}, '"²" is not an index'),
    ({"vary": {"/commands/5/count": ["1"]}}, '"5" is not an index of that list: it has 2'),
    ({"vary": {"/commands/0/count": ["5"], "/commands/0": [{"frame": 0, "do": "clear_all"}]}},
     '"vary./commands/0": overlaps "/commands/0/count"'),
    ({"parameters": {"speed": 50}, "vary": {"speed": [60], "/parameters/speed": [70]}},
     '"vary./parameters/speed": names the same place as "speed"'),
    ({"vary": {"/parameters/speed": [60]}}, '"parameters" is not in the scenario'),
    ({"parameters": {}, "vary": {"/parameters/speed": [60]}},
     '"speed" is not in the scenario (to vary a parameter the scenario does not set, name it: "speed")'),
    ({"vary": {"/width~2": [1]}}, 'is not a JSON Pointer: "~" must be followed by 0 or 1'),
    ({"vary": {"/width/0": [1]}}, 'points inside a value that is neither an object nor a list'),
    # Values trelvo-run would read alike are refused: they would be identical runs.
    ({"vary": {"/commands/0/count": [5, "5", "7"]}}, 'mixes values of several types (number, text)'),
    ({"vary": {"/commands/0/count": ["05", "5"]}}, '"05" is not a number of ants'),
    ({"vary": {"/commands/0/count": ["x", "y"]}}, '"x" is not a number of ants'),
    ({"vary": {"/commands/0/count": [0, 5]}}, '0 is not a number of ants'),
    ({"vary": {"/commands/0": [{"frame": 0, "do": "release_regular", "count": "abc"}]}},
     '"abc" is not a number of ants'),
    ({"commands": [{"frame": 0, "do": "speed", "value": 50}], "vary": {"/commands/0/value": [50, 900]}},
     '900 is not a whole number from 20 to 500'),
    ({"vary": {"sensorial_radius": list(range(1, 151)), "speed": list(range(20, 501)),
               "ant_direction": list(range(361))}, "replicates": 2},
     "plans 52092300 runs, more than the 1000000 an experiment may hold"),
])
def test_a_bad_experiment_is_refused_naming_the_key(change, message):
    with pytest.raises(ExperimentError) as e:
        _exp({**SMALL, **change})
    assert message in str(e.value)
    assert str(e.value).startswith("e.json: ")


def test_a_key_given_twice_is_refused():
    with pytest.raises(ExperimentError, match='"replicates" is given twice'):
        parse_experiment('{"replicates": 2, "replicates": 3}', "e.json")


@pytest.mark.parametrize("cell, written", [
    ("=HYPERLINK(\"http://x\")", "'=HYPERLINK(\"http://x\")"),
    ("+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"),
    ("-2+3", "'-2+3"), ("@SUM(A1)", "'@SUM(A1)"), ("\tx", "'\tx"), ("\rx", "'\rx"),
    ("-5", "-5"), ("+1.5e3", "+1.5e3"), ("plain", "plain"), ("", ""), (7, 7),
])
def test_cells_a_spreadsheet_would_run_are_written_as_text(cell, written):
    assert spreadsheet_safe(cell) == written


# --- the command, on a real trelvo-run ---------------------------------------------------


def _run(args, **kw):
    return subprocess.run([str(TOOL)] + args, capture_output=True, text=True, timeout=300, **kw)


def _write(path, doc):
    path.write_text(json.dumps(doc))
    return path


def _runs(out):
    return {p.name: (p / "ants.csv").read_text() for p in (out / "runs").glob("p*-r*")}


def _report_counts(out):
    summary = pd.read_csv(out / "report" / "summary.csv")
    return dict(zip(summary["sensorial_radius"], summary["runs"]))


def _start(experiment, out, jobs):
    """`run` in the background, for a test to stop or kill."""
    return subprocess.Popen([str(TOOL), "run", str(experiment), "-o", str(out), "-j", str(jobs), "--no-progress"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def _wait_for(condition, seconds=60):
    deadline = time.time() + seconds
    while time.time() < deadline and not condition():
        time.sleep(0.01)
    return condition()


def _tree(path):
    return sorted(str(p.relative_to(path)) for p in path.rglob("*"))


@pytest.mark.parametrize("change, status, counts, added, says", [
    # A change to what every run is made from: refused, nothing touched.
    ({"frames": 240}, 2, None, 0, '("frames": 120 -> 240); run into a new folder, or give --replace'),
    ({"commands": [dict(SMALL["commands"][0], count="20"), SMALL["commands"][1]]}, 2, None, 0,
     '"commands/0/count": "12" -> "20"'),
    ({"seed": 8}, 2, None, 0, "seed: 7 -> 8"),
    ({"parameters": {"speed": 90}}, 2, None, 0, '"parameters/speed": (none) -> 90'),
    ({"vary": {"speed": [50, 90]}}, 2, None, 0, "the varied places"),
    # More replicates or values: the new runs are added, the old ones kept.
    ({"replicates": 4}, 0, {30: 4, 90: 4}, 2, "8 of 8 planned runs finished"),
    ({"vary": {"sensorial_radius": [60, 30, 90]}}, 0, {30: 3, 60: 3, 90: 3}, 3, "9 of 9 planned runs finished"),
    # Fewer: the runs the plan no longer has stay in the folder, out of the report.
    ({"replicates": 2}, 0, {30: 2, 90: 2}, 0, "2 runs the folder holds are left out"),
    ({"vary": {"sensorial_radius": [90]}}, 0, {90: 3}, 0, "3 runs the folder holds are left out"),
])
def test_a_folder_keeps_to_its_experiment(tmp_path, change, status, counts, added, says):
    out = tmp_path / "out"
    assert _run(["run", str(_write(tmp_path / "e.json", SMALL)), "-o", str(out), "--no-progress"]).returncode == 0
    before, tree = _runs(out), _tree(out)
    report = (out / "report" / "report.html").read_text()
    result = _run(["run", str(_write(tmp_path / "f.json", {**SMALL, **change})), "-o", str(out), "--no-progress"])
    assert result.returncode == status, result.stderr
    assert "Traceback" not in result.stderr
    after = _runs(out)
    assert all(after.get(k) == v for k, v in before.items())  # the old runs, untouched
    assert len(after) == len(before) + added
    if status:
        assert says in result.stderr
        assert _tree(out) == tree and (out / "report" / "report.html").read_text() == report
        assert (out / "experiment.json").read_text() == (tmp_path / "e.json").read_text()
    else:
        assert _report_counts(out) == counts
        assert says in (out / "report" / "report.html").read_text()


def test_two_factors_report_without_warnings_and_a_log_gets_no_progress_bar(tmp_path):
    doc = dict(SMALL, vary={"stochastic": [False, True], "pheromone_duration": [10, 60]}, replicates=2)
    result = _run(["run", str(_write(tmp_path / "e.json", doc)), "-o", str(tmp_path / "out")])
    assert result.returncode == 0
    assert result.stderr == ""  # standard error is no terminal here: no bar, no warning
    summary = pd.read_csv(tmp_path / "out" / "report" / "summary.csv")
    assert list(zip(summary["stochastic"], summary["pheromone_duration"])) == \
        [(False, 10), (False, 60), (True, 10), (True, 60)]


def test_replace_makes_the_changed_runs_anew(tmp_path):
    out = tmp_path / "out"
    assert _run(["run", str(_write(tmp_path / "e.json", SMALL)), "-o", str(out), "--no-progress"]).returncode == 0
    longer = _write(tmp_path / "f.json", dict(SMALL, frames=240, replicates=2))
    result = _run(["run", str(longer), "-o", str(out), "--no-progress", "--replace"])
    assert result.returncode == 0, result.stderr
    assert len(_runs(out)) == 4  # the old six are gone, not left beside the new
    assert set(pd.read_csv(out / "report" / "runs.csv")["frames"]) == {240}
    assert "left out" not in (out / "report" / "report.html").read_text()


@pytest.mark.parametrize("command", ["run", "run-one"])
@pytest.mark.parametrize("inside", [{"experiment.json": "{}"}, {"notes.txt": "mine"}])
def test_a_folder_that_is_not_an_experiments_is_left_as_it_was(tmp_path, command, inside):
    out = tmp_path / "theirs"
    out.mkdir()
    for name, text in inside.items():
        (out / name).write_text(text)
    experiment = _write(tmp_path / "e.json", SMALL)
    line = _run(["plan", str(experiment)]).stdout.splitlines()[0]
    args = ["run", str(experiment), "-o", str(out), "--no-progress"] if command == "run" else \
        ["run-one", str(experiment), str(out), line]
    result = _run(args)
    assert result.returncode == 2
    assert "is not an experiment's folder and not empty" in result.stderr
    assert {p.name: p.read_text() for p in out.iterdir()} == inside


def test_run_one_refuses_a_line_or_a_folder_of_another_experiment_before_writing(tmp_path):
    out = tmp_path / "out"
    first = _write(tmp_path / "e.json", dict(SMALL, replicates=1))
    lines = _run(["plan", str(first)]).stdout.splitlines()
    assert _run(["run-one", str(first), str(out), lines[0]]).returncode == 0
    tree = _tree(out)
    other = _write(tmp_path / "o.json", dict(SMALL, replicates=1, frames=240))
    for line in ("not a plan line", lines[1]):  # the old plan's line is not the new one's
        result = _run(["run-one", str(other), str(out), line])
        assert result.returncode == 2 and "the line is not a run of this experiment" in result.stderr
    result = _run(["run-one", str(other), str(out), _run(["plan", str(other)]).stdout.splitlines()[1]])
    assert result.returncode == 2 and '("frames": 120 -> 240); run into a new folder' in result.stderr
    assert _tree(out) == tree
    assert (out / "experiment.json").read_text() == first.read_text()


def test_a_small_experiment_runs_resumes_and_reports(tmp_path):
    experiment = _write(tmp_path / "e.json", SLOW)
    out = tmp_path / "out"
    # Stopped halfway: finished runs stay whole, stopped ones are not failures.
    proc = _start(experiment, out, 1)
    assert _wait_for(lambda: len(list((out / "runs").glob("p*-r*"))) >= 2)
    proc.send_signal(signal.SIGTERM)
    _, err = proc.communicate(timeout=60)
    assert proc.returncode == 130 and "stopped; run the same command again to go on" in err
    # Its runs stopped with it, and nothing half-written is left.
    time.sleep(0.3)
    assert subprocess.run(["pgrep", "-f", str(out)], capture_output=True).stdout == b""
    assert not list((out / "runs").glob(".*tmp*"))
    assert not (out / "failed").exists() or not list((out / "failed").iterdir())
    done_before = _runs(out)
    assert 2 <= len(done_before) < 6

    result = _run(["run", str(experiment), "-o", str(out), "--no-progress"])
    assert result.returncode == 0, result.stderr
    assert len(_runs(out)) == 6
    for name, text in done_before.items():  # skipped, not run again
        assert (out / "runs" / name / "ants.csv").read_text() == text

    # Each run's own table names the scenario beside it, not where the run was made.
    first = sorted((out / "runs").glob("p*-r000"))[0]
    row = pd.read_csv(first / "run.csv")
    assert row["scenario"][0] == "scenario.json"
    assert json.loads((first / "done.json").read_text())["run"] == first.name
    ants = pd.read_csv(first / "ants.csv")
    assert list(ants.columns) == ["run_id", "ant", "released_ms", "entered_ms", "ended_ms", "end", "kind"]
    assert set(ants["end"]) <= {"out", "removed", "inside"} and len(ants) == 15
    assert (ants["kind"] == "searching").sum() == 3 and (ants["kind"] == "regular").sum() == 12
    summary = pd.read_csv(out / "report" / "summary.csv")
    assert list(summary["sensorial_radius"]) == [30, 90]
    assert list(summary["runs"]) == [3, 3]
    for outcome in ("share_out", "rmst_s", "km_median_s", "mean_s_of_out"):
        for kind in ("", "_regular", "_searching"):
            assert {f"{outcome}{kind}_{s}" for s in ("n", "mean", "sd", "median", "ci95_low", "ci95_high",
                                                      "boot95_low", "boot95_high")} <= set(summary.columns)
    report_runs = pd.read_csv(out / "report" / "runs.csv")
    assert report_runs.columns.is_unique
    assert set(report_runs["clock"]) == {replicate_clock(7, r) for r in range(3)}
    page = (out / "report" / "report.html").read_text()
    assert "<svg" in page and "km_curves" in page and "ants_in_box" in page
    assert "6 of 6 planned runs finished." in page
    assert result.stdout.splitlines()[0].startswith("Sensorial radius had ")
    assert result.stdout.splitlines()[-1] == str(out / "report" / "report.html")
    first = summary.to_csv()
    assert _run(["report", str(out)]).returncode == 0
    assert pd.read_csv(out / "report" / "summary.csv").to_csv() == first


def _runners_of(out):
    """The trelvo-run processes working inside `out`."""
    found = []
    for pid in subprocess.run(["pgrep", "-f", "trelvo-run scenario.json --run-id"],
                              capture_output=True, text=True).stdout.split():
        try:
            if str(out) in os.readlink(f"/proc/{pid}/cwd"):
                found.append(pid)
        except OSError:  # it ended meanwhile
            pass
    return found


@pytest.mark.parametrize("sig", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP])
def test_a_signal_while_the_report_is_made_ends_in_one_line_and_leaves_the_old_report(tmp_path, sig):
    out = tmp_path / "out"
    experiment = _write(tmp_path / "e.json", dict(SMALL, replicates=4))
    assert _run(["run", str(experiment), "-o", str(out), "--no-progress"]).returncode == 0
    page = (out / "report" / "report.html").read_text()
    proc = subprocess.Popen([str(TOOL), "report", str(out)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True)
    # Once it is drawing: the report's folder beside the old one exists.
    assert _wait_for(lambda: any(p.name.startswith(".report.tmp-") for p in out.iterdir()) or
                     proc.poll() is not None)
    proc.send_signal(sig)
    _, err = proc.communicate(timeout=60)
    if proc.returncode == 0:
        pytest.skip("the report was finished before the signal")
    assert proc.returncode == 130
    assert err == "trelvo-experiment: stopped; run the same command again to go on\n"
    assert not [p.name for p in out.iterdir() if ".tmp-" in p.name]
    assert (out / "report" / "report.html").read_text() == page


def test_a_killed_run_takes_its_runners_with_it_and_the_next_cleans_up(tmp_path):
    experiment = _write(tmp_path / "e.json", ENDLESS)
    out = tmp_path / "out"
    proc = _start(experiment, out, 2)
    assert _wait_for(lambda: len(_runners_of(out)) == 2)
    proc.kill()
    proc.communicate()
    assert _wait_for(lambda: _runners_of(out) == [], 10)
    assert list((out / "runs").glob(".*tmp*"))  # what the runners were writing
    shorter = _write(tmp_path / "f.json", dict(SMALL, replicates=1))
    assert _run(["run", str(shorter), "-o", str(out), "--no-progress", "--replace"]).returncode == 0
    assert not list((out / "runs").glob(".*tmp*"))


def test_a_second_run_into_the_same_folder_is_refused_naming_the_first(tmp_path):
    experiment = _write(tmp_path / "e.json", ENDLESS)
    out = tmp_path / "out"
    first = _start(experiment, out, 1)
    assert _wait_for(lambda: _runners_of(out))
    second = _run(["run", str(experiment), "-o", str(out), "--no-progress"])
    line = _run(["plan", str(experiment)]).stdout.splitlines()[-1]
    third = _run(["run-one", str(experiment), str(out), line])
    assert first.poll() is None  # still at its first run
    first.send_signal(signal.SIGINT)
    first.communicate(timeout=60)
    for refused in (second, third):
        assert refused.returncode == 1
        assert f"trelvo-experiment run (process {first.pid}) is writing into this folder" in refused.stderr
    assert _runs(out) == {}


def test_one_failed_run_does_not_stop_the_others_and_all_failing_are_named(tmp_path):
    bad = dict(SMALL, vary={"/commands/0/frame": [500, 600]}, replicates=1)
    result = _run(["run", str(_write(tmp_path / "e.json", bad)), "-o", str(tmp_path / "out"), "--no-progress"])
    assert result.returncode == 1
    assert "holds no finished run" in result.stderr and "2 failed, the first" in result.stderr
    assert len(list((tmp_path / "out" / "failed").glob("*.json"))) == 2
    mixed = dict(SMALL, vary={"/commands/0/frame": [0, 500]}, replicates=1)
    result = _run(["run", str(_write(tmp_path / "m.json", mixed)), "-o", str(tmp_path / "m"), "--no-progress"])
    assert result.returncode == 1
    failed = list((tmp_path / "m" / "failed").glob("*.json"))
    assert len(failed) == 1 and f"1 runs failed: {failed[0].stem}" in result.stderr
    assert "must be from 0 to 120" in json.loads(failed[0].read_text())["message"]
    assert "1 failed" in (tmp_path / "m" / "report" / "report.html").read_text()


def test_plan_lines_run_one_at_a_time(tmp_path):
    experiment = _write(tmp_path / "e.json", dict(SMALL, replicates=1))
    lines = _run(["plan", str(experiment)]).stdout.splitlines()
    assert len(lines) == 2
    scenario = json.loads(_run(["scenario", str(experiment), lines[1]]).stdout)
    assert scenario["clock"] == json.loads(lines[1])["clock"]
    assert scenario["parameters"]["sensorial_radius"] == 90 and "vary" not in scenario
    assert _run(["scenario", str(experiment), '{"run": "nope"}']).returncode == 2
    # A runner named by a path relative to where the tool starts, though each run starts
    # in its own folder.
    runner = os.path.relpath(os.environ.get("TRELVO_RUN", ""), tmp_path)
    env = dict(os.environ, TRELVO_RUN=runner) if "TRELVO_RUN" in os.environ else None
    for line in lines + lines[:1]:  # a line run twice is made once
        done = _run(["run-one", str(experiment), str(tmp_path / "out"), line], cwd=tmp_path, env=env)
        assert done.returncode == 0, done.stderr
    assert len(_runs(tmp_path / "out")) == 2
    # One more replicate, run line by line: the report follows the experiment as last run.
    more = _write(tmp_path / "more.json", dict(SMALL, replicates=2))
    line = _run(["plan", str(more)]).stdout.splitlines()[1]
    assert _run(["run-one", str(more), str(tmp_path / "out"), line]).returncode == 0
    assert _run(["report", str(tmp_path / "out")]).returncode == 0
    page = (tmp_path / "out" / "report" / "report.html").read_text()
    assert "3 of 4 planned runs finished; sensorial_radius=" in page and " has 1 of 2." in page
    assert page.count("<tr class=incomplete>") == 4  # one point, in each outcome's table
    assert _run(["run", str(experiment), "-o", str(tmp_path / "x"), "-j", "0"]).returncode == 2


PRESETS = ("[$\\frac{$]\nspeed=40\n[=HYPERLINK(\"http://x\")]\nspeed=80\n"
           "[+cmd|' /C calc'!A0]\nspeed=120\n")


def test_a_replicates_rule_runs_in_batches_and_says_why_each_point_stopped(tmp_path):
    rule = {"min": 2, "max": 5, "until": {"share_out": 0.02}}
    doc = dict(SMALL, replicates=rule)
    experiment = _write(tmp_path / "e.json", doc)
    # Without a folder the plan is the first batch; with one, what the rule wants next.
    assert len(_run(["plan", str(experiment)]).stdout.splitlines()) == 4
    out = tmp_path / "out"
    result = _run(["run", str(experiment), "-o", str(out), "--no-progress"])
    assert result.returncode == 0, result.stderr
    summary = pd.read_csv(out / "report" / "summary.csv")
    for _, row in summary.iterrows():
        assert 2 <= row["runs"] <= 5 and row["runs"] == row["planned"]
        assert row["stopped"].startswith("target met at" if row["share_out_ci95_high"] - row["share_out_mean"] <= 0.02
                                         else "maximum of 5 runs reached")
    assert _run(["plan", str(experiment), str(out)]).stdout == ""
    # The runs are those of a fixed plan that large: the same names and clocks.
    fixed = parse_experiment(json.dumps(dict(SMALL, replicates=5)), "f.json")
    planned = {r["run"]: r["clock"] for r in fixed.runs()}
    for run in (out / "runs").glob("p*-r*"):
        assert json.loads((run / "done.json").read_text())["clock"] == planned[run.name]
    assert "Replicates" in (out / "report" / "report.html").read_text()


def test_a_relative_preset_file_is_read_beside_the_experiment(tmp_path):
    # The names of these presets break mathematics in plot labels and run in spreadsheets.
    names = ["$\\frac{$", "=HYPERLINK(\"http://x\")", "+cmd|' /C calc'!A0"]
    (tmp_path / "exp").mkdir()
    (tmp_path / "exp" / "my.ini").write_text(PRESETS)
    doc = dict(SMALL, preset_file="my.ini", preset=names[0], vary={"/preset": names}, replicates=1)
    experiment = _write(tmp_path / "exp" / "e.json", doc)
    out = tmp_path / "out"
    result = _run(["run", "exp/e.json", "-o", "out", "--no-progress"], cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    for run in (out / "runs").glob("p*"):
        assert json.loads((run / "scenario.json").read_text())["preset_file"] == "preset.ini"
        assert (run / "preset.ini").read_text() == PRESETS
        assert json.loads((run / "done.json").read_text())["preset_sha256"] == \
            hashlib.sha256(PRESETS.encode()).hexdigest()
    assert sorted(pd.read_csv(out / "report" / "runs.csv")["speed_px_s"]) == [40, 80, 120]
    summary_text = (out / "report" / "summary.csv").read_text()
    assert "'=HYPERLINK" in summary_text and "'+cmd" in summary_text
    jsonl = [json.loads(line)["/preset"] for line in (out / "report" / "summary.jsonl").read_text().splitlines()]
    assert sorted(jsonl) == sorted(names)
    # The preset file is part of what every run is made from.
    (tmp_path / "exp" / "my.ini").write_text(PRESETS.replace("speed=40", "speed=45"))
    result = _run(["run", str(experiment), "-o", str(out), "--no-progress"])
    assert result.returncode == 2 and "the preset file's content" in result.stderr


@pytest.mark.parametrize("make, args, status, says", [
    (lambda d: (d / "e.json").write_bytes(b'{"frames": 1\xff}'), ["plan", "e.json"], 2,
     "e.json: is not UTF-8 text (byte 12 is 0xff)"),
    (lambda d: (d / "e.json").write_text('{"frames": 1' + "0" * 5000 + "}"), ["plan", "e.json"], 2,
     "e.json: is not valid JSON: a number has more digits than any value takes"),
    (lambda d: (d / "e.json").write_text("[" * 100000 + "]" * 100000), ["plan", "e.json"], 2,
     "e.json: is not valid JSON: nested more than 64 levels deep"),
    (lambda d: (d / "e.json").write_text("{}"), ["scenario", "e.json", "[" * 100000], 2,
     "e.json: the line is not a run of this experiment"),
    (lambda d: (d / "e.json").write_text('{"frames": NaN}'), ["plan", "e.json"], 2,
     "NaN is not a number of JSON"),
    (lambda d: (d / "e.json").write_text(json.dumps(dict(SMALL, vary={"/" + "x" * 300: [1]}))),
     ["plan", "e.json"], 2, f'"{"x" * 300}" is not in the scenario'),
    (lambda d: _write(d / "e.json", SMALL) and (d / "out").write_text("a file"),
     ["run", "e.json", "-o", "out"], 2, "out: is not a folder"),
    (lambda d: _write(d / "e.json", SMALL) and (d / "out").symlink_to(d / "nowhere"),
     ["run", "e.json", "-o", "out"], 2, "out: is a link to nothing"),
    (lambda d: None, ["report", "missing"], 2, "missing: is not an experiment's folder (there is no such folder)"),
    (lambda d: (d / "dir.json").mkdir(), ["plan", "dir.json"], 2, "dir.json: is not a regular file"),
    (lambda d: None, ["plan", "absent.json"], 2, "absent.json: no such file"),
])
def test_bad_input_ends_in_one_line(tmp_path, make, args, status, says):
    make(tmp_path)
    result = _run(args + (["--no-progress"] if args[0] == "run" else []), cwd=tmp_path)
    assert result.returncode == status
    assert result.stderr.startswith("trelvo-experiment: ") and says in result.stderr
    assert result.stderr.count("\n") == 1 and "Traceback" not in result.stderr


def test_a_damaged_run_and_a_broken_pipe_end_in_one_line(tmp_path):
    out = tmp_path / "out"
    experiment = _write(tmp_path / "e.json", dict(SMALL, replicates=1))
    assert _run(["run", str(experiment), "-o", str(out), "--no-progress"]).returncode == 0
    # A plan read only in part: quiet, whatever the size of the plan.
    piped = subprocess.run(f"'{TOOL}' plan '{experiment}' | head -c 1", shell=True, capture_output=True, text=True)
    assert piped.stderr == ""
    # A table a run left has become empty (not by this tool: its runs appear whole).
    runs = sorted((out / "runs").glob("p*"))
    # A scenario edited by hand is no longer the run planned: out of the report, and in
    # the way of a run until replaced.
    edited = json.loads((runs[1] / "scenario.json").read_text())
    (runs[1] / "scenario.json").write_text(json.dumps(dict(edited, frames=7)))
    assert _run(["report", str(out)]).returncode == 0
    assert "1 runs the folder holds are left out: they were made from another scenario" in \
        (out / "report" / "report.html").read_text()
    result = _run(["run", str(experiment), "-o", str(out), "--no-progress"])
    assert result.returncode == 2 and "were made from another scenario than" in result.stderr
    victim = runs[0] / "ants.csv"
    victim.write_text("")
    result = _run(["report", str(out)])
    assert result.returncode == 2
    assert result.stderr == f"trelvo-experiment: {victim}: is empty; delete its run's folder and run again\n"


def test_a_run_folder_is_done_only_with_its_record_and_every_table(tmp_path):
    # Resuming takes a folder for a finished run only when its done.json and every table
    # are there. One without its record, or without a table, is not reported; a run
    # stops at it rather than delete it, and --replace makes it again.
    out = tmp_path / "out"
    experiment = _write(tmp_path / "e.json", dict(SMALL, replicates=2))
    assert _run(["run", str(experiment), "-o", str(out), "--no-progress"]).returncode == 0
    runs = sorted((out / "runs").glob("p*"))
    before = {r.name: (r / "ants.csv").stat().st_mtime_ns for r in runs}
    (runs[0] / "done.json").unlink()
    (runs[1] / "ants.csv").unlink()
    from trelvo_experiment.folder import Folder
    from trelvo_experiment.plan import load_experiment
    done = Folder(out).classify(load_experiment(str(experiment)))["done"]
    assert set(done) == {r.name for r in runs[2:]}
    refused = _run(["run", str(experiment), "-o", str(out), "--no-progress"])
    assert refused.returncode == 2 and "is incomplete (its done.json or a table is missing)" in refused.stderr
    assert _run(["run", str(experiment), "-o", str(out), "--no-progress", "--replace"]).returncode == 0
    assert all((r / "done.json").is_file() and (r / "ants.csv").is_file() for r in runs)
    for r in runs[2:]:  # the finished ones were not run again
        assert (r / "ants.csv").stat().st_mtime_ns == before[r.name]


def test_a_full_disk_leaves_the_old_report_and_runs_as_they_were(tmp_path, small_disk):
    out = small_disk / "out"
    experiment = _write(tmp_path / "e.json", dict(SMALL, vary={"sensorial_radius": [30]}, replicates=1))
    result = _run(["run", str(experiment), "-o", str(out), "--no-progress"])
    assert result.returncode == 0, result.stderr
    report = {p.name: p.read_bytes() for p in (out / "report").iterdir()}
    runs, tree = _runs(out), _tree(out)
    filler = small_disk / "filler"
    subprocess.run(["dd", "if=/dev/zero", f"of={filler}", "bs=4k"], capture_output=True)
    result = _run(["report", str(out)])
    assert result.returncode == 1
    assert "No space left on device" in result.stderr and "Traceback" not in result.stderr
    assert {p.name: p.read_bytes() for p in (out / "report").iterdir()} == report
    grown = _write(tmp_path / "f.json", dict(SMALL, vary={"sensorial_radius": [30]}, replicates=3))
    result = _run(["run", str(grown), "-o", str(out), "--no-progress"])
    assert result.returncode == 1 and "No space left on device" in result.stderr
    filler.unlink()
    assert _runs(out) == runs and _tree(out) == tree


def test_run_folders_follow_the_umask(tmp_path):
    out = tmp_path / "out"
    experiment = _write(tmp_path / "e.json", dict(SMALL, replicates=1))
    result = subprocess.run(f"umask 002 && '{TOOL}' run '{experiment}' -o '{out}' --no-progress",
                            shell=True, capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    for run in (out / "runs").glob("p*"):
        assert run.stat().st_mode & 0o777 == 0o775
        assert (run / "ants.csv").stat().st_mode & 0o777 == 0o664


def test_the_plans_parameter_ranges_and_units_are_the_runners():
    # The runner prints its parameter table; a grid is checked against the same ranges,
    # and an answer names a value's unit as the column does (speed_px_s: px/s).
    from trelvo_experiment.plan import BOOLEAN_KEYS, INTEGER_RANGES, UNITS
    table = subprocess.run([os.environ["TRELVO_RUN"], "--parameters"], check=True, capture_output=True, text=True)
    rows = [line.split(",") for line in table.stdout.splitlines()[1:]]
    assert {r[0]: (int(r[2]), int(r[3])) for r in rows if r[1] != "check"} == INTEGER_RANGES
    assert {r[0] for r in rows if r[1] == "check"} == BOOLEAN_KEYS
    assert {r[0]: r[5][len(r[0]) + 1:].replace("_", "/") for r in rows if r[1] != "check"} == UNITS


@pytest.mark.parametrize("cpus, jobs", [("0", 1), ("0,1", 2)])
def test_runs_at_a_time_default_to_the_processors_it_may_use(cpus, jobs):
    # Under taskset the machine has more processors than the command may use.
    if not shutil.which("taskset") or len(os.sched_getaffinity(0)) < jobs:
        pytest.skip("needs taskset and that many processors")
    code = "import sys; sys.path.insert(0, sys.argv[1]); " \
           "from trelvo_experiment.cli import default_jobs; print(default_jobs())"
    out = subprocess.run(["taskset", "-c", cpus, sys.executable, "-c", code, str(TOOL.parent)],
                         check=True, capture_output=True, text=True)
    assert out.stdout.strip() == str(jobs)


@pytest.mark.parametrize("runner", ["trelvo-run-not-installed", "./not-here/trelvo-run"])
def test_a_runner_that_cannot_be_run_is_named_before_anything_is_written(tmp_path, runner):
    experiment = _write(tmp_path / "e.json", SMALL)
    result = _run(["run", str(experiment), "-o", str(tmp_path / "out"), "--no-progress"],
                  cwd=tmp_path, env=dict(os.environ, TRELVO_RUN=runner))
    assert result.returncode == 1
    assert f"TRELVO_RUN={runner} is no program it can run" in result.stderr
    assert "Traceback" not in result.stderr
    assert not (tmp_path / "out").exists()
