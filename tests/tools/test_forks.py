"""Experiments that fork: every run from one saved world, or each replicate from a warm-up
of its own."""

import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))

from trelvo_experiment.plan import ExperimentError, parse_experiment  # noqa: E402

TOOL = Path(__file__).resolve().parents[2] / "tools" / "trelvo-experiment"
RUNNER = os.environ.get("TRELVO_RUN", str(Path(__file__).resolve().parents[2] / "build" / "test" / "trelvo-run"))

BOX = {"width": 400, "height": 300, "in": [200, 150], "out": [230, 170]}
WARM_UP = dict(BOX, frames=120, commands=[{"frame": 0, "do": "release_searching", "count": "8"}])
FORKED = dict(BOX, frames=90, warm_up=WARM_UP, vary={"sensorial_radius": [20, 80]}, replicates=2, seed=3,
              commands=[{"frame": 0, "do": "release_regular", "count": "10"}])


def _run(args):
    return subprocess.run([str(TOOL)] + args, capture_output=True, text=True, timeout=300)


def _write(path, doc):
    path.write_text(json.dumps(doc))
    return path


def _read(path):
    return json.loads(path.read_text())


def test_the_runs_of_a_replicate_go_on_from_its_own_warm_up_and_say_so(tmp_path):
    out = tmp_path / "out"
    exp = _write(tmp_path / "e.json", FORKED)
    first = _run(["run", str(exp), "-o", str(out), "--no-progress"])
    assert first.returncode == 0, first.stderr
    warm = {p.name: _read(p / "done.json")["identity"] for p in (out / "warm-ups").iterdir()}
    assert sorted(warm) == ["warmup-r000", "warmup-r001"]
    assert warm["warmup-r000"] != warm["warmup-r001"]  # each on its replicate's clock
    assert (out / "warm-ups" / "warmup-r000" / "state.json").read_text() != \
        (out / "warm-ups" / "warmup-r001" / "state.json").read_text()
    runs = sorted((out / "runs").glob("p*-r*"))
    assert len(runs) == 4
    for run in runs:
        replicate = run.name[-3:]
        assert _read(run / "fork.json") == {"warm_up": warm[f"warmup-r{replicate}"]}
        # The ants the warm-up released are in every run's table, then the run's own.
        ants = (run / "ants.csv").read_text()
        assert ants.count(",searching") == 8 and ants.count(",regular") == 10
    # Two grid points of one replicate start alike: the warm-up's records open both.
    r0 = [(run / "records.txt").read_text().splitlines() for run in runs if run.name.endswith("-r000")]
    assert r0[0][:8] == r0[1][:8]
    assert "share warm-up warmup-r000" in (out / "report" / "fork.txt").read_text()
    assert "warm-up" in (out / "report" / "report.html").read_text()

    # Run again: nothing is made anew.
    stamps = {p: p.stat().st_mtime_ns for p in runs}
    again = _run(["run", str(exp), "-o", str(out), "--no-progress"])
    assert again.returncode == 0, again.stderr
    assert {p: p.stat().st_mtime_ns for p in runs} == stamps

    # Another warm-up is another experiment: refused in the same folder.
    changed = _write(tmp_path / "e2.json", dict(FORKED, warm_up=dict(WARM_UP, frames=150)))
    refused = _run(["run", str(changed), "-o", str(out), "--no-progress"])
    assert refused.returncode == 2
    assert "the warm-up" in refused.stderr

    # A run whose fork.json was edited no longer proves what made it.
    (runs[0] / "fork.json").write_text(json.dumps({"warm_up": warm["warmup-r001"]}))
    damaged = _run(["run", str(exp), "-o", str(out), "--no-progress"])
    assert damaged.returncode == 2
    assert "were made from another scenario" in damaged.stderr


def test_every_run_can_start_from_one_saved_world_with_its_replicate_s_own_stream(tmp_path):
    state = tmp_path / "world.json"
    base = _write(tmp_path / "base.json", dict(WARM_UP))
    made = subprocess.run([RUNNER, str(base), "--save-state", str(state), "--records", str(tmp_path / "base-records.txt")],
                          capture_output=True, text=True)
    assert made.returncode == 0, made.stderr
    doc = dict(BOX, frames=60, from_state="world.json", replicates=3, seed=1,
               vary={"/commands/0/count": ["5", "15"]},
               commands=[{"frame": 0, "do": "release_regular", "count": "5"}])
    out = tmp_path / "out"
    exp = _write(tmp_path / "e.json", doc)
    done = _run(["run", str(exp), "-o", str(out), "--no-progress"])
    assert done.returncode == 0, done.stderr
    kept = list((out / "states").iterdir())
    assert len(kept) == 1 and kept[0].read_text() == state.read_text()
    forks = {p.name: _read(p / "fork.json") for p in (out / "runs").glob("p*-r*")}
    assert {f["reseed"] for f in forks.values()} == {1, 2, 3}
    assert len({f["from_state_sha256"] for f in forks.values()}) == 1
    # Each replicate goes its own way from the same moment; its clock says which stream.
    clocks = {json.dumps(sorted(set(
        line.split(",")[3] for line in (p / "run.csv").read_text().splitlines()[1:])))
        for p in (out / "runs").glob("p*-r*")}
    assert len(clocks) == 3
    assert "random stream r + 1" in (out / "report" / "fork.txt").read_text()

    # A saved world that changed is another experiment.
    state.write_text(state.read_text().replace('"show_indicators": true', '"show_indicators": false'))
    refused = _run(["run", str(exp), "-o", str(out), "--no-progress"])
    assert refused.returncode == 2
    assert "the saved world's content" in refused.stderr


@pytest.mark.parametrize("change, says", [
    ({"from_state": "missing.json"}, '"from_state": '),
    ({"from_state": "e.json"}, "is not a saved world"),
    ({"from_state": 3}, "must be the name of a saved world"),
    ({"warm_up": [1]}, "must be a scenario"),
    ({"warm_up": dict(WARM_UP, clock=5)}, '"warm_up.clock": cannot be part of a warm-up'),
    ({"warm_up": WARM_UP, "from_state": "x.json"}, 'cannot go with "from_state"'),
])
def test_a_bad_fork_is_refused_naming_the_key(tmp_path, change, says):
    doc = dict(BOX, frames=10, **change)
    (tmp_path / "e.json").write_text(json.dumps(doc))
    with pytest.raises(ExperimentError) as e:
        parse_experiment(json.dumps(doc), "e.json", str(tmp_path))
    assert says in str(e.value)


def test_the_report_names_for_each_run_how_to_watch_it_and_render_its_video(tmp_path):
    doc = dict(BOX, frames=30, vary={"sensorial_radius": [20, 80]}, replicates=1,
               commands=[{"frame": 0, "do": "release_regular", "count": "4"}])
    out = tmp_path / "out"
    done = _run(["run", str(_write(tmp_path / "e.json", doc)), "-o", str(out), "--no-progress"])
    assert done.returncode == 0, done.stderr
    page = (out / "report" / "report.html").read_text()
    for run in (out / "runs").glob("p*-r*"):
        assert f"trelvo --scenario runs/{run.name}/scenario.json</code>" in page
        assert f"trelvo --scenario runs/{run.name}/scenario.json --video {run.name}.mp4</code>" in page


def test_a_cluster_task_runs_a_chunk_of_plan_lines_by_number_or_on_standard_input(tmp_path):
    doc = dict(BOX, frames=30, vary={"sensorial_radius": [20, 50, 80]}, replicates=2,
               commands=[{"frame": 0, "do": "release_regular", "count": "4"}])
    exp = _write(tmp_path / "e.json", doc)
    plan = _run(["plan", str(exp)]).stdout.splitlines()
    assert len(plan) == 6
    chunks = tmp_path / "chunks"
    assert _run(["run-one", str(exp), str(chunks), "--lines", "1-4"]).returncode == 0
    assert len(list((chunks / "runs").glob("p*-r*"))) == 4
    rest = subprocess.run([str(TOOL), "run-one", str(exp), str(chunks), "-"], input="\n".join(plan[3:]) + "\n",
                          capture_output=True, text=True, timeout=300)
    assert rest.returncode == 0, rest.stderr  # line 4 is made already: left as it is
    assert _run(["report", str(chunks)]).returncode == 0
    local = tmp_path / "local"
    assert _run(["run", str(exp), "-o", str(local), "--no-progress"]).returncode == 0
    assert (chunks / "report" / "summary.csv").read_bytes() == (local / "report" / "summary.csv").read_bytes()
    for lines, says in [("0-2", "must be A-B"), ("3-2", "must be A-B"), ("7-9", "the plan has 6 lines")]:
        refused = _run(["run-one", str(exp), str(chunks), "--lines", lines])
        assert refused.returncode == 2 and says in refused.stderr, refused.stderr
