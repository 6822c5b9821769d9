"""The experiment tool as a library: importing it changes nothing of the caller's."""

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
import trelvo_experiment.runs, trelvo_experiment.stats
after = (matplotlib.get_backend(), dict(matplotlib.rcParams), list(warnings.filters), os.getcwd())
for name, a, b in zip(("backend", "rcParams", "warnings filters", "working directory"), before, after):
    if a != b:
        print("changed:", name)
"""
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout == ""
