"""The bundle for a paper and an archive, and the model description and methods in it."""

import gzip
import io
import json
import os
import subprocess
import sys
import tarfile
from pathlib import Path

import pandas as pd
import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools"))

from trelvo_experiment import documents  # noqa: E402

TOOL = ROOT / "tools" / "trelvo-experiment"
RUNNER = os.environ.get("TRELVO_RUN", str(ROOT / "build" / "test" / "trelvo-run"))
BOX = {"width": 400, "height": 300, "in": [200, 150], "out": [230, 170]}
# Forked from a warm-up, so that a rerun must find the saved world its arguments name.
FORKED = dict(BOX, frames=60, seed=9, series_every=20, vary={"sensorial_radius": [20, 80]}, replicates=2,
              warm_up=dict(BOX, frames=30, commands=[{"frame": 0, "do": "release_searching", "count": "3"}]),
              commands=[{"frame": 0, "do": "release_regular", "count": "5"}])


def _run(args, **kw):
    return subprocess.run([str(TOOL)] + args, capture_output=True, text=True, timeout=300, **kw)


def test_the_model_descriptions_parameter_table_is_the_runners():
    text = (ROOT / "docs" / "model.md").read_text(encoding="utf-8")
    assert documents.parameter_table(RUNNER) in text
    assert documents.model_text(RUNNER) == text
    for heading in ("Purpose and patterns", "Entities, state variables and scales",
                    "Process overview and scheduling", "Design concepts", "Initialisation",
                    "Input data", "Submodels"):
        assert f". {heading}\n" in text


@pytest.fixture(scope="module")
def made(tmp_path_factory):
    """An experiment run into a folder and bundled."""
    where = tmp_path_factory.mktemp("bundle")
    exp = where / "e.json"
    exp.write_text(json.dumps(FORKED))
    ran = _run(["run", str(exp), "-o", str(where / "out"), "--no-progress"])
    assert ran.returncode == 0, ran.stderr
    bundled = _run(["bundle", str(where / "out"), "-o", str(where / "paper.tar.gz")])
    assert bundled.returncode == 0, bundled.stderr
    assert bundled.stdout.startswith(f"{where / 'paper.tar.gz'}: 4 runs")
    return where


def test_a_bundle_unpacked_anywhere_reruns_a_run_bit_for_bit(made, tmp_path):
    with tarfile.open(made / "paper.tar.gz") as tar:
        tar.extractall(tmp_path)
    paper = tmp_path / "paper"
    runs = sorted(p.name for p in (paper / "runs").iterdir())
    assert len(runs) == 4 and (paper / "warm-ups").is_dir()
    env = dict(os.environ, TRELVO_RUN=RUNNER)
    again = subprocess.run(["sh", str(paper / "rerun.sh"), runs[-1]], capture_output=True, text=True,
                           env=env, timeout=300, cwd=tmp_path)
    assert again.returncode == 0, again.stderr
    assert again.stdout == f"{runs[-1]}: the same, bit for bit\n"
    # A table that is not what the run makes is found.
    sums = paper / "runs" / runs[0] / "SHA256SUMS"
    sums.write_text(sums.read_text().replace(sums.read_text()[:8], "00000000", 1))
    wrong = subprocess.run(["sh", str(paper / "rerun.sh"), runs[0]], capture_output=True, text=True,
                           env=env, timeout=300)
    assert wrong.returncode == 1 and "differs from the archive" in wrong.stderr
    for bad in ["../e", "nope"]:
        refused = subprocess.run(["sh", str(paper / "rerun.sh"), bad], capture_output=True, text=True, env=env)
        assert refused.returncode == 2 and bad in refused.stderr
    assert not list((paper / "runs").glob(".rerun-*"))  # every rerun cleaned up after itself


def test_a_bundle_holds_the_tables_the_report_and_what_made_them(made):
    with tarfile.open(made / "paper.tar.gz") as tar:
        names = set(tar.getnames())
        read = lambda name: tar.extractfile(f"paper/{name}").read()  # noqa: E731
        runs = pd.read_csv(io.BytesIO(gzip.decompress(read("tables/runs.csv.gz"))))
        ants = pd.read_csv(io.BytesIO(gzip.decompress(read("tables/ants.csv.gz"))))
        series = pd.read_csv(io.BytesIO(gzip.decompress(read("tables/series.csv.gz"))))
        provenance = json.loads(read("provenance.json"))
        methods = read("methods.md").decode()
        page = read("report/report.html").decode()
        plan = read("plan.jsonl").decode().splitlines()
    for name in ("README.md", "model.md", "methods.md", "experiment.json", "report/summary.csv", "rerun.sh"):
        assert f"paper/{name}" in names
    assert len(runs) == 4 and set(ants["run_id"]) == set(runs["run_id"]) == set(series["run_id"])
    assert len(ants) == 4 * 8 and len(plan) == 4
    assert set(provenance["runs"]) == set(runs["run_id"])
    made_by = provenance["runs made by"]
    assert len(made_by) == 1 and made_by[0]["runs"] == 4 and " run " in made_by[0]["command"]
    assert provenance["trelvo-run here"]["version"] == provenance["trelvo-experiment"]
    assert "commit" in provenance["trelvo-run here"] and "pandas" in provenance["python libraries"]
    # The methods say what this experiment is and how its numbers are made.
    assert "`sensorial_radius` over 20, 80" in methods and "2 runs a grid point, fixed in advance." in methods
    assert "The experiment's seed is 9" in methods and "1.5 s of simulated time at 60 frames a second, counted from the start of the run its start" in methods
    assert "4999 resamples" in methods and "Holm" in methods and "each replicate's warm-up" in methods
    assert "href='model.md'" in page and "href='methods.md'" in page


@pytest.mark.parametrize("args, status, says", [
    (["bundle", "{where}/nowhere", "-o", "{where}/x.tar.gz"], 2, "is not an experiment's folder (there is no such folder)"),
    (["bundle", "{where}/out", "-o", "{where}/x.zip"], 2, "x.zip: a bundle is a .tar.gz"),
    (["bundle", "{where}/out", "-o", "{where}/missing/x.tar.gz"], 1, "No such file or directory"),
])
def test_a_bundle_that_cannot_be_made_says_why_in_one_line(made, args, status, says):
    done = _run([a.format(where=made) for a in args])
    assert done.returncode == status and says in done.stderr, done.stderr
    assert len(done.stderr.strip().splitlines()) == 1 and "Traceback" not in done.stderr


def test_a_full_disk_leaves_the_old_bundle_as_it_was(made, small_disk):
    old = small_disk / "paper.tar.gz"
    old.write_bytes(b"the old bundle")
    filler = small_disk / "filler"
    subprocess.run(["dd", "if=/dev/zero", f"of={filler}", "bs=4k"], capture_output=True)
    done = _run(["bundle", str(made / "out"), "-o", str(old)])
    assert done.returncode == 1 and "No space left on device" in done.stderr
    assert old.read_bytes() == b"the old bundle"
    assert sorted(p.name for p in small_disk.iterdir()) == ["filler", "paper.tar.gz"]
