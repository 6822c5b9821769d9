"""The report of an experiment folder: per-run outcomes, a summary per grid point with
95 % confidence intervals across replicates, plots and one self-contained page.

Times in the box run from an ant's release to its end. An ant that left through OUT ends
with an event; one still inside when its run ended is censored at the end, and one removed
by a command is censored at its removal (Kaplan-Meier, statsmodels' SurvfuncRight)."""

import html
import json
import math
import os
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402
from scipy import stats  # noqa: E402
from statsmodels.duration.survfunc import SurvfuncRight  # noqa: E402

OUTCOMES = {
    "share_out": "share of released ants out through OUT by the end",
    "km_median_s": "Kaplan-Meier median time in the box (s), ants inside or removed censored",
    "mean_s_of_out": "mean time in the box (s) of the ants that left through OUT only",
}


def km_median(durations, events):
    """The Kaplan-Meier median, NaN while the estimated share inside stays above a half."""
    if len(durations) == 0:
        return math.nan
    return float(SurvfuncRight(np.asarray(durations, float), np.asarray(events, int)).quantile(0.5))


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


def load(outdir):
    """The experiment, the runs table, the ants table and the series of a folder."""
    outdir = Path(outdir)
    with open(outdir / "experiment.json", encoding="utf-8") as f:
        doc = json.load(f)
    plans, runs, ants, series = [], [], [], []
    for folder in sorted((outdir / "runs").glob("p*-r*")):
        if not (folder / "plan.json").is_file():
            continue
        with open(folder / "plan.json", encoding="utf-8") as f:
            p = json.load(f)
        plans.append({"run_id": p["run"], "point": p["point"], "replicate": p["replicate"],
                      **{f"vary:{k}": v for k, v in p["vary"].items()}})
        runs.append(pd.read_csv(folder / "run.csv"))
        ants.append(pd.read_csv(folder / "ants.csv"))
        if (folder / "series.csv").is_file():
            series.append(pd.read_csv(folder / "series.csv"))
    if not runs:
        raise SystemExit(f"trelvo-experiment: {outdir} holds no finished run")
    plans = pd.DataFrame(plans)
    runs = plans.merge(pd.concat(runs, ignore_index=True), on="run_id")
    # Each run was made from its own scenario file, kept in its folder.
    runs["scenario"] = "runs/" + runs["run_id"] + "/scenario.json"
    ants = pd.concat(ants, ignore_index=True)
    series = pd.concat(series, ignore_index=True) if series else None
    return doc, runs, ants, series


def summarize(doc, runs, ants):
    """Per grid point: the varied values, n, and each outcome's mean with its interval."""
    keys = [f"vary:{k}" for k in doc.get("vary", {})]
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


def _label(doc, row):
    return ", ".join(f"{k}={_value(row[k])}" for k in doc.get("vary", {})) or "all runs"


def _save(fig, outdir, name):
    paths = []
    for ext in ("png", "svg"):
        path = outdir / f"{name}.{ext}"
        fig.savefig(path, dpi=110, bbox_inches="tight")
        paths.append(path)
    plt.close(fig)
    return paths


def plot(doc, summary, ants, runs, series, outdir):
    """The plots; returns the SVG files in page order."""
    svgs = []
    keys = list(doc.get("vary", {}))
    for key in keys:
        others = [k for k in keys if k != key]
        for outcome, title in OUTCOMES.items():
            fig, ax = plt.subplots(figsize=(6, 4))
            groups = summary.groupby(others, sort=True) if others else [((), summary)]
            for name, g in groups:
                g = g.sort_values(key)
                if g[f"{outcome}_mean"].isna().all():
                    continue
                low = g[f"{outcome}_mean"] - g[f"{outcome}_ci95_low"]
                high = g[f"{outcome}_ci95_high"] - g[f"{outcome}_mean"]
                label = ", ".join(f"{k}={v}" for k, v in zip(others, name if isinstance(name, tuple) else (name,)))
                ax.errorbar(g[key].astype(str) if g[key].dtype == bool else g[key], g[f"{outcome}_mean"],
                            yerr=[low.fillna(0), high.fillna(0)], marker="o", capsize=4, label=label or None)
            if summary[f"{outcome}_mean"].isna().all():
                ax.text(0.5, 0.5, "not reached in any run", transform=ax.transAxes, ha="center")
            ax.set_xlabel(key)
            ax.set_ylabel(outcome)
            ax.set_title(title, fontsize=9)
            if others:
                ax.legend(fontsize=7)
            safe = "".join(c if c.isalnum() or c == "_" else "_" for c in key.strip("/"))
            svgs.append(_save(fig, outdir, f"{outcome}_vs_{safe}")[1])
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
        ax.step(np.r_[0, sf.surv_times], np.r_[1, sf.surv_prob], where="post", label=_label(doc, row))
    ax.set_xlabel("time since release (s)")
    ax.set_ylabel("share of ants still in the box")
    ax.set_ylim(0, 1.02)
    ax.legend(fontsize=7)
    ax.set_title("Kaplan-Meier: ants inside at the end or removed are censored", fontsize=9)
    svgs.append(_save(fig, outdir, "km_curves")[1])
    if series is not None:
        fig, ax = plt.subplots(figsize=(6, 4))
        s = series.merge(runs[["run_id"] + [f"vary:{k}" for k in keys]], on="run_id")
        for _, row in summary.iterrows():
            cond = np.ones(len(s), bool)
            for k in keys:
                cond &= (s[f"vary:{k}"] == row[k]).to_numpy()
            g = s[cond].groupby("time_ms")["ants_in"]
            t = g.mean().index / 1000.0
            line = ax.plot(t, g.mean().to_numpy(), label=_label(doc, row))[0]
            ax.fill_between(t, g.min().to_numpy(), g.max().to_numpy(), color=line.get_color(), alpha=0.2)
        ax.set_xlabel("time since the run started (s)")
        ax.set_ylabel("ants in the box")
        ax.set_title("mean over replicates; the band spans them", fontsize=9)
        ax.legend(fontsize=7)
        svgs.append(_save(fig, outdir, "ants_in_box")[1])
    return svgs


def build_report(outdir):
    """Writes DIR/report from whatever finished runs DIR holds; returns the report folder."""
    outdir = Path(outdir)
    doc, runs, ants, series = load(outdir)
    report = outdir / "report"
    report.mkdir(exist_ok=True)
    summary, per_run = summarize(doc, runs, ants)
    _write_table(summary, report / "summary.csv")
    _write_table(runs.merge(per_run[["run_id"] + list(OUTCOMES)], on="run_id"), report / "runs.csv")
    svgs = plot(doc, summary, ants, runs, series, report)
    failed = sorted(p.stem for p in (outdir / "failed").glob("*.txt")) if (outdir / "failed").is_dir() else []
    page = ["<!DOCTYPE html><html><head><meta charset='utf-8'><title>Trelvo experiment</title>",
            "<style>body{font-family:sans-serif;max-width:1000px;margin:auto}"
            "table{border-collapse:collapse;font-size:12px}td,th{border:1px solid #ccc;padding:3px}"
            "pre{background:#f4f4f4;padding:8px;overflow:auto}</style></head><body>",
            "<h1>Trelvo experiment</h1>",
            f"<p>{len(runs)} runs finished in {len(summary)} grid points"
            + (f"; <b>{len(failed)} failed</b>: {html.escape(', '.join(failed))}" if failed else "") + ".</p>",
            "<h2>Summary</h2><p>Means across replicates with 95 % confidence intervals (t). "
            + "".join(f"<br><code>{k}</code>: {html.escape(v)}" for k, v in OUTCOMES.items())
            + "<br><code>pooled_km_median_s</code>: the Kaplan-Meier median over all ants of the point."
            + "</p>", summary.to_html(index=False, float_format=lambda x: f"{x:.3f}", na_rep="not reached"),
            "<h2>Plots</h2>"]
    for svg in svgs:
        page.append(f"<h3>{html.escape(svg.stem)}</h3>")
        page.append(svg.read_text(encoding="utf-8").split("?>", 1)[-1])
    page.append("<h2>The experiment file</h2><pre>" + html.escape(json.dumps(doc, indent=1)) + "</pre>")
    page.append("</body></html>")
    _write_text("\n".join(page), report / "report.html")
    return report


def _write_text(text, path):
    tmp = path.with_name(f".{path.name}.tmp-{os.getpid()}")
    tmp.write_text(text, encoding="utf-8")
    os.replace(tmp, path)


def _write_table(frame, path):
    """CSV, and the same as JSON Lines beside it."""
    _write_text(frame.to_csv(index=False), path)
    _write_text(frame.to_json(orient="records", lines=True), path.with_suffix(".jsonl"))
