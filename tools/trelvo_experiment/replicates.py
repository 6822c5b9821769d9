"""How many runs each grid point needs.

A fixed number is planned whole. A rule (at least `min`, at most `max`, `until` each named
outcome's 95 % t interval is at most that half-width) is followed in batches: each point
gets `min` runs first; a point whose interval is still wider than its target gets as many
more as its spread says it needs, at most doubling its runs in one batch, until the target
is met or `max` is reached. The rule targets the precision of each point's mean, not a
significant difference; a difference of two points with equal runs has an interval about
1.4 times as wide as each point's."""

import math

import numpy as np
from scipy import stats

from .stats import ALPHA


def half_width(values):
    """The half-width of the 95 % t interval of the values' mean; inf with fewer than 2."""
    v = np.asarray(values, float)
    v = v[~np.isnan(v)]
    if len(v) < 2:
        return math.inf
    return float(stats.t.ppf(1 - ALPHA / 2, len(v) - 1) * v.std(ddof=1) / math.sqrt(len(v)))


def _needed(values, target):
    """Runs a point needs for a half-width of `target` at the spread its runs show."""
    v = np.asarray(values, float)
    v = v[~np.isnan(v)]
    if len(v) < 2:
        return math.inf
    return math.ceil((stats.t.ppf(1 - ALPHA / 2, len(v) - 1) * v.std(ddof=1) / target) ** 2)


def point_counts(exp, per_run):
    """For each grid point: (runs wanted so far, why it stopped or None while it goes on).
    `per_run` holds one row per finished run with its point and outcome columns."""
    out = {}
    for point in range(exp.points()):
        if exp.rule is None:
            out[point] = (exp.replicates, None)
            continue
        rule = exp.rule
        rows = per_run[per_run["point"] == point] if len(per_run) else per_run
        n = len(rows)
        if n < rule["min"]:
            out[point] = (rule["min"], None)
            continue
        widths = {c: half_width(rows[c]) if c in rows else math.inf for c in rule["until"]}
        if all(widths[c] <= t for c, t in rule["until"].items()):
            shown = "; ".join(f"{c} half-width {widths[c]:.3g} <= {t:g}" for c, t in rule["until"].items())
            out[point] = (n, f"target met at {n} runs: {shown}")
            continue
        if n >= rule["max"]:
            shown = "; ".join(f"{c} half-width {widths[c]:.3g} (target {t:g})"
                              for c, t in rule["until"].items() if widths[c] > t)
            out[point] = (n, f"maximum of {rule['max']} runs reached: {shown}")
            continue
        need = max(_needed(rows[c], t) if c in rows else math.inf for c, t in rule["until"].items())
        out[point] = (min(rule["max"], max(n + 1, min(need, 2 * n))), None)
    return out
