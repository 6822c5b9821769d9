"""The experiment tool from Python: plan, run and read experiments as DataFrames.

    from trelvo_experiment import api
    exp = api.load("examples/radius.json")
    api.plan(exp).head()                 # the runs it plans
    api.run(exp, "radius-out")           # runs what the folder lacks, writes the report
    runs, ants, series = api.results("radius-out")
    summary, per_run = api.summaries("radius-out")
    indices, noise, sentences = api.sensitivity("morris-out")  # a "sample"'s measures
    tables = api.run_scenario({"frames": 600, "commands": [...]})  # one run, no files kept
    api.figures("radius-out")["km_curves"]  # a Matplotlib Figure

Every function raises the tool's own errors (ExperimentError, FolderError, ReportError,
RunnerError) with the message the command line would print; none of them changes the
caller's working directory, warning filters or Matplotlib backend.
"""

import argparse
import contextlib
import io
import json
import os
import subprocess
import tempfile
from pathlib import Path

import pandas as pd

from . import answers
from .folder import Folder
from .plan import ExperimentError, load_experiment
from .report import load as _load, summarize
from .runs import find_runner

__all__ = ["load", "plan", "run", "run_scenario", "results", "summaries", "comparisons",
           "sensitivity", "figures"]


def load(path):
    """Reads and checks an experiment file; returns the Experiment (its grid, replicates,
    seed and fork). Raises ExperimentError naming the file and the key."""
    return load_experiment(path)


def _experiment(exp):
    return exp if hasattr(exp, "runs") else load(exp)


def plan(exp):
    """The runs an experiment plans, one row each: run id, grid point, replicate, clock,
    each varied place's value, and the hash of what it is made from."""
    exp = _experiment(exp)
    rows = []
    for r in exp.runs():
        rows.append({"run_id": r["run"], "point": r["point"], "replicate": r["replicate"],
                     "clock": r["clock"], **{f"vary:{k}": v for k, v in r["vary"].items()},
                     "scenario_hash": r["scenario"]})
    return pd.DataFrame(rows)


def run(exp, folder, jobs=None, progress=False, replace=False):
    """Runs every planned run the folder lacks (as `trelvo-experiment run`), then writes the
    report; returns the report page's path and the answer's sentences. Raises the tool's
    errors with its message (a Failure when runs failed: the others are kept)."""
    from .cli import _run

    exp = _experiment(exp)
    args = argparse.Namespace(experiment=exp.path, output=str(folder), jobs=jobs, replace=replace,
                              no_progress=not progress)
    said = io.StringIO()
    with contextlib.redirect_stdout(said):  # the command prints the answer; here it is returned
        _run(args)
    lines = said.getvalue().splitlines()
    return Path(folder) / "report" / "report.html", lines[:-1]


def run_scenario(scenario, series_every=60, runner=None):
    """Runs one scenario (a dict, or a file's path) with trelvo-run in a scratch folder it
    then removes; returns {"records": list of lines, "ants", "runs", "series": DataFrames}."""
    runner = runner or find_runner()
    with tempfile.TemporaryDirectory(prefix="trelvo-api-") as work:
        work = Path(work)
        if isinstance(scenario, (str, os.PathLike)):
            path = Path(scenario).resolve()
        else:
            path = work / "scenario.json"
            path.write_text(json.dumps(scenario), encoding="utf-8")
        done = subprocess.run([runner, str(path), "--records", str(work / "records.txt"),
                               "--ants", str(work / "ants.csv"), "--runs", str(work / "run.csv"),
                               "--series", str(work / "series.csv"), "--series-every", str(series_every),
                               "--run-id", path.stem], capture_output=True, text=True)
        if done.returncode != 0:
            message = done.stderr.strip().splitlines()
            raise ExperimentError(message[0] if message else f"trelvo-run exited {done.returncode}")
        return {"records": (work / "records.txt").read_text(encoding="utf-8").splitlines(),
                "ants": pd.read_csv(work / "ants.csv"), "runs": pd.read_csv(work / "run.csv"),
                "series": pd.read_csv(work / "series.csv")}


def _folder(folder, exp):
    folder = Folder(folder)
    exp = _experiment(exp) if exp is not None else load(folder.path / "experiment.json")
    return folder, exp


def results(folder, exp=None):
    """The finished runs a folder holds of its experiment (or of `exp`): the runs table
    (plan columns, parameters, counts), the ants table and the series (None without)."""
    folder, exp = _folder(folder, exp)
    runs, ants, series, _failures, _left_out = _load(folder, exp)
    return runs, ants, series


def summaries(folder, exp=None):
    """The report's summary per grid point, and every run's outcomes."""
    folder, exp = _folder(folder, exp)
    runs, ants, _series, _failures, _left_out = _load(folder, exp)
    return summarize(exp, runs, ants)


def comparisons(folder, exp=None):
    """The report's comparisons with the reference and its tests, as DataFrames, and the
    answer's sentences by (outcome, kind)."""
    folder, exp = _folder(folder, exp)
    if exp.sample is not None:
        raise ExperimentError(f"{exp.path}: a sampled design is not compared level by level; "
                              "its measures are api.sensitivity's")
    runs, ants, _series, _failures, _left_out = _load(folder, exp)
    _summary, per_run = summarize(exp, runs, ants)
    found, tests, sentences = answers.analyse(exp, per_run, runs)
    return pd.DataFrame(found), pd.DataFrame(tests), sentences


def sensitivity(folder, exp=None):
    """A sampled design's measures, as the report gives them: a DataFrame with one row per
    outcome and parameter (Morris's mu, mu_star, sigma, or Sobol's s1 and st with their
    intervals, and the standardised screen), the share of each outcome's variance between
    replicates, and the sentences by (outcome, kind).

        indices, noise, sentences = api.sensitivity("morris-out")
        indices[indices["outcome"] == "share_out_regular"].sort_values("mu_star")
    """
    from . import sensitivity as measures
    from .report import _columns

    folder, exp = _folder(folder, exp)
    if exp.sample is None:
        raise ExperimentError(f"{exp.path}: has no \"sample\"; a grid's comparisons are api.comparisons'")
    runs, ants, _series, _failures, _left_out = _load(folder, exp)
    _summary, per_run = summarize(exp, runs, ants)
    indices, noise = measures.analyse(exp, per_run, _columns(per_run))
    return indices, noise, answers.sensitivity_sentences(exp, indices, noise, runs)


def figures(folder, exp=None):
    """The report's plots as Matplotlib Figures, by the name their files take in the
    report (without the ending): shown inline in a notebook, saved as the caller likes."""
    from . import report

    folder, exp = _folder(folder, exp)
    runs, ants, series, _failures, _left_out = _load(folder, exp)
    summary, per_run = summarize(exp, runs, ants)
    made = {}
    report.plot(exp, summary, per_run, ants, runs, series, made,
                report.shown_columns(exp, report._columns(per_run)))
    return made
