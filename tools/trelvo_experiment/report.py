"""The report of an experiment folder: per-run outcomes, a summary per grid point with
95 % confidence intervals across replicates, plots and one self-contained page.

Times in the box run from an ant's release to its end. An ant that left through OUT ends
with an event; one still inside when its run ended is censored at the end, and one removed
by a command is censored at its removal (Kaplan-Meier, statsmodels' SurvfuncRight)."""

import ctypes
import html
import math
from fractions import Fraction
import os
import shutil

import matplotlib

matplotlib.use("Agg")
# Labels are the experiment's own texts: a "$" in a value is a dollar, not mathematics.
matplotlib.rcParams["text.parse_math"] = False
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402
from scipy import stats  # noqa: E402
from statsmodels.duration.survfunc import SurvfuncRight  # noqa: E402

from .folder import temp_name  # noqa: E402
from .plan import canonical  # noqa: E402

OUTCOMES = {
    "share_out": "share of released ants out through OUT by the end",
    "km_median_s": "Kaplan-Meier median time in the box (s), ants inside or removed censored",
    "mean_s_of_out": "mean time in the box (s) of the ants that left through OUT only",
}


def km_median(durations, events):
    """The Kaplan-Meier median: the smallest time at which the estimated share still inside
    is at or below one half; NaN while it stays above. An ant censored at the time of a
    departure is still at risk then.

    The share is decided exactly: a product of floats may land either side of a half when
    it is exactly a half (ten ants, five out, none censored), so near a half the product is
    taken again in fractions."""
    durations = np.asarray(durations, float)
    events = np.asarray(events, int)
    order = np.argsort(durations, kind="stable")
    times, left = durations[order], events[order]
    at_risk, share, steps = len(times), 1.0, []
    i = 0
    while i < len(times):
        j = i
        while j < len(times) and times[j] == times[i]:
            j += 1
        departures = int(left[i:j].sum())
        if departures:
            steps.append((at_risk - departures, at_risk))
            share *= (at_risk - departures) / at_risk
            # A float product of these terms is within far less than 1e-9 of the truth.
            if share < 0.5 - 1e-9:
                return float(times[i])
            if share <= 0.5 + 1e-9 and math.prod(Fraction(a, b) for a, b in steps) <= Fraction(1, 2):
                return float(times[i])
        at_risk -= j - i
        i = j
    return math.nan


def run_outcomes(ants):
    """One row per run from the ants table."""
    ants = ants.assign(duration_s=(ants["ended_ms"] - ants["released_ms"]) / 1000.0,
                       event=(ants["end"] == "out").astype(int))
    rows = []
    for run_id, a in ants.groupby("run_id", sort=True):
        out = a[a["event"] == 1]
        rows.append({"run_id": run_id,
                     "share_out": len(out) / len(a),
                     "km_median_s": km_median(a["duration_s"], a["event"]),
                     "mean_s_of_out": out["duration_s"].mean() if len(out) else math.nan})
    return pd.DataFrame(rows)


def mean_ci(values):
    """Mean and 95 % t-interval of the values that are defined."""
    v = pd.Series(values, dtype=float).dropna()
    n = len(v)
    if n == 0:
        return 0, math.nan, math.nan, math.nan
    mean = v.mean()
    if n == 1:
        return 1, mean, math.nan, math.nan
    half = stats.t.ppf(0.975, n - 1) * v.std(ddof=1) / math.sqrt(n)
    return n, mean, mean - half, mean + half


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


def _cell(v):
    """A varied value as a table holds it: lists and objects as their JSON text."""
    return canonical(v) if isinstance(v, (list, dict)) or v is None else v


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


def summarize(exp, runs, ants):
    """Per grid point: the varied values, n, and each outcome's mean with its interval."""
    keys = [f"vary:{p.key}" for p in exp.places]
    per_run = runs[["run_id", "point"] + keys].merge(run_outcomes(ants), on="run_id")
    rows = []
    for point, g in per_run.groupby("point", sort=True):
        row = {k.split(":", 1)[1]: g[k].iloc[0] for k in keys}
        row["runs"] = len(g)
        for outcome in OUTCOMES:
            n, mean, low, high = mean_ci(g[outcome])
            row[f"{outcome}_n"] = n
            row[f"{outcome}_mean"] = mean
            row[f"{outcome}_ci95_low"] = low
            row[f"{outcome}_ci95_high"] = high
        point_ants = ants[ants["run_id"].isin(g["run_id"])]
        row["pooled_km_median_s"] = km_median((point_ants["ended_ms"] - point_ants["released_ms"]) / 1000.0,
                                              (point_ants["end"] == "out").astype(int))
        rows.append(row)
    return pd.DataFrame(rows), per_run


def _value(v):
    return int(v) if isinstance(v, float) and v.is_integer() else v


def _label(keys, row):
    return ", ".join(f"{k}={_value(row[k])}" for k in keys) or "all runs"


def _save(fig, outdir, name):
    paths = []
    for ext in ("png", "svg"):
        path = outdir / f"{name}.{ext}"
        fig.savefig(path, dpi=110, bbox_inches="tight")
        paths.append(path)
    plt.close(fig)
    return paths


def _plot_name(outcome, index, key):
    """A file name for a plot over `key`: short whatever the key (a pointer may be long)."""
    safe = "".join(c if c.isascii() and (c.isalnum() or c == "_") else "_" for c in key.strip("/"))[:40]
    return f"{outcome}_vs_{index}_{safe}"


def plot(exp, summary, ants, runs, series, outdir):
    """The plots; returns (heading, SVG file) pairs in page order."""
    svgs = []
    keys = [p.key for p in exp.places]
    for index, key in enumerate(keys):
        others = [k for k in keys if k != key]
        numeric = pd.api.types.is_numeric_dtype(summary[key]) and not pd.api.types.is_bool_dtype(summary[key])
        for outcome, title in OUTCOMES.items():
            fig, ax = plt.subplots(figsize=(6, 4))
            # One key is grouped by its name: a list of one gives tuples in a later pandas.
            by = others[0] if len(others) == 1 else others
            groups = summary.groupby(by, sort=True) if others else [((), summary)]
            for name, g in groups:
                g = g.sort_values(key)
                if g[f"{outcome}_mean"].isna().all():
                    continue
                low = g[f"{outcome}_mean"] - g[f"{outcome}_ci95_low"]
                high = g[f"{outcome}_ci95_high"] - g[f"{outcome}_mean"]
                label = ", ".join(f"{k}={v}" for k, v in zip(others, name if isinstance(name, tuple) else (name,)))
                ax.errorbar(g[key] if numeric else g[key].astype(str), g[f"{outcome}_mean"],
                            yerr=[low.fillna(0), high.fillna(0)], marker="o", capsize=4, label=label or None)
            if summary[f"{outcome}_mean"].isna().all():
                ax.text(0.5, 0.5, "not reached in any run", transform=ax.transAxes, ha="center")
            ax.set_xlabel(key)
            ax.set_ylabel(outcome)
            ax.set_title(title, fontsize=9)
            if others and ax.get_legend_handles_labels()[0]:
                ax.legend(fontsize=7)
            svgs.append((f"{outcome} vs {key}", _save(fig, outdir, _plot_name(outcome, index, key))[1]))
    # Kaplan-Meier curves: the share of ants still in the box over time, one per grid point.
    fig, ax = plt.subplots(figsize=(6, 4))
    for _, row in summary.iterrows():
        cond = np.ones(len(runs), bool)
        for k in keys:
            cond &= (runs[f"vary:{k}"] == row[k]).to_numpy()
        a = ants[ants["run_id"].isin(runs.loc[cond, "run_id"])]
        if a.empty:
            continue
        sf = SurvfuncRight(((a["ended_ms"] - a["released_ms"]) / 1000.0).to_numpy(float),
                           (a["end"] == "out").astype(int).to_numpy())
        ax.step(np.r_[0, sf.surv_times], np.r_[1, sf.surv_prob], where="post", label=_label(keys, row))
    ax.set_xlabel("time since release (s)")
    ax.set_ylabel("share of ants still in the box")
    ax.set_ylim(0, 1.02)
    ax.legend(fontsize=7)
    ax.set_title("Kaplan-Meier: ants inside at the end or removed are censored", fontsize=9)
    svgs.append(("Kaplan-Meier curves", _save(fig, outdir, "km_curves")[1]))
    if series is not None:
        fig, ax = plt.subplots(figsize=(6, 4))
        s = series.merge(runs[["run_id"] + [f"vary:{k}" for k in keys]], on="run_id")
        for _, row in summary.iterrows():
            cond = np.ones(len(s), bool)
            for k in keys:
                cond &= (s[f"vary:{k}"] == row[k]).to_numpy()
            g = s[cond].groupby("time_ms")["ants_in"]
            t = g.mean().index / 1000.0
            line = ax.plot(t, g.mean().to_numpy(), label=_label(keys, row))[0]
            ax.fill_between(t, g.min().to_numpy(), g.max().to_numpy(), color=line.get_color(), alpha=0.2)
        ax.set_xlabel("time since the run started (s)")
        ax.set_ylabel("ants in the box")
        ax.set_title("mean over replicates; the band spans them", fontsize=9)
        ax.legend(fontsize=7)
        svgs.append(("ants in the box", _save(fig, outdir, "ants_in_box")[1]))
    return svgs


def _counts_line(exp, runs, summary, failures, left_out):
    text = (f"{len(runs)} of the {exp.size()} runs this experiment plans finished, in "
            f"{len(summary)} of its {exp.points()} grid points")
    if failures:
        text += f"; <b>{len(failures)} failed</b>: {html.escape(', '.join(sorted(failures)))}"
    text += "."
    if left_out["unplanned"]:
        text += (f" {left_out['unplanned']} runs the folder holds are left out: this experiment no "
                 "longer plans them (fewer replicates or grid values than before).")
    if left_out["changed"]:
        text += (f" {left_out['changed']} runs the folder holds are left out: they were made from "
                 "another scenario than this experiment plans for them.")
    return f"<p>{text}</p>"


def build_report(folder, exp):
    """Writes DIR/report from the finished runs of `exp` that DIR holds; returns the report
    folder. The report is made in a folder beside it and then put in the place of the old
    one, so a report that cannot be finished (a full disk) leaves the old one as it was."""
    runs, ants, series, failures, left_out = load(folder, exp)
    summary, per_run = summarize(exp, runs, ants)
    final = folder.path / "report"
    work = folder.path / temp_name("report")
    os.mkdir(work)
    try:
        _write_table(summary, work / "summary.csv")
        _write_table(runs.merge(per_run[["run_id"] + list(OUTCOMES)], on="run_id"), work / "runs.csv")
        svgs = plot(exp, summary, ants, runs, series, work)
        page = ["<!DOCTYPE html><html><head><meta charset='utf-8'><title>Trelvo experiment</title>",
                "<style>body{font-family:sans-serif;max-width:1000px;margin:auto}"
                "table{border-collapse:collapse;font-size:12px}td,th{border:1px solid #ccc;padding:3px}"
                "pre{background:#f4f4f4;padding:8px;overflow:auto}</style></head><body>",
                "<h1>Trelvo experiment</h1>", _counts_line(exp, runs, summary, failures, left_out),
                "<h2>Summary</h2><p>Means across replicates with 95 % confidence intervals (t). "
                + "".join(f"<br><code>{k}</code>: {html.escape(v)}" for k, v in OUTCOMES.items())
                + "<br><code>pooled_km_median_s</code>: the Kaplan-Meier median over all ants of the point."
                + "</p>", summary.to_html(index=False, float_format=lambda x: f"{x:.3f}", na_rep="not reached"),
                "<h2>Plots</h2>"]
        for heading, svg in svgs:
            page.append(f"<h3 id='{svg.stem}'>{html.escape(heading)}</h3>")
            page.append(svg.read_text(encoding="utf-8").split("?>", 1)[-1])
        page.append("<h2>The experiment file</h2><pre>" + html.escape(exp.text) + "</pre>")
        page.append("</body></html>")
        _write_text("\n".join(page), work / "report.html")
        _put_in_place(work, final)
    except BaseException:
        shutil.rmtree(work, ignore_errors=True)
        raise
    return final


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
    _write_text(frame.to_json(orient="records", lines=True), path.with_suffix(".jsonl"))
