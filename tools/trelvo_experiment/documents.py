"""The texts a paper and an archive need: the model description (docs/model.md with the
parameter table made from the runner's own), the methods of one experiment, written from
the definitions and constants the analysis uses, and the provenance of its results."""

import csv
import datetime
import io
import json
import os
import platform
import socket
import subprocess
import sys
from pathlib import Path

from . import outcomes
from .plan import MASK64
from .version import version

HERE = Path(__file__).resolve().parent
TABLE_START = "<!-- parameters:"
TABLE_END = "<!-- end of parameters -->"
KINDS_OF_CONTROL = {"slider": "slider", "spin": "whole number", "check": "switch"}


class DocumentError(Exception):
    """The model description or the runner cannot be read; a command says so with status 1."""

    status = 1


def _runner_says(runner, *args):
    try:
        done = subprocess.run([runner, *args], capture_output=True, text=True, timeout=60)
    except (OSError, subprocess.SubprocessError) as e:
        raise DocumentError(f"{runner}: {e}") from None
    if done.returncode != 0:
        raise DocumentError(f"{runner} {' '.join(args)}: exited {done.returncode}")
    return done.stdout


def parameter_table(runner):
    """The model's parameter table in Markdown, from `trelvo-run --parameters`."""
    rows = list(csv.DictReader(io.StringIO(_runner_says(runner, "--parameters"))))
    lines = ["| key | window's caption | kind | range | default | output column |",
             "|---|---|---|---|---|---|"]
    for r in rows:
        span = "0 or 1" if r["control"] == "check" else f"{r['min']} to {r['max']}"
        lines.append(f"| `{r['key']}` | {r['caption']} | {KINDS_OF_CONTROL.get(r['control'], r['control'])} "
                     f"| {span} | {r['default']} | `{r['column']}` |")
    return "\n".join(lines) + "\n"


def model_source():
    """docs/model.md: installed beside this package, or in the source tree."""
    for path in (HERE / "model.md", HERE.parents[1] / "docs" / "model.md"):
        if path.is_file():
            return path
    raise DocumentError("model.md: not found beside the tool or in docs/ (a broken installation?)")


def model_text(runner):
    """The model description with its parameter table made anew from `runner`."""
    path = model_source()
    text = path.read_text(encoding="utf-8")
    start, end = text.find(TABLE_START), text.find(TABLE_END)
    if start < 0 or end < start:
        raise DocumentError(f"{path}: has no parameter table between its markers")
    head_end = text.index("\n", start) + 1
    return text[:head_end] + parameter_table(runner) + text[end:]


# --- the methods of one experiment -------------------------------------------------------

def _values(place):
    return ", ".join(json.dumps(v) for v in place.values)


def _seconds(x):
    return f"{x:g} s"


def methods_text(exp, summary, runs, failures, software):
    """The methods section of an experiment: design, replicates and why they stopped,
    clocks, outcomes, intervals and tests, and the software that made it."""
    from . import stats  # the constants the analysis uses, so the text cannot drift from it

    w = []
    w.append("# Methods\n")
    w.append("Written by trelvo-experiment from the experiment file and the runs the report used.\n")
    w.append("## Design\n")
    points = exp.points()
    if exp.sample is not None:
        w.append(sample_design_text(exp) + "\n")
    elif exp.places:
        factors = "; ".join(f"`{p.key}` over {_values(p)}" for p in exp.places)
        w.append(f"A full factorial design of {points} grid points: {factors}. Everything else is as the "
                 "experiment file sets it (reproduced in the report and in `experiment.json`); "
                 "parameters it does not set have the built-in defaults of the model description's table.\n")
    else:
        w.append("One grid point: the experiment varies nothing.\n")
    refs = getattr(exp, "references", {})
    if refs and exp.sample is None:
        w.append("Each factor's levels are compared with its reference: "
                 + "; ".join(f"`{k}` = {json.dumps(v)}" for k, v in refs.items()) + ".\n")
    if len(runs):
        seconds = sorted({float(f) / float(r) for f, r in zip(runs["frames"], runs["frame_rate_hz"])})
        rates = sorted({int(r) for r in runs["frame_rate_hz"]})
        w.append(f"Each run lasts {', '.join(_seconds(s) for s in seconds)} of simulated time at "
                 f"{', '.join(str(r) for r in rates)} frames a second"
                 + (", counted from the start of the run its start was saved from" if exp.from_state or exp.warm_up
                    else "") + "; the clock advances floor(k × 1000 / frame rate) ms after k frames.\n")
    if exp.fork_of(exp.run_at(0, 0)) is not None:
        w.append("The runs fork: " + ("every run starts from one saved world, replicate r with random "
                                     "stream r + 1 of its own from there." if exp.from_state else
                                     "each replicate's warm-up is run once on its clock and saved; every "
                                     "grid point's run of that replicate goes on from it.") + "\n")
    w.append("## Replicates\n")
    if exp.rule is None:
        w.append(f"{exp.replicates} runs a grid point, fixed in advance.\n")
    else:
        r = exp.rule
        targets = "; ".join(f"`{c}` at most {t:g}" for c, t in r["until"].items())
        w.append(f"A sequential rule: each grid point gets {r['min']} runs, then more in batches until the "
                 f"half-width of the 95 % t interval of its mean is met ({targets}) or {r['max']} runs are "
                 "reached. A point whose interval is too wide gets as many more as its spread says it "
                 "needs, at most doubling its runs in one batch. The rule targets the precision of each "
                 "point's mean, not significance. Why each point stopped:\n")
        for _, row in summary.iterrows():
            label = ", ".join(f"{p.key}={row[p.key]}" for p in exp.places) or "the point"
            w.append(f"- {label}: {row['stopped']}")
        w.append("")
    finished = len(runs)
    w.append(f"The report uses {finished} finished runs"
             + (f"; {len(failures)} failed (named in `failed/`)" if failures else "") + ".\n")
    w.append("## Seeds and clocks\n")
    w.append(f"The experiment's seed is {exp.seed} (0 to {MASK64}). Replicate r starts from the clock "
             "(SplitMix64 output number r + 1 from the seed) mod 2^32, made odd; the same clocks serve "
             "every grid point. The model's one random generator is reseeded by each new ant from the "
             "clock times the ant's serial number, so a run is fixed by its scenario and clock: each run's "
             "clock is in `runs.csv` and its scenario in `runs/ID/scenario.json`.\n")
    w.append("## Outcomes\n")
    w.append("The unit of analysis is the run: the ants of one run share their trails and are not "
             "independent, so every interval, test and model takes one value per run and none pools ants "
             "across runs. An ant's time in the box runs from its release to its end: an ant that left "
             "through OUT ends with an event; one still inside at the run's end is censored then, and "
             "one removed by a command is censored at its removal. For each run and each kind of ant "
             f"({', '.join(outcomes.KINDS)}):\n")
    for name, meaning in outcomes.OUTCOMES.items():
        w.append(f"- `{name}`: {meaning.format(ants='ants of that kind')}.")
    w.append("\nA column `OUTCOME_KIND` holds it for one kind (`share_out_regular`); `OUTCOME` alone "
             "is for all ants. The Kaplan-Meier steps, median and restricted mean are computed exactly "
             "from the counts.\n")
    level = round(100 * (1 - stats.ALPHA))
    w.append("## Intervals and tests\n")
    w.append(f"- Per grid point: n, mean, SD (n − 1), median; the {level} % t interval of the mean "
             f"(n − 1 degrees of freedom); a {level} % bias-corrected and accelerated bootstrap interval "
             f"of the mean over runs ({stats.BOOTSTRAP_RESAMPLES} resamples, seed "
             f"{stats.BOOTSTRAP_SEED}; the percentile interval where BCa is undefined). Both are kept "
             "within the values an outcome can take (a share within 0 and 1).")
    w.append(f"- Each level of a factor against its reference: the difference of means (level − "
             f"reference) with Welch's {level} % interval (Welch-Satterthwaite degrees of freedom) and "
             "a bootstrap interval of the difference; Welch's two-sided P, adjusted by Holm over the "
             "factor's levels; Cohen's d with the pooled SD; and the smallest difference a two-sided "
             f"two-sample t test at {stats.ALPHA:g} detects with {stats.POWER:g} power at the pooled SD "
             "and the runs there are.")
    w.append("- One factor: a one-way ANOVA (F, its degrees of freedom, P, eta squared) and "
             "Kruskal-Wallis (H, P). Several factors: an ordinary least-squares model of the outcome on "
             "the factors as categories with all their interactions, and its type II table (F, degrees "
             "of freedom, P, partial eta squared).")
    w.append("- The grid points run on the same clocks, but their runs are compared as independent "
             "samples: no pairing is claimed.\n")
    if exp.sample is not None:
        from .sensitivity import SOBOL_RESAMPLES

        w.append("## Sensitivity\n")
        w.append("A sampled design is not compared level by level: the replicates of each point are "
                 "averaged, and the report gives, for every outcome, the share of the runs' variance "
                 "that lies between replicates of one point (the pooled within-point variance over the "
                 "variance of all runs: the noise floor of the measures below) and:")
        w.append("- a first screen: an ordinary least-squares model of the point means on the "
                 "parameters, both standardised (a level by its index), with its coefficients, their P "
                 "and R squared;")
        if exp.sample["method"] == "morris":
            w.append(f"- Morris's elementary effects: along each trajectory, the change of the outcome "
                     f"when one parameter moves by delta = {exp.sample['layout']['delta']:.4g} of its "
                     "range, divided by that signed step: mu (their mean), mu* (the mean of their "
                     "absolute values) and sigma (their SD, n - 1), in outcome units per the parameter's "
                     "whole range. A trajectory with a point not yet run is left out.")
        if exp.sample["method"] == "saltelli":
            w.append("- Sobol indices from Saltelli's design: first-order S1_i = mean(f_B (f_ABi - f_A)) / V "
                     "(Saltelli 2010) and total ST_i = mean((f_A - f_ABi)^2) / 2V (Jansen 1999), V the "
                     "variance (n - 1) of f_A and f_B together; 95 % percentile intervals from "
                     f"{SOBOL_RESAMPLES} bootstrap resamples of the base samples (seed "
                     f"{stats.BOOTSTRAP_SEED}). A base sample with a point not yet run is left out.")
        w.append("")
    w.append("## Software\n")
    for name, value in software.items():
        w.append(f"- {name}: {value}")
    return "\n".join(w) + "\n"


def sample_design_text(exp):
    """A sampled design in words: the method, its size, each parameter's range and how a
    point in the unit cube becomes its values."""
    s = exp.sample
    method = s["method"]
    size = exp.doc["sample"]["size"]
    counted = {"morris": f"{size} Morris trajectories over a grid of {s['layout'].get('levels')} levels "
                        f"(each of k + 1 points, one parameter changed at a time by delta = "
                        f"{s['layout'].get('delta', 0):.4g} of its range, in a random order and direction)",
               "saltelli": f"Saltelli's design for Sobol indices of {size} base samples (a scrambled Sobol "
                           "sequence of 2k dimensions, A and B, and for each parameter the points of A "
                           "with its coordinate from B)",
               "latin_hypercube": f"a Latin hypercube of {size} points (SciPy's qmc.LatinHypercube)",
               "sobol": f"{size} points of a scrambled Sobol sequence (SciPy's qmc.Sobol)"}[method]
    ranges = "; ".join(f"`{f.key}` " + (f"from {f.low} to {f.high}" if f.kind != "levels"
                                        else "over the levels " + ", ".join(json.dumps(v) for v in f.levels))
                       for f in s["factors"])
    return (f"A sampled design: {counted}, drawn from the experiment's seed, over {ranges}. "
            f"It has {len(s['design_point'])} design points, {exp.points()} of them distinct runs' "
            "points (points that take the same values are one). A coordinate u in [0, 1] becomes a "
            "value by one rule: a whole-number range [a, b] takes a + floor(u (b - a + 1)) (b at u = 1), "
            "so every whole number has an equal share; a range of numbers a + u (b - a); n levels "
            "level floor(u n) (the last at u = 1; a switch is false below one half).")


# --- provenance --------------------------------------------------------------------------

def runner_build(runner):
    """What `trelvo-run --build` says, as a dict; the version alone from an older runner."""
    try:
        text = _runner_says(runner, "--build")
    except DocumentError:
        return {"version": _runner_says(runner, "--version").strip().split()[-1]}
    out = {}
    for line in text.splitlines():
        for key in ("version", "commit", "compiler", "build type"):
            if line.startswith(key + " "):
                out[key] = line[len(key) + 1:]
    return out


def _library_versions():
    found = {"python": platform.python_version()}
    for name in ("numpy", "pandas", "scipy", "statsmodels", "matplotlib"):
        module = sys.modules.get(name)
        if module is None:
            try:
                module = __import__(name)
            except ImportError:
                continue
        found[name] = getattr(module, "__version__", "unknown")
    return found


def software(runs, runner=None):
    """The versions that made and analysed the runs, for the methods."""
    out = {"trelvo-experiment": version()}
    if len(runs) and "program_version" in runs:
        out["trelvo-run (made the runs)"] = ", ".join(sorted({str(v) for v in runs["program_version"]}))
    if runner is not None:
        build = runner_build(runner)
        out["trelvo-run (here)"] = ", ".join(f"{k} {v}" for k, v in build.items())
    for k, v in _library_versions().items():
        out[k] = v
    return out


def machine():
    return {"host": socket.gethostname(), "system": platform.platform(), "machine": platform.machine(),
            "processors": os.cpu_count()}


def now():
    return datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds")
