"""The experiment tool: its plan, its runs on a real trelvo-run, its statistics' wiring."""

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

from trelvo_experiment.plan import ExperimentError, parse_experiment, plan, replicate_clock  # noqa: E402
from trelvo_experiment.report import run_outcomes  # noqa: E402

TOOL = Path(__file__).resolve().parents[2] / "tools" / "trelvo-experiment"

SMALL = {
    "width": 600, "height": 400, "in": [300, 200], "out": [316, 211], "frames": 120,
    "vary": {"sensorial_radius": [30, 90]}, "replicates": 3, "seed": 7, "series_every": 30,
    "commands": [{"frame": 0, "do": "release_regular", "count": "12"},
                 {"frame": 0, "do": "release_searching", "count": "3"}],
}


def test_replicate_clocks_are_splitmix64_outputs_made_odd():
    # SplitMix64 seeded 0 first gives 0xE220A8397B1DCDAF: its low half is 0x7B1DCDAF.
    assert replicate_clock(0, 0) == 0x7B1DCDAF
    assert [replicate_clock(2026, r) for r in range(3)] == [2442431779, 3979691357, 3454187663]
    assert replicate_clock(2**64 - 1, 1) == 3690365641
    assert all(replicate_clock(s, r) % 2 == 1 for s in (0, 1, 99) for r in range(50))


def test_every_grid_point_runs_on_the_same_clocks():
    runs = plan(parse_experiment(json.dumps(SMALL), "e.json"))
    assert [r["run"] for r in runs] == [f"p{p:03d}-r{r:03d}" for p in range(2) for r in range(3)]
    by_point = {}
    for r in runs:
        by_point.setdefault(r["point"], []).append(r["clock"])
    assert by_point[0] == by_point[1] == [replicate_clock(7, r) for r in range(3)]


@pytest.mark.parametrize("change, message", [
    ({"vary": {"sensorial_radius": [30, 151]}}, '"vary.sensorial_radius": 151 is not a whole number from 1 to 150'),
    ({"vary": {"speed": [10]}}, '"vary.speed": 10 is not a whole number from 20 to 500'),
    ({"vary": {"stochastic": [1]}}, '"vary.stochastic": 1 is not true or false'),
    ({"vary": {"speed": ["*"]}}, '"vary.speed": "\\*" is not a whole number'),
    ({"vary": {"speed": ["50 clock=7"]}}, '"vary.speed": "50 clock=7" is not a whole number'),
    ({"vary": {"speed": []}}, '"vary.speed": must be a non-empty list'),
    ({"vary": {"speed": [50, 50]}}, '"vary.speed": lists a value twice'),
    ({"vary": {"bogus": [1]}}, '"vary.bogus": is neither a parameter nor a JSON Pointer'),
    ({"vary": {"/commands/5/count": ["1"]}}, '"vary./commands/5/count": "5" is not an index'),
    ({"replicates": 0}, '"replicates": must be a whole number'),
    ({"clock": 5}, '"clock": comes from the seed'),
])
def test_a_bad_experiment_is_refused_naming_the_key(change, message):
    with pytest.raises(ExperimentError, match=".*".join(map(lambda s: s.replace("(", r"\(").replace(")", r"\)")
                                                            .replace(".", r"\."), [message]))):
        parse_experiment(json.dumps({**SMALL, **change}), "e.json")


def test_a_key_given_twice_is_refused():
    with pytest.raises(ExperimentError, match='"replicates" is given twice'):
        parse_experiment('{"replicates": 2, "replicates": 3}', "e.json")


def test_km_median_censors_ants_inside_and_removed():
    # Four ants: two leave at 10 s and 30 s, one is removed at 20 s, one is inside at 40 s.
    # Censoring the removed and inside ants gives S(10) = 3/4, S(30) = 3/4 * 1/2 = 3/8: the
    # median is 30 s. Counting the removed ant as a departure would make it 20 s.
    ants = pd.DataFrame({"run_id": ["a"] * 4, "released_ms": [0] * 4,
                         "ended_ms": [10000, 20000, 30000, 40000],
                         "end": ["out", "removed", "out", "inside"]})
    row = run_outcomes(ants).iloc[0]
    assert row["km_median_s"] == 30.0
    assert row["share_out"] == 0.5
    assert row["mean_s_of_out"] == 20.0


def _run(args, **kw):
    return subprocess.run([str(TOOL)] + args, capture_output=True, text=True, timeout=300, **kw)


def test_a_small_experiment_runs_resumes_and_reports(tmp_path):
    experiment = tmp_path / "e.json"
    # Runs long enough (OUT far away, a quarter of a second each) that stopping after the
    # second leaves some undone.
    experiment.write_text(json.dumps(dict(SMALL, out=[590, 390], frames=60000)))
    out = tmp_path / "out"
    # Stopped halfway: finished runs stay whole, nothing half-written is left.
    proc = subprocess.Popen([str(TOOL), "run", str(experiment), "-o", str(out), "-j", "1", "--no-progress"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    deadline = time.time() + 120
    while time.time() < deadline and len(list((out / "runs").glob("p*-r*"))) < 2:
        time.sleep(0.01)
    proc.send_signal(signal.SIGTERM)
    proc.communicate(timeout=60)
    assert proc.returncode != 0
    # Its runs stopped with it, and nothing half-written is left.
    time.sleep(0.3)
    assert subprocess.run(["pgrep", "-f", str(out)], capture_output=True).stdout == b""
    assert not list((out / "runs").glob(".*tmp*"))
    done_before = {p.name: (p / "ants.csv").read_text() for p in (out / "runs").glob("p*-r*")}
    assert 2 <= len(done_before) < 6

    result = _run(["run", str(experiment), "-o", str(out), "--no-progress"])
    assert result.returncode == 0, result.stderr
    runs = sorted(p.name for p in (out / "runs").glob("p*-r*"))
    assert len(runs) == 6
    for name, text in done_before.items():  # skipped, not run again
        assert (out / "runs" / name / "ants.csv").read_text() == text

    # Each run's own table names the scenario beside it, not where the run was made.
    row = pd.read_csv(out / "runs" / "p000-r000" / "run.csv")
    assert row["scenario"][0] == "scenario.json"
    assert (out / "runs" / "p000-r000" / "scenario.json").is_file()
    ants = pd.read_csv(out / "runs" / "p000-r000" / "ants.csv")
    assert list(ants.columns) == ["run_id", "ant", "released_ms", "entered_ms", "ended_ms", "end"]
    assert set(ants["end"]) <= {"out", "removed", "inside"} and len(ants) == 15
    summary = pd.read_csv(out / "report" / "summary.csv")
    assert list(summary["sensorial_radius"]) == [30, 90]
    assert list(summary["runs"]) == [3, 3]
    for outcome in ("share_out", "km_median_s", "mean_s_of_out"):
        assert {f"{outcome}_mean", f"{outcome}_ci95_low", f"{outcome}_ci95_high"} <= set(summary.columns)
    report_runs = pd.read_csv(out / "report" / "runs.csv")
    assert report_runs.columns.is_unique
    assert set(report_runs["clock"]) == {replicate_clock(7, r) for r in range(3)}
    page = (out / "report" / "report.html").read_text()
    assert "<svg" in page and "km_curves" in page and "ants_in_box" in page
    first = summary.to_csv()
    assert _run(["report", str(out)]).returncode == 0
    assert pd.read_csv(out / "report" / "summary.csv").to_csv() == first


def test_one_failed_run_does_not_stop_the_others(tmp_path):
    bad = dict(SMALL, vary={"/commands/0/count": ["4", "2000000"]}, replicates=1)
    experiment = tmp_path / "e.json"
    experiment.write_text(json.dumps(bad))
    result = _run(["run", str(experiment), "-o", str(tmp_path / "out"), "--no-progress"])
    assert result.returncode == 1
    assert "1 runs failed: p001-r000" in result.stderr
    assert "a command may release at most 1000000" in (tmp_path / "out" / "failed" / "p001-r000.txt").read_text()
    assert (tmp_path / "out" / "runs" / "p000-r000" / "ants.csv").is_file()


def test_plan_lines_run_one_at_a_time(tmp_path):
    experiment = tmp_path / "e.json"
    experiment.write_text(json.dumps(dict(SMALL, replicates=1)))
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
    for line in lines:
        done = _run(["run-one", str(experiment), str(tmp_path / "out"), line], cwd=tmp_path, env=env)
        assert done.returncode == 0, done.stderr
    assert _run(["report", str(tmp_path / "out")]).returncode == 0
    assert _run(["run", str(experiment), "-o", str(tmp_path / "x"), "-j", "0"]).returncode == 2


def test_the_plans_parameter_ranges_are_the_runners():
    # The runner prints its parameter table; a grid is checked against the same ranges.
    from trelvo_experiment.plan import BOOLEAN_KEYS, INTEGER_RANGES
    table = subprocess.run([os.environ["TRELVO_RUN"], "--parameters"], check=True, capture_output=True, text=True)
    rows = [line.split(",") for line in table.stdout.splitlines()[1:]]
    assert {r[0]: (int(r[2]), int(r[3])) for r in rows if r[1] != "check"} == INTEGER_RANGES
    assert {r[0] for r in rows if r[1] == "check"} == BOOLEAN_KEYS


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
    experiment = tmp_path / "e.json"
    experiment.write_text(json.dumps(SMALL))
    result = _run(["run", str(experiment), "-o", str(tmp_path / "out"), "--no-progress"],
                  cwd=tmp_path, env=dict(os.environ, TRELVO_RUN=runner))
    assert result.returncode == 1
    assert f"TRELVO_RUN={runner} is no program it can run" in result.stderr
    assert "Traceback" not in result.stderr
    assert not (tmp_path / "out").exists()
