"""The report of an experiment folder: the outcomes of each run, a summary per grid
point, the comparisons and the answer in words, plots and one self-contained page. The
statistics are in `stats` and `answers`; this module reads the runs and writes the page."""

import ctypes
import html
import math
import os
import shutil
import signal
import warnings

import matplotlib
# Figures of their own, not pyplot's: importing this module leaves the caller's backend
# (a notebook's inline one) and settings as they were.
from matplotlib.figure import Figure
import numpy as np
import pandas as pd

from . import answers, documents, sensitivity, stats  # noqa: E402
from .answers import cell as _cell  # noqa: E402
from .folder import temp_name  # noqa: E402
from .replicates import point_counts  # noqa: E402
from .runs import RunnerError, find_runner  # noqa: E402
from .stats import km_median, run_outcomes  # noqa: E402

class ReportError(Exception):
    """A folder the report cannot be made from; `status` is the exit status."""

    def __init__(self, message, status=2):
        super().__init__(message)
        self.status = status


def _read_csv(path):
    try:
        return pd.read_csv(path)
    except pd.errors.EmptyDataError:
        raise ReportError(f"{path}: is empty; delete its run's folder and run again") from None
    except (pd.errors.ParserError, UnicodeDecodeError, ValueError) as e:
        raise ReportError(f"{path}: is damaged ({str(e).splitlines()[0]}); delete its run's folder "
                          "and run again") from None
    except OSError as e:
        raise ReportError(f"{path}: {e.strerror}", 1) from None


def load(folder, exp):
    """The runs table, the ants table, the series, and what was left out and why: only the
    runs the experiment plans, made from the scenario it plans for them, are reported."""
    classes = folder.classify(exp)
    done = classes["done"]
    failures = {run_id: message for run_id, (sha, message) in folder.failures().items()
                if run_id not in done and (exp.run_named(run_id) or {}).get("scenario") == sha}
    if not done:
        what = f"{folder.path}: holds no finished run of {folder.path / 'experiment.json'}"
        if failures:
            first = next(iter(sorted(failures)))
            what += (f"; {len(failures)} failed, the first ({first}) with: "
                     f"{failures[first].splitlines()[0][:200]} (all in {folder.path / 'failed'})")
        raise ReportError(what, 1)
    plans, runs, ants, series = [], [], [], []
    for run_id in sorted(done, key=lambda r: (done[r]["point"], done[r]["replicate"])):
        p = done[run_id]
        where = folder.run_dir(run_id)
        plans.append({"run_id": run_id, "point": p["point"], "replicate": p["replicate"],
                      **{f"vary:{k}": _cell(v) for k, v in p["vary"].items()}})
        runs.append(_read_csv(where / "run.csv"))
        ants.append(_read_csv(where / "ants.csv"))
        if (where / "series.csv").is_file():
            series.append(_read_csv(where / "series.csv"))
    plans = pd.DataFrame(plans)
    runs = plans.merge(pd.concat(runs, ignore_index=True), on="run_id")
    # Each run was made from its own scenario file, kept in its folder.
    runs["scenario"] = "runs/" + runs["run_id"] + "/scenario.json"
    ants = pd.concat(ants, ignore_index=True)
    series = pd.concat(series, ignore_index=True) if series else None
    left_out = {"unplanned": len(classes["unplanned"]), "changed": len(classes["changed"])}
    return runs, ants, series, failures, left_out


def finished_outcomes(folder, exp):
    """The outcomes of the finished runs (none yet: an empty table)."""
    try:
        runs, ants, _, _, _ = load(folder, exp)
    except ReportError as e:
        if e.status == 1 and "holds no finished run" in str(e):
            return pd.DataFrame({"point": []})
        raise
    return outcomes_of(runs, ants)


def outcomes_of(runs, ants):
    """One row per finished run: its point, replicate, values and every outcome. A run
    lasts its frames at its frame rate on the runner's clock."""
    end_ms = None
    if "frames" in runs and "frame_rate_hz" in runs:
        rate = runs["frame_rate_hz"].where(runs["frame_rate_hz"] > 0)
        end_ms = dict(zip(runs["run_id"], (runs["frames"] * 1000 // rate).fillna(0)))
        latest = ants.groupby("run_id")["ended_ms"].max()
        end_ms = {r: max(end_ms.get(r, 0), latest.get(r, 0)) for r in runs["run_id"]}
    keys = [c for c in runs.columns if c.startswith("vary:")]
    per_run = runs[["run_id", "point", "replicate"] + keys].merge(run_outcomes(ants, end_ms), on="run_id")
    return per_run


def _columns(per_run):
    """The outcome columns that have a value in some run, all ants first."""
    return [stats.column(o, k) for k in stats.KINDS for o in stats.OUTCOMES
            if stats.column(o, k) in per_run and not per_run[stats.column(o, k)].isna().all()]


def summarize(exp, runs, ants, per_run=None):
    """Per grid point: the varied values, runs finished and planned, why a rule stopped,
    and for each outcome n, mean, SD, median, the t interval and the bootstrap interval."""
    if per_run is None:
        per_run = outcomes_of(runs, ants)
    counts = point_counts(exp, per_run)
    keys = [f"vary:{p.key}" for p in exp.places]
    rows = []
    for point, g in per_run.groupby("point", sort=True):
        row = {k.split(":", 1)[1]: g[k].iloc[0] for k in keys}
        planned, reason = counts.get(point, (exp.replicates, None))
        row.update(point=point, runs=len(g), planned=max(planned, len(g)))
        if exp.rule is not None:
            row["stopped"] = reason or "still running"
        for c in _columns(per_run):
            d = stats.describe(g[c], _outcome_of(c))
            row.update({f"{c}_n": d["n"], f"{c}_mean": d["mean"], f"{c}_sd": d["sd"],
                        f"{c}_median": d["median"], f"{c}_ci95_low": d["t_low"],
                        f"{c}_ci95_high": d["t_high"], f"{c}_boot95_low": d["boot_low"],
                        f"{c}_boot95_high": d["boot_high"]})
        point_ants = ants[ants["run_id"].isin(g["run_id"])]
        row["pooled_km_median_s"] = km_median(*stats.stays(point_ants))
        rows.append(row)
    return pd.DataFrame(rows), per_run


def _value(v):
    return int(v) if isinstance(v, float) and v.is_integer() else v


def _label(keys, row):
    return ", ".join(f"{k}={_value(row[k])}" for k in keys) or "all runs"


def shown_columns(exp, columns):
    """What the page plots: the answer's kind, its outcome first (the tables hold every
    kind)."""
    answer_col = stats.column(exp.answer_outcome, exp.answer_kind)
    return list(dict.fromkeys([answer_col] * (answer_col in columns)
                              + [stats.column(o, exp.answer_kind) for o in stats.OUTCOMES
                                 if stats.column(o, exp.answer_kind) in columns]))


def _save(fig, outdir, name):
    if isinstance(outdir, dict):  # the figures themselves are asked for (api.figures)
        outdir[name] = fig
        return [None, None]
    paths = []
    for ext in ("png", "svg"):
        path = outdir / f"{name}.{ext}"
        fig.savefig(path, dpi=110, bbox_inches="tight")
        paths.append(path)
    return paths


def _plot_name(outcome, index, key):
    """A file name for a plot over `key`: short whatever the key (a pointer may be long)."""
    safe = "".join(c if c.isascii() and (c.isalnum() or c == "_") else "_" for c in key.strip("/"))[:40]
    return f"{outcome}_vs_{index}_{safe}"


def _outcome_of(col):
    for o in stats.OUTCOMES:
        if col == o or col.startswith(o + "_") and col[len(o) + 1:] in stats.KINDS:
            return o
    return col


def _title(col):
    o = _outcome_of(col)
    kind = col[len(o) + 1:] or "all"
    return stats.OUTCOMES[o].format(ants=stats.KINDS[kind])


def _strip_plot(exp, summary, per_run, col, outdir):
    """Every run's value at each grid point, over a box of their quartiles, with n."""
    keys = [p.key for p in exp.places]
    fig = Figure(figsize=(min(30, max(6, 0.9 * len(summary))), 4))
    ax = fig.subplots()
    rng = np.random.default_rng(0)  # the jitter only spreads the dots; the same every time
    labels = []
    for i, (_, row) in enumerate(summary.iterrows()):
        v = per_run.loc[per_run["point"] == row["point"], col].dropna().to_numpy(float)
        labels.append(_label(keys, row).replace(", ", "\n"))
        if len(v):
            ax.boxplot([v], positions=[i], widths=0.5, showfliers=False, manage_ticks=False)
            ax.plot(i + rng.uniform(-0.18, 0.18, len(v)), v, "o", ms=3, alpha=0.5, color="C0")
        runs = int(row["runs"])
        ax.annotate(f"n={len(v)}" if len(v) == runs else f"n={len(v)} of {runs}", (i, 1.0),
                    xycoords=("data", "axes fraction"), ha="center", va="bottom", fontsize=7)
    # Past a few dozen points the labels would overlap: the points' numbers, as in
    # summary.csv, stand for them.
    if len(labels) > 30:
        labels = [str(int(p)) for p in summary["point"]]
        ax.set_xlabel("grid point (as in summary.csv)")
    ax.set_xticks(range(len(labels)), labels, fontsize=7 if len(labels) <= 60 else 4)
    low, high = stats.outcome_range(_outcome_of(col))
    ax.set_ylim(bottom=low, top=high if math.isfinite(high) else None)
    ax.set_ylabel(col)
    ax.set_title(_title(col) + "; one dot per run", fontsize=8, pad=14)
    return _save(fig, outdir, f"{col}_runs")[1]


def _mean_plot(exp, summary, col, index, key, outdir):
    """The mean at each value of `key` with its t interval, one line per value of the
    others, moved apart a little so that no bar hides another."""
    keys = [p.key for p in exp.places]
    others = [k for k in keys if k != key]
    numeric = pd.api.types.is_numeric_dtype(summary[key]) and not pd.api.types.is_bool_dtype(summary[key])
    fig = Figure(figsize=(6, 4))
    ax = fig.subplots()
    # One key is grouped by its name: a list of one gives tuples in a later pandas.
    by = others[0] if len(others) == 1 else others
    groups = list(summary.groupby(by, sort=True)) if others else [((), summary)]
    levels = list(dict.fromkeys(summary.sort_values(key)[key]))
    span = (max(levels) - min(levels)) if numeric and len(levels) > 1 else len(levels)
    step = 0.015 * span if numeric else 0.08
    for j, (name, g) in enumerate(groups):
        g = g.sort_values(key)
        if g[f"{col}_mean"].isna().all():
            continue
        shift = (j - (len(groups) - 1) / 2) * step
        x = g[key] + shift if numeric else np.array([levels.index(v) for v in g[key]]) + shift
        low = (g[f"{col}_mean"] - g[f"{col}_ci95_low"]).fillna(0)
        high = (g[f"{col}_ci95_high"] - g[f"{col}_mean"]).fillna(0)
        label = ", ".join(f"{k}={v}" for k, v in zip(others, name if isinstance(name, tuple) else (name,)))
        ax.errorbar(x, g[f"{col}_mean"], yerr=[low, high], marker="o", capsize=4, label=label or None)
    if not numeric:
        ax.set_xticks(range(len(levels)), [str(v) for v in levels])
    if summary[f"{col}_mean"].isna().all():
        ax.text(0.5, 0.5, "not reached in any run", transform=ax.transAxes, ha="center")
    if _outcome_of(col) == "km_median_s":
        for _, row in summary.iterrows():
            if not math.isnan(row[f"{col}_mean"]):
                x = row[key] if numeric else levels.index(row[key])
                ax.annotate(f"{int(row[f'{col}_n'])}/{int(row['runs'])}", (x, row[f"{col}_mean"]),
                            textcoords="offset points", xytext=(6, -10), fontsize=6)
        ax.set_title("mean of the runs' medians, 95 % t interval; reached in k/n runs", fontsize=8)
    else:
        ax.set_title("mean of the runs, 95 % t interval", fontsize=8)
    low_limit, high_limit = stats.outcome_range(_outcome_of(col))
    ax.set_ylim(bottom=low_limit, top=high_limit if math.isfinite(high_limit) else None)
    ax.set_xlabel(key)
    ax.set_ylabel(col)
    if others and ax.get_legend_handles_labels()[0]:
        ax.legend(fontsize=7)
    return _save(fig, outdir, _plot_name(col, index, key))[1]


def km_band(durations_by_run, events_by_run, resamples=200, seed=stats.BOOTSTRAP_SEED, resolution=4000):
    """The pooled Kaplan-Meier curve of a point's runs with a 95 % band from a bootstrap
    over runs (each resample takes whole runs, every ant of each): the departure times and
    the share inside from each of them on, as (times, curve, low, high). With more than
    `resolution` departure times, times are first rounded up to that many steps."""
    durations = [np.asarray(d, float) for d in durations_by_run]
    events = [np.asarray(e, int) for e in events_by_run]
    times = np.unique(np.concatenate([d[e == 1] for d, e in zip(durations, events)]))
    if len(times) > resolution:
        step = times[-1] / resolution
        durations = [np.ceil(d / step) * step for d in durations]
        times = np.unique(np.concatenate([d[e == 1] for d, e in zip(durations, events)]))
    at_risk = np.zeros((len(durations), len(times)))
    left = np.zeros((len(durations), len(times)))
    for r, (d, e) in enumerate(zip(durations, events)):
        at_risk[r] = len(d) - np.searchsorted(np.sort(d), times, side="left")
        left[r] = np.bincount(np.searchsorted(times, d[e == 1]), minlength=len(times))

    def curve(weights):
        n, dep = weights @ at_risk, weights @ left
        factor = np.where(n > 0, 1 - dep / np.where(n > 0, n, 1), 1.0)
        return np.cumprod(factor, axis=-1)

    runs = len(durations)
    rng = np.random.default_rng(seed)
    weights = np.stack([np.bincount(rng.integers(0, runs, runs), minlength=runs) for _ in range(resamples)])
    curves = curve(weights.astype(float))
    return times, curve(np.ones(runs)), np.percentile(curves, 2.5, axis=0), np.percentile(curves, 97.5, axis=0)


def _km_plot(exp, summary, per_run, ants, outdir):
    keys = [p.key for p in exp.places]
    fig = Figure(figsize=(6, 4))
    ax = fig.subplots()
    by_run = {run_id: stats.stays(a) for run_id, a in ants.groupby("run_id")}
    for _, row in summary.iterrows():
        ids = [r for r in per_run.loc[per_run["point"] == row["point"], "run_id"] if r in by_run]
        d = [by_run[r][0] for r in ids]
        e = [by_run[r][1] for r in ids]
        if not d:
            continue
        times, mid, low, high = km_band(d, e)
        t = np.r_[0, times]
        line = ax.step(t, np.r_[1, mid], where="post", label=_label(keys, row))[0]
        if len(d) > 1:
            ax.fill_between(t, np.r_[1, low], np.r_[1, high], step="post", color=line.get_color(), alpha=0.15)
    ax.set_xlabel("time since release (s)")
    ax.set_ylabel("share of ants still in the box")
    ax.set_xlim(left=0)
    ax.set_ylim(0, 1.02)
    ax.legend(fontsize=7)
    ax.set_title("Kaplan-Meier of each point's ants (inside at the end or removed: censored);\n"
                 "band: 95 % bootstrap over runs", fontsize=8)
    return _save(fig, outdir, "km_curves")[1]


def _series_plot(exp, summary, runs, series, outdir):
    keys = [p.key for p in exp.places]
    fig = Figure(figsize=(6, 4))
    ax = fig.subplots()
    s = series.merge(runs[["run_id", "point"]], on="run_id")
    for _, row in summary.iterrows():
        g = s[s["point"] == row["point"]].groupby("time_ms")["ants_in"]
        t = g.median().index / 1000.0
        line = ax.plot(t, g.median().to_numpy(), label=_label(keys, row))[0]
        ax.fill_between(t, g.quantile(0.25).to_numpy(), g.quantile(0.75).to_numpy(),
                        color=line.get_color(), alpha=0.2)
    ax.set_xlabel("time since the run started (s)")
    ax.set_ylabel("ants in the box")
    ax.set_xlim(left=0)
    ax.set_ylim(bottom=0)
    ax.set_title("median over replicates; the band spans their middle half", fontsize=9)
    ax.legend(fontsize=7)
    return _save(fig, outdir, "ants_in_box")[1]


def plot(exp, summary, per_run, ants, runs, series, outdir, columns, indices=None):
    """The plots; returns (heading, SVG file) pairs in page order. A sample's plots take its
    sensitivity indices (`sensitivity.analyse`'s table), found here unless given."""
    # Labels are the experiment's own texts: a "$" in a value is a dollar, not mathematics.
    with matplotlib.rc_context({"text.parse_math": False}):
        if exp.sample is not None:
            if indices is None:
                indices = sensitivity.analyse(exp, per_run, columns)[0]
            return _sample_plots(exp, per_run, indices, outdir, columns)
        return _plots(exp, summary, per_run, ants, runs, series, outdir, columns)


def _sample_plots(exp, per_run, indices, outdir, columns):
    """Per outcome: the point means against each parameter with a smoother, and the
    design's own plot (Morris: mu* against sigma; Sobol indices: bars)."""
    from statsmodels.nonparametric.smoothers_lowess import lowess

    factors = exp.sample["factors"]
    means = per_run.groupby("point")[columns].mean()
    svgs = []
    for col in columns:
        cols = min(4, len(factors))
        rows = math.ceil(len(factors) / cols)
        fig = Figure(figsize=(3.2 * cols, 2.6 * rows))
        axes = np.atleast_1d(fig.subplots(rows, cols, squeeze=False)).ravel()
        for ax, (i, f) in zip(axes, enumerate(factors)):
            x = np.array([f.numeric(exp.point_values(p)[i]) for p in means.index])
            y = means[col].to_numpy(float)
            ok = ~np.isnan(y)
            ax.plot(x[ok], y[ok], "o", ms=2.5, alpha=0.5, color="C0")
            if ok.sum() > 3 and len(set(x[ok])) > 2:
                with warnings.catch_warnings():
                    warnings.simplefilter("ignore")
                    smooth = lowess(y[ok], x[ok], frac=0.6)
                ax.plot(smooth[:, 0], smooth[:, 1], "-", color="C1")
            if f.kind == "levels":
                ax.set_xticks(range(len(f.levels)), [answers.cell(v) for v in f.levels], fontsize=7)
            ax.set_xlabel(f.key, fontsize=8)
            ax.tick_params(labelsize=7)
        for ax in axes[len(factors):]:
            ax.set_visible(False)
        fig.suptitle(f"{_title(col)}: the mean of each point's runs, with a LOWESS smoother", fontsize=8)
        fig.tight_layout()
        svgs.append((f"{col} against each parameter", _save(fig, outdir, f"{col}_scatter")[1]))
        table = indices[indices["outcome"] == col]
        method = exp.sample["method"]
        if method == "morris" and table["mu_star"].notna().any():
            fig = Figure(figsize=(6, 4.5))
            ax = fig.subplots()
            ax.plot(table["mu_star"], table["sigma"], "o", color="C0")
            for _, r in table.iterrows():
                ax.annotate(r["parameter"], (r["mu_star"], r["sigma"]), fontsize=7, xytext=(3, 3),
                            textcoords="offset points")
            ax.set_xlabel("mu* (mean absolute elementary effect, per the whole range)")
            ax.set_ylabel("sigma (SD of the elementary effects)")
            ax.set_title(_title(col) + ": Morris screening", fontsize=8)
            svgs.append((f"{col}: Morris mu* and sigma", _save(fig, outdir, f"{col}_morris")[1]))
        elif method == "saltelli" and table["st"].notna().any():
            fig = Figure(figsize=(max(5, 0.8 * len(table) + 2), 4))
            ax = fig.subplots()
            at = np.arange(len(table))
            for offset, key, label in ((-0.2, "s1", "first-order S1"), (0.2, "st", "total ST")):
                v = table[key].to_numpy(float)
                err = np.vstack([v - table[key + "_low"].to_numpy(float), table[key + "_high"].to_numpy(float) - v])
                ax.bar(at + offset, v, width=0.4, yerr=np.abs(err), capsize=3, label=label)
            ax.set_xticks(at, table["parameter"], fontsize=7, rotation=30, ha="right")
            ax.set_ylabel("Sobol index (95 % bootstrap interval)")
            ax.legend(fontsize=7)
            ax.set_title(_title(col) + ": Sobol indices", fontsize=8)
            svgs.append((f"{col}: Sobol indices", _save(fig, outdir, f"{col}_sobol")[1]))
    return svgs


def _plots(exp, summary, per_run, ants, runs, series, outdir, columns):
    svgs = []
    for col in columns:
        svgs.append((f"{col}: every run", _strip_plot(exp, summary, per_run, col, outdir)))
        for index, place in enumerate(exp.places):
            if len(place.values) > 1:
                svgs.append((f"{col} vs {place.key}", _mean_plot(exp, summary, col, index, place.key, outdir)))
    if len(ants):
        svgs.append(("Kaplan-Meier curves", _km_plot(exp, summary, per_run, ants, outdir)))
    if series is not None:
        svgs.append(("ants in the box", _series_plot(exp, summary, runs, series, outdir)))
    return svgs


def counts_text(exp, summary, failures, left_out):
    """How many planned runs finished, and which points have fewer than planned."""
    keys = [p.key for p in exp.places]
    planned = int(summary["planned"].sum()) if len(summary) else 0
    missing = exp.points() - len(summary)
    if exp.rule is None:
        planned += missing * exp.replicates
    else:
        planned += missing * exp.rule["min"]
    done = int(summary["runs"].sum()) if len(summary) else 0
    text = f"{done} of {planned} planned runs finished"
    short = summary[summary["runs"] < summary["planned"]] if len(summary) else summary
    if len(short) or missing:
        parts = [f"{_label(keys, r)} has {int(r['runs'])} of {int(r['planned'])}" for _, r in short.iterrows()]
        if missing:
            parts.append(f"{missing} grid points have none")
        text += "; " + "; ".join(parts)
    if failures:
        text += f"; {len(failures)} failed: {', '.join(sorted(failures))}"
    text += "."
    if left_out["unplanned"]:
        text += (f" {left_out['unplanned']} runs the folder holds are left out: this experiment no "
                 "longer plans them (fewer replicates or grid values than before).")
    if left_out["changed"]:
        text += (f" {left_out['changed']} runs the folder holds are left out: they were made from "
                 "another scenario than this experiment plans for them.")
    return text


WATCH_LIMIT = 200  # rows of the table of commands; every run's folder has its scenario


def watch_section(exp, runs):
    """For each run, the command that plays it in the window and the one that renders its
    video, from the experiment's folder."""
    out = ["<h2>Watching a run</h2>"]
    ids = list(runs["run_id"]) if len(runs) else []
    if not ids:
        return out + ["<p>No run has finished yet.</p>"]
    if exp.from_state is not None or exp.warm_up is not None:
        out.append("<p>These runs start from a saved world (see above): <code>trelvo-run --from-state "
                   "STATE runs/ID/scenario.json</code> repeats one, with the saved world its "
                   "<code>fork.json</code> names; the window opens the saved world with \"Open World...\".</p>")
        return out
    shown = ids[:WATCH_LIMIT]
    out.append("<p>From the experiment's folder. " + (
        f"The first {len(shown)} of {len(ids)} runs; every run's folder holds its scenario.</p>"
        if len(ids) > len(shown) else "</p>"))
    rows = "".join(
        f"<tr><td>{html.escape(r)}</td><td><code>trelvo --scenario runs/{html.escape(r)}/scenario.json</code></td>"
        f"<td><code>trelvo --scenario runs/{html.escape(r)}/scenario.json --video {html.escape(r)}.mp4</code></td></tr>"
        for r in shown)
    out.append("<table><tr><th>run</th><th>watch it</th><th>render its video</th></tr>" + rows + "</table>")
    return out


def fork_text(exp):
    """Which runs share a start, for a forked experiment ("" for runs from an empty box)."""
    if exp.warm_up is not None:
        frames = exp.warm_up.get("frames", 0)
        return (f"Every run starts from its replicate's warm-up ({frames} frames, made once per "
                "replicate on its clock and kept in warm-ups/): the runs of one replicate (run ids "
                "ending -r000, -r001, ...) share warm-up warmup-r000, warmup-r001, ... and differ "
                "only after it. Their times count from the warm-up's start.")
    if exp.from_state is not None:
        return (f"Every run starts from the saved world {exp.from_state} (SHA-256 "
                f"{exp.from_state_sha[:16]}, kept in states/): replicate r goes on with random "
                "stream r + 1 of its own, every age and expiry of the saved world kept. Their "
                "times count from the saved scenario's start.")
    return ""


def _fmt(x, decimals=3):
    return f"{x:.{decimals}f}"


def _interval(row, col, low, high, decimals):
    n = int(row[f"{col}_n"])
    if n == 0:
        return "not reached in any run" if _outcome_of(col) == "km_median_s" else "no value"
    if n == 1:
        return "one run: no interval"
    return f"{_fmt(row[f'{col}_{low}'], decimals)} to {_fmt(row[f'{col}_{high}'], decimals)}"


def _summary_table(exp, summary, col):
    keys = [p.key for p in exp.places]
    decimals = 3 if _outcome_of(col) == "share_out" else 1
    head = "".join(f"<th>{html.escape(k)}</th>" for k in keys)
    rows = []
    for _, r in summary.iterrows():
        n = int(r[f"{col}_n"])
        incomplete = r["runs"] < r["planned"]
        cells = "".join(f"<td>{html.escape(str(_value(r[k])))}</td>" for k in keys)
        runs = f"{int(r['runs'])}" + (f" of {int(r['planned'])} (incomplete)" if incomplete else "")
        value = lambda x: _fmt(x, decimals) if n and not math.isnan(x) else "&ndash;"  # noqa: E731
        rows.append(f"<tr{' class=incomplete' if incomplete else ''}>{cells}<td>{runs}</td><td>{n}</td>"
                    f"<td>{value(r[f'{col}_mean'])}</td><td>{value(r[f'{col}_sd'])}</td>"
                    f"<td>{value(r[f'{col}_median'])}</td>"
                    f"<td>{_interval(r, col, 'ci95_low', 'ci95_high', decimals)}</td>"
                    f"<td>{_interval(r, col, 'boot95_low', 'boot95_high', decimals)}</td></tr>")
    return (f"<div class=scroll><table><tr>{head}<th>runs</th><th>n</th><th>mean</th><th>SD</th>"
            "<th>median</th><th>95 % CI (t)</th><th>95 % CI (bootstrap)</th></tr>"
            + "".join(rows) + "</table></div>")


def _frame_table(frame):
    return ("<div class=scroll>" + frame.to_html(index=False, float_format=lambda x: f"{x:.4g}", na_rep="&ndash;",
                                                  escape=True) + "</div>")


STYLE = ("<style>body{font-family:sans-serif;max-width:1000px;margin:auto;padding:0 8px}"
         "table{border-collapse:collapse;font-size:12px}td,th{border:1px solid #ccc;padding:3px}"
         ".scroll{overflow-x:auto;max-width:100%}tr.incomplete td{background:#fff3cd}"
         "svg{max-width:100%;height:auto}pre{background:#f4f4f4;padding:8px;overflow:auto}"
         "li{margin:4px 0}</style>")


# What each sampled design's table holds, for the page.
SAMPLE_TEXT = {
    "morris": "Morris screening: per parameter mu (the mean elementary effect), mu_star (the mean of "
              "their absolute values) and sigma (their SD), in outcome units per the parameter's whole "
              "range; beta_std and p are a linear model's standardised coefficients, a first screen.",
    "saltelli": "Sobol indices from Saltelli's design: s1 (first-order, Saltelli's estimator) and st "
                "(total, Jansen's) with 95 % bootstrap intervals over the base samples; beta_std and p "
                "are a linear model's standardised coefficients, a first screen.",
    "latin_hypercube": "A first screen: the standardised coefficients (beta_std) of a linear model of "
                       "the point means on the standardised parameters, their P and R squared.",
    "sobol": "A first screen: the standardised coefficients (beta_std) of a linear model of the point "
             "means on the standardised parameters, their P and R squared.",
}


def _runner_or_none():
    """The runner, for the model's parameter table and the build it names; a report can be
    made without one (the table is then the one the description was written with)."""
    try:
        return find_runner()
    except RunnerError:
        return None


def build_report(folder, exp):
    """Writes DIR/report from the finished runs of `exp` that DIR holds; returns the report
    folder and the answer's sentences. The report is made in a folder beside it and then
    put in the place of the old one, so a report that cannot be finished (a full disk)
    leaves the old one as it was."""
    runs, ants, series, failures, left_out = load(folder, exp)
    summary, per_run = summarize(exp, runs, ants)
    columns = _columns(per_run)
    indices = None
    if exp.sample is not None:
        indices, noise = sensitivity.analyse(exp, per_run, columns)
        comparisons, tests = [], []
        sentences = answers.sensitivity_sentences(exp, indices, noise, runs)
    else:
        comparisons, tests, sentences = answers.analyse(exp, per_run, runs)
    first = sentences.get((exp.answer_outcome, exp.answer_kind), [])
    final = folder.path / "report"
    work = folder.path / temp_name("report")
    os.mkdir(work)
    try:
        _write_table(summary, work / "summary.csv")
        _write_table(runs.merge(per_run[["run_id"] + columns], on="run_id"), work / "runs.csv")
        _write_table(pd.DataFrame(comparisons), work / "comparisons.csv")
        _write_table(pd.DataFrame(tests), work / "tests.csv")
        _write_text("".join(line + "\n" for line in first), work / "answer.txt")
        runner = _runner_or_none()
        _write_text(documents.model_text(runner) if runner else
                    documents.model_source().read_text(encoding="utf-8"), work / "model.md")
        _write_text(documents.methods_text(exp, summary, runs, failures, documents.software(runs, runner)),
                    work / "methods.md")
        shown = shown_columns(exp, columns)
        svgs = plot(exp, summary, per_run, ants, runs, series, work, shown, indices)
        if indices is not None:
            _write_table(indices, work / "sensitivity.csv")
        page = ["<!DOCTYPE html><html><head><meta charset='utf-8'>"
                "<meta name='viewport' content='width=device-width, initial-scale=1'>"
                "<title>Trelvo experiment</title>", STYLE, "</head><body>",
                "<h1>Trelvo experiment</h1>",
                f"<p>{html.escape(counts_text(exp, summary, failures, left_out))}</p>",
                "<p>The model: <a href='model.md'>model.md</a> (its ODD description). The methods of "
                "this experiment: <a href='methods.md'>methods.md</a> (design, replicates, clocks, "
                "outcomes, intervals and tests, software).</p>"]
        fork = fork_text(exp)
        if fork:
            page.append(f"<p>{html.escape(fork)}</p>")
            _write_text(fork + "\n", work / "fork.txt")
        if "kind" not in ants:
            page.append("<p>These runs were made by a trelvo-run that did not record each ant's kind: "
                        "there are no outcomes per kind.</p>")
        page.append("<h2>Answer</h2>")
        if first:
            page.append("<ul>" + "".join(f"<li>{html.escape(t)}</li>" for t in first) + "</ul>")
        else:
            page.append("<p>Nothing is compared: the experiment varies no place over two or more values.</p>")
        if indices is not None:
            page.append("<p>Each run is one observation: its ants share their trails, so they are not "
                        "independent, and no measure pools them; the runs of a point (its replicates, on the "
                        "same clocks as every other point's) are averaged before the indices. An index is "
                        "an estimate from a finite sample: a parameter's rank is firm only where its "
                        "interval or its lead is wide against the noise floor.</p>")
        else:
            page.append("<p>Each run is one observation: its ants share their trails, so they are not "
                    "independent, and no test pools them. Every grid point runs on the same clocks, "
                        "but the runs of two points are compared as independent samples: their results "
                        "were not found to be correlated, so no pairing is claimed. &ldquo;No detectable "
                        "effect&rdquo; is not &ldquo;no effect&rdquo;: the smallest detectable difference "
                        "says how large an effect could have gone unseen (two-sided 5 %, 80 % power, at "
                        "the observed spread).</p>")
        for (outcome, kind), said in sentences.items():
            if (outcome, kind) != (exp.answer_outcome, exp.answer_kind) and kind == exp.answer_kind:
                page.append(f"<h3>{html.escape(stats.column(outcome, kind))}</h3><ul>"
                            + "".join(f"<li>{html.escape(t)}</li>" for t in said) + "</ul>")
        if indices is not None:
            page.append("<h2>Sensitivity</h2><p>" + html.escape(SAMPLE_TEXT[exp.sample["method"]])
                        + " Replicates of a point are averaged first. Every outcome of every kind is in "
                        "<code>sensitivity.csv</code>.</p>")
            for col in shown:
                page.append(f"<h3>{html.escape(col)}</h3>")
                page.append(_frame_table(indices[indices["outcome"] == col].dropna(axis=1, how="all")))
            page.append(f"<h2>Summary per point</h2><p>{exp.points()} points: their n, means and intervals "
                        "are in <code>summary.csv</code>.</p>")
        for col in shown if indices is None else ():
            if col == shown[0]:
                page.append("<h2>Summary per grid point</h2>")
            page.append(f"<h3>{html.escape(col)}</h3><p>{html.escape(_title(col))}.</p>")
            page.append(_summary_table(exp, summary, col))
        page.append("<p>Every outcome of every kind is in <code>summary.csv</code>; every run's in "
                    "<code>runs.csv</code>.</p>")
        if exp.rule is not None:
            page.append("<h2>Replicates</h2><p>The rule targets the precision of each point's mean, "
                        "not significance.</p><ul>"
                        + "".join(f"<li>{html.escape(_label([p.key for p in exp.places], r))}: "
                                  f"{html.escape(str(r['stopped']))}</li>" for _, r in summary.iterrows())
                        + "</ul>")
        if comparisons:
            keep = ["outcome", "factor", "level", "reference", "n_reference", "n", "difference", "welch_low",
                    "welch_high", "boot_low", "boot_high", "p", "p_holm", "cohen_d", "min_detectable"]
            frame = pd.DataFrame(comparisons)
            frame = frame[frame["outcome"].isin(shown)][keep]
            page.append("<h2>Comparisons with the reference</h2><p>Each level minus the reference, with "
                        "Welch's 95 % interval and a bootstrap one over runs; P by Welch's t, adjusted "
                        "over a factor's levels by Holm. All kinds are in <code>comparisons.csv</code>.</p>")
            page.append(_frame_table(frame))
        if tests:
            frame = pd.DataFrame(tests)
            page.append("<h2>Tests</h2><p>With the run as the unit; <code>eta_sq</code> is eta squared "
                        "(partial, in a linear model). All kinds are in <code>tests.csv</code>.</p>")
            page.append(_frame_table(frame[frame["outcome"].isin(shown)]))
        page.append("<h2>Plots</h2>")
        for heading, svg in svgs:
            page.append(f"<h3 id='{svg.stem}'>{html.escape(heading)}</h3>")
            page.append(svg.read_text(encoding="utf-8").split("?>", 1)[-1])
        page.extend(watch_section(exp, runs))
        page.append("<h2>The experiment file</h2><pre>" + html.escape(exp.text) + "</pre>")
        page.append("</body></html>")
        _write_text("\n".join(page), work / "report.html")
        _put_in_place(work, final)
    except BaseException:
        shutil.rmtree(work, ignore_errors=True)
        raise
    return final, first


def _exchange(a, b):
    """Swaps two paths at once (Linux's renameat2 with RENAME_EXCHANGE); False where the
    system cannot."""
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        renameat2 = libc.renameat2
    except (OSError, AttributeError):
        return False
    at_fdcwd, rename_exchange = -100, 2
    return renameat2(at_fdcwd, os.fsencode(a), at_fdcwd, os.fsencode(b), rename_exchange) == 0


def _put_in_place(work, final):
    if not final.exists():
        os.rename(work, final)
        return
    if not final.is_dir() or final.is_symlink():
        raise ReportError(f"{final}: is not a folder the report can replace", 1)
    if _exchange(work, final):
        shutil.rmtree(work, ignore_errors=True)  # now the old report
        return
    old = final.with_name(temp_name("report.old"))
    os.rename(final, old)
    os.rename(work, final)
    shutil.rmtree(old, ignore_errors=True)


def _write_text(text, path):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
        f.flush()
        os.fsync(f.fileno())


# A cell a spreadsheet would take for a formula: it begins with one of these and is no number.
_FORMULA_STARTS = ("=", "+", "-", "@", "\t", "\r")


def spreadsheet_safe(v):
    """A text cell a spreadsheet shows as text: one that would start a formula is written
    with a leading apostrophe (numbers such as -5 are left as they are)."""
    if not isinstance(v, str) or not v.startswith(_FORMULA_STARTS):
        return v
    try:
        float(v)
        return v
    except ValueError:
        return "'" + v


def _write_table(frame, path):
    """CSV, and the same as JSON Lines beside it (there the values stay as they are)."""
    safe = frame.copy()
    for column in safe.columns:
        if safe[column].dtype == object:
            safe[column] = safe[column].map(spreadsheet_safe)
    safe.columns = [spreadsheet_safe(c) for c in safe.columns]
    _write_text(safe.to_csv(index=False), path)
    # pandas' JSON encoder (its own C code) crashes when Ctrl-C, SIGTERM or SIGHUP raises
    # inside it; held back while it runs, the signal stops the command right after.
    stops = {signal.SIGINT, signal.SIGTERM, signal.SIGHUP}
    held = signal.pthread_sigmask(signal.SIG_BLOCK, stops)
    try:
        text = frame.to_json(orient="records", lines=True)
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, held)
    _write_text(text, path.with_suffix(".jsonl"))
