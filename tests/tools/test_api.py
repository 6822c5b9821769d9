"""The experiment tool as a library: importing it changes nothing of the caller's."""

import json
import subprocess
import sys
from pathlib import Path

TOOLS = Path(__file__).resolve().parents[2] / "tools"


def test_importing_every_module_leaves_the_callers_backend_settings_and_warnings_alone():
    # In a fresh interpreter, as a notebook would: a backend of its own chosen first.
    code = f"""
import os, sys, warnings
import matplotlib
matplotlib.use("svg")
before = (matplotlib.get_backend(), dict(matplotlib.rcParams), list(warnings.filters), os.getcwd())
sys.path.insert(0, {str(TOOLS)!r})
import trelvo_experiment.answers, trelvo_experiment.cli, trelvo_experiment.folder
import trelvo_experiment.plan, trelvo_experiment.replicates, trelvo_experiment.report
import trelvo_experiment.runs, trelvo_experiment.stats, trelvo_experiment.api
after = (matplotlib.get_backend(), dict(matplotlib.rcParams), list(warnings.filters), os.getcwd())
for name, a, b in zip(("backend", "rcParams", "warnings filters", "working directory"), before, after):
    if a != b:
        print("changed:", name)
"""
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout == ""


def test_a_tiny_experiment_through_the_api_alone(tmp_path):
    sys.path.insert(0, str(TOOLS))
    from trelvo_experiment import api

    doc = {"width": 400, "height": 300, "in": [200, 150], "out": [230, 170], "frames": 120,
           "vary": {"sensorial_radius": [20, 80]}, "replicates": 2, "seed": 5,
           "commands": [{"frame": 0, "do": "release_regular", "count": "10"}]}
    path = tmp_path / "e.json"
    path.write_text(json.dumps(doc))
    exp = api.load(path)
    planned = api.plan(exp)
    assert list(planned.columns[:4]) == ["run_id", "point", "replicate", "clock"]
    assert len(planned) == 4 and set(planned["vary:sensorial_radius"]) == {20, 80}
    page, said = api.run(exp, tmp_path / "out")
    assert page.is_file() and said and "Sensorial radius" in said[0]
    runs, ants, series = api.results(tmp_path / "out")
    assert sorted(runs["run_id"]) == sorted(planned["run_id"])
    assert len(ants) == 40 and series is None
    summary, per_run = api.summaries(tmp_path / "out")
    assert list(summary["runs"]) == [2, 2]
    found, tests, sentences = api.comparisons(tmp_path / "out")
    assert len(found) and len(tests) and sentences
    figures = api.figures(tmp_path / "out")
    assert "km_curves" in figures
    from matplotlib.figure import Figure
    assert all(isinstance(f, Figure) for f in figures.values())
    report_files = {p.stem for p in (tmp_path / "out" / "report").glob("*.png")}
    assert set(figures) == report_files  # the report's own plots, no more and no fewer
    # One scenario, nothing kept: its tables, and the same ants as the run of that clock.
    first = planned.iloc[0]
    scenario = dict({k: v for k, v in doc.items() if k not in ("vary", "replicates", "seed")},
                    clock=int(first["clock"]), parameters={"sensorial_radius": int(first["vary:sensorial_radius"])})
    tables = api.run_scenario(scenario)
    assert len(tables["records"]) == len(tables["ants"]) + (tables["ants"]["end"] != "inside").sum()
    stored = ants[ants["run_id"] == first["run_id"]].drop(columns="run_id").reset_index(drop=True)
    assert tables["ants"].drop(columns="run_id").equals(stored)


def test_the_example_notebook_answers_the_radius_question_through_the_api(tmp_path):
    import os
    import shutil

    import nbformat

    nbconvert = shutil.which("jupyter-nbconvert")
    assert nbconvert, "jupyter-nbconvert is missing: the test command installs it"
    env = dict(os.environ, TRELVO_EXAMPLE_FRAMES="3600", TRELVO_EXAMPLE_OUT=str(tmp_path / "out"),
               PYDEVD_DISABLE_FILE_VALIDATION="1")
    done = subprocess.run([nbconvert, "--to", "notebook", "--execute", "radius.ipynb", "--output-dir",
                           str(tmp_path), "--output", "done.ipynb"], cwd=TOOLS.parent / "examples",
                          capture_output=True, text=True, timeout=600, env=env)
    assert done.returncode == 0, done.stderr
    cells = nbformat.read(tmp_path / "done.ipynb", as_version=4).cells
    said = "".join(o.get("text", "") for c in cells if c.cell_type == "code" for o in c.outputs)
    assert "Sensorial radius had " in said and "share of regular ants out" in said
    assert "image/png" in cells[-1].outputs[0]["data"]  # the figure, inline
    assert (tmp_path / "out" / "km_curves_from_the_api.png").stat().st_size > 1000
