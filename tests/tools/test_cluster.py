"""The Slurm job the tool writes, run here task by task as the scheduler would run it."""

import json
import os
import subprocess
from pathlib import Path

import pytest

TOOL = Path(__file__).resolve().parents[2] / "tools" / "trelvo-experiment"
DOC = {"width": 400, "height": 300, "in": [200, 150], "out": [230, 170], "frames": 30, "seed": 5,
       "vary": {"sensorial_radius": [20, 50, 80]}, "replicates": 2,
       "commands": [{"frame": 0, "do": "release_regular", "count": "4"}]}


def _run(args, **kw):
    return subprocess.run([str(TOOL)] + args, capture_output=True, text=True, timeout=300, **kw)


@pytest.fixture
def experiment(tmp_path):
    path = tmp_path / "e.json"
    path.write_text(json.dumps(DOC))
    return path


def test_the_tasks_run_every_run_the_folder_lacks_once_and_report_as_a_local_run(tmp_path, experiment):
    out = tmp_path / "out"
    first = _run(["plan", str(experiment)]).stdout.splitlines()[0]
    assert _run(["run-one", str(experiment), str(out), first]).returncode == 0
    # Without sbatch here, --submit fails in one line after writing the scripts.
    env = dict(os.environ, PATH="/nonexistent")
    wrote = _run(["slurm", str(experiment), "-o", str(out), "--chunk", "2", "--submit", "--partition=short"],
                 env=env)
    assert wrote.returncode == 1 and wrote.stderr.strip() == \
        "trelvo-experiment: sbatch: not found; submit from a machine of the cluster", wrote.stderr
    assert "array.sh (3 tasks of at most 2 runs, 5 runs)" in wrote.stdout
    jobs = tmp_path / "out.slurm"
    script = (jobs / "array.sh").read_text()
    assert "#SBATCH --array=0-2\n" in script and "#SBATCH --partition=short\n" in script
    planned = (jobs / "plan.jsonl").read_text().splitlines()
    assert first not in planned and len(planned) == 5
    for task in range(3):
        ran = subprocess.run(["sh", str(jobs / "array.sh")], env=dict(os.environ, SLURM_ARRAY_TASK_ID=str(task)),
                             capture_output=True, text=True, timeout=300)
        assert ran.returncode == 0, ran.stderr
        assert len(list((out / "runs").glob("p*-r*"))) == 1 + min(2 * (task + 1), 5)
    reported = subprocess.run(["sh", str(jobs / "report.sh")], capture_output=True, text=True, timeout=300)
    assert reported.returncode == 0, reported.stderr
    local = tmp_path / "local"
    assert _run(["run", str(experiment), "-o", str(local), "--no-progress"]).returncode == 0
    assert (out / "report" / "summary.csv").read_bytes() == (local / "report" / "summary.csv").read_bytes()
    # Everything made: nothing more to submit, and the scripts of the last job stay.
    again = _run(["slurm", str(experiment), "-o", str(out), "--submit"], env=env)
    assert again.returncode == 0 and "nothing to submit" in again.stdout
    assert (jobs / "plan.jsonl").read_text().splitlines() == planned


@pytest.mark.parametrize("args, says", [
    (["--array=0-3"], "sbatch option --array=0-3: is set by trelvo-experiment slurm itself"),
    (["--", "-o", "x.log"], "sbatch option -o: is set by"),
    (["--", "-Jname"], "sbatch option -Jname: is set by"),
    (["--", "--dependency=afterok:1"], "sbatch option --dependency=afterok:1: is set by"),
    (["--", "short"], "short: is not an sbatch option"),
    (["--", "--comment=a\nb"], "may not hold a line break"),
    (["--chunk", "0"], "--chunk: needs a whole number from 1 to 100000"),
])
def test_options_the_job_needs_for_itself_are_refused_before_anything_is_written(tmp_path, experiment, args, says):
    refused = _run(["slurm", str(experiment), "-o", str(tmp_path / "out")] + args)
    assert refused.returncode == 2 and says in refused.stderr, refused.stderr
    assert not (tmp_path / "out.slurm").exists() and not (tmp_path / "out").exists()
