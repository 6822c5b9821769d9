"""The statistics of an experiment, with the run as the unit.

The ants of one run share their trails, so they are not independent of each other: every
interval, test and model here takes one value per run (an outcome of its ants) and never
pools ants across runs. SciPy and statsmodels give the tests, models, bootstrap and power;
the Kaplan-Meier quantities, needed exactly, are computed here.

Times in the box run from an ant's release to its end. An ant that left through OUT ends
with an event; one still inside when its run ended is censored at the end, and one removed
by a command is censored at its removal."""

import math
from fractions import Fraction
import warnings

import numpy as np
import pandas as pd
from scipy import stats

from .outcomes import KINDS, OUTCOMES, column, outcome_range  # noqa: F401 - used through this module too

ALPHA = 0.05
POWER = 0.8
BOOTSTRAP_RESAMPLES = 4999
# Bootstraps draw from this seed, so a report made twice from the same runs is the same.
BOOTSTRAP_SEED = 20260103


# --- Kaplan-Meier, exactly ------------------------------------------------------------

def km_steps(durations, events):
    """The Kaplan-Meier table: (time, ants at risk, departures) at each time an ant left,
    in time order. An ant censored at the time of a departure is still at risk then."""
    durations = np.asarray(durations, float)
    events = np.asarray(events, int)
    order = np.argsort(durations, kind="stable")
    times, left = durations[order], events[order]
    steps, at_risk, i = [], len(times), 0
    while i < len(times):
        j = i
        while j < len(times) and times[j] == times[i]:
            j += 1
        departures = int(left[i:j].sum())
        if departures:
            steps.append((float(times[i]), at_risk, departures))
        at_risk -= j - i
        i = j
    return steps


def km_median(durations, events):
    """The Kaplan-Meier median: the smallest time at which the estimated share still inside
    is at or below one half; NaN while it stays above.

    The share is decided exactly: a product of floats may land either side of a half when
    it is exactly a half (ten ants, five out, none censored), so near a half the product is
    taken again in fractions."""
    share, factors = 1.0, []
    for time, at_risk, departures in km_steps(durations, events):
        factors.append(Fraction(at_risk - departures, at_risk))
        share *= (at_risk - departures) / at_risk
        # A float product of these terms is within far less than 1e-9 of the truth.
        if share < 0.5 - 1e-9:
            return time
        if share <= 0.5 + 1e-9 and math.prod(factors) <= Fraction(1, 2):
            return time
    return math.nan


def km_curve(durations, events):
    """The estimated share inside: times (from 0) and the share from each time on."""
    times, shares, share = [0.0], [1.0], 1.0
    for time, at_risk, departures in km_steps(durations, events):
        share *= (at_risk - departures) / at_risk
        times.append(time)
        shares.append(share)
    return np.array(times), np.array(shares)


def km_rmst(durations, events, horizon):
    """The restricted mean time in the box up to `horizon`: the area under the Kaplan-Meier
    curve from 0 to it. Past the last departure the curve stays where it was."""
    area, last_time, share = 0.0, 0.0, 1.0
    for time, at_risk, departures in km_steps(durations, events):
        if time >= horizon:
            break
        area += share * (time - last_time)
        share *= (at_risk - departures) / at_risk
        last_time = time
    return area + share * max(horizon - last_time, 0.0)


# --- one value per run ------------------------------------------------------------------

def stays(ants):
    """Each ant's time in the box (s) and whether it ended by leaving through OUT (1) or
    is censored (0: inside at the end, or removed), from an ants table."""
    durations = (ants["ended_ms"] - ants["released_ms"]).to_numpy(float) / 1000.0
    return durations, (ants["end"] == "out").to_numpy(int)


def _kind_outcomes(a, end_ms):
    """The outcomes of the ants `a` of one run that ended at `end_ms`."""
    if a.empty:
        return {o: math.nan for o in OUTCOMES}
    durations, events = stays(a)
    horizon = (end_ms - a["released_ms"].min()) / 1000.0
    left = durations[events == 1]
    return {"share_out": events.mean(),
            "rmst_s": km_rmst(durations, events, horizon),
            "km_median_s": km_median(durations, events),
            "mean_s_of_out": left.mean() if len(left) else math.nan}


def run_outcomes(ants, end_ms=None):
    """One row per run: every outcome for all ants and for each kind. `end_ms` maps a run
    to the milliseconds its run lasted; without it a run ends with its last ant's end. A
    table without kinds (made by an older trelvo-run) has no outcomes per kind."""
    rows = []
    for run_id, a in ants.groupby("run_id", sort=True):
        end = a["ended_ms"].max() if end_ms is None else end_ms[run_id]
        row = {"run_id": run_id}
        for kind in KINDS:
            if kind == "all":
                part = a
            elif "kind" in a:
                part = a[a["kind"] == kind]
            else:
                part = a.iloc[0:0]
            for outcome, value in _kind_outcomes(part, end).items():
                row[column(outcome, kind)] = value
        rows.append(row)
    return pd.DataFrame(rows)


# --- one grid point -----------------------------------------------------------------------

def t_interval(values):
    """Mean and 95 % t interval (n - 1 degrees of freedom) of the values."""
    v = np.asarray(values, float)
    n = len(v)
    if n < 2:
        return (v.mean() if n else math.nan), math.nan, math.nan
    mean = v.mean()
    half = stats.t.ppf(1 - ALPHA / 2, n - 1) * v.std(ddof=1) / math.sqrt(n)
    return mean, mean - half, mean + half


def _bootstrap(samples, statistic):
    """A 95 % bias-corrected and accelerated bootstrap interval over runs; where the data
    leave BCa undefined (a few distinct values), the percentile interval."""
    if any(len(s) < 2 for s in samples):
        return math.nan, math.nan
    if all(np.all(s == s[0]) for s in samples):
        value = float(statistic(*samples, axis=-1))
        return value, value
    for method in ("BCa", "percentile"):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            ci = stats.bootstrap(samples, statistic, vectorized=True, method=method,
                                 n_resamples=BOOTSTRAP_RESAMPLES, confidence_level=1 - ALPHA,
                                 random_state=np.random.default_rng(BOOTSTRAP_SEED)).confidence_interval
        if not (math.isnan(ci.low) or math.isnan(ci.high)):
            return float(ci.low), float(ci.high)
    return math.nan, math.nan


def _mean(x, axis=-1):
    return np.mean(x, axis=axis)


def _difference(x, y, axis=-1):
    return np.mean(x, axis=axis) - np.mean(y, axis=axis)


def describe(values, outcome):
    """n, mean, SD, median, the t interval and the bootstrap interval of one outcome's
    values at one grid point (the runs where it is defined). Both intervals are kept within
    the values the outcome can take: a share's within 0 and 1."""
    v = pd.Series(values, dtype=float).dropna().to_numpy()
    low_limit, high_limit = outcome_range(outcome)
    mean, t_low, t_high = t_interval(v)
    boot_low, boot_high = _bootstrap((v,), _mean)
    clip = lambda x: x if math.isnan(x) else min(max(x, low_limit), high_limit)  # noqa: E731
    return {"n": len(v), "mean": mean, "sd": v.std(ddof=1) if len(v) > 1 else math.nan,
            "median": float(np.median(v)) if len(v) else math.nan,
            "t_low": clip(t_low), "t_high": clip(t_high),
            "boot_low": clip(boot_low), "boot_high": clip(boot_high)}


# --- comparisons ----------------------------------------------------------------------------

def welch(reference, other):
    """Welch's t for other - reference: (difference, low, high, P, degrees of freedom)."""
    a, b = np.asarray(reference, float), np.asarray(other, float)
    n1, n2 = len(a), len(b)
    diff = b.mean() - a.mean() if n1 and n2 else math.nan
    if n1 < 2 or n2 < 2:
        return diff, math.nan, math.nan, math.nan, math.nan
    v1, v2 = a.var(ddof=1) / n1, b.var(ddof=1) / n2
    se = math.sqrt(v1 + v2)
    if se == 0:
        return diff, diff, diff, (1.0 if diff == 0 else 0.0), math.nan
    df = (v1 + v2) ** 2 / (v1 ** 2 / (n1 - 1) + v2 ** 2 / (n2 - 1))
    t = diff / se
    half = stats.t.ppf(1 - ALPHA / 2, df) * se
    return diff, diff - half, diff + half, 2 * stats.t.sf(abs(t), df), df


def pooled_sd(a, b):
    a, b = np.asarray(a, float), np.asarray(b, float)
    n1, n2 = len(a), len(b)
    if n1 + n2 < 3 or not n1 or not n2:  # a kind of ant one level never released
        return math.nan
    return math.sqrt(((n1 - 1) * a.var(ddof=1 if n1 > 1 else 0)
                      + (n2 - 1) * b.var(ddof=1 if n2 > 1 else 0)) / (n1 + n2 - 2))


def min_detectable(n1, n2, sd):
    """The smallest difference a two-sided two-sample t test at 5 % detects with 80 %
    power, with n1 and n2 runs and this standard deviation."""
    if n1 < 2 or n2 < 2 or not sd > 0:
        return math.nan
    from statsmodels.stats.power import TTestIndPower

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # the root finder's trial values far out
        d = TTestIndPower().solve_power(effect_size=None, nobs1=n1, ratio=n2 / n1, alpha=ALPHA,
                                        power=POWER, alternative="two-sided")
    return float(d) * sd


def holm(pvalues):
    """Holm's step-down adjustment; NaN stays NaN and takes no part."""
    p = np.asarray(pvalues, float)
    out = np.full(len(p), math.nan)
    ok = ~np.isnan(p)
    if ok.any():
        from statsmodels.stats.multitest import multipletests

        out[ok] = multipletests(p[ok], method="holm")[1]
    return out


def compare_levels(groups, reference):
    """Each level against the reference: one row per other level with the difference
    (level - reference), its Welch and bootstrap intervals, Welch's P and its Holm
    adjustment over the levels, Cohen's d and the smallest detectable difference.
    `groups` maps each level, in order, to its runs' values."""
    base = np.asarray(groups[reference], float)
    rows = []
    for level, values in groups.items():
        if level == reference:
            continue
        v = np.asarray(values, float)
        diff, low, high, p, df = welch(base, v)
        boot_low, boot_high = _bootstrap((v, base), _difference)
        sd = pooled_sd(base, v)
        rows.append({"level": level, "reference": reference, "n_reference": len(base), "n": len(v),
                     "difference": diff, "welch_low": low, "welch_high": high, "welch_df": df,
                     "boot_low": boot_low, "boot_high": boot_high, "p": p,
                     "cohen_d": diff / sd if sd and sd > 0 else math.nan,
                     "min_detectable": min_detectable(len(base), len(v), sd)})
    adjusted = holm([r["p"] for r in rows])
    for r, p in zip(rows, adjusted):
        r["p_holm"] = p
    return rows


def one_way(groups):
    """One-way ANOVA and Kruskal-Wallis over the levels' values: F, its degrees of
    freedom, P, eta squared, H and its P. NaN where they are undefined (fewer than two
    levels with values, or every value the same)."""
    gs = [np.asarray(v, float) for v in groups if len(v)]
    n = sum(len(g) for g in gs)
    out = {"f": math.nan, "df1": len(gs) - 1, "df2": n - len(gs), "p": math.nan,
           "eta_sq": math.nan, "h": math.nan, "p_kruskal": math.nan}
    if len(gs) < 2 or out["df2"] < 1:
        return out
    allv = np.concatenate(gs)
    total = ((allv - allv.mean()) ** 2).sum()
    if total == 0:
        return out
    between = sum(len(g) * (g.mean() - allv.mean()) ** 2 for g in gs)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        f, p = stats.f_oneway(*gs)
        try:
            h, pk = stats.kruskal(*gs)
        except ValueError:  # every value the same, to the last bit of its rank
            h, pk = math.nan, math.nan
    out.update(f=float(f), p=float(p), eta_sq=between / total, h=float(h), p_kruskal=float(pk))
    return out


def linear_model(frame, factors, outcome):
    """A linear model of the outcome on the factors (as categories) with all their
    interactions, and its type II table: one row per term with F, degrees of freedom, P
    and partial eta squared. `frame` holds one row per run."""
    import statsmodels.formula.api as smf
    from statsmodels.stats.anova import anova_lm

    names = {f"f{i}": f for i, f in enumerate(factors)}
    data = pd.DataFrame({k: frame[f].astype(str) for k, f in names.items()})
    data["y"] = frame[outcome].to_numpy(float)
    data = data.dropna()
    formula = "y ~ " + " * ".join(f"C({k})" for k in names)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        fit = smf.ols(formula, data=data).fit()
        table = anova_lm(fit, typ=2)
    residual = table.loc["Residual"]
    rows = []
    for term, r in table.iterrows():
        if term == "Residual":
            continue
        parts = [names[p[2:-1]] for p in term.split(":")]
        ss = r["sum_sq"]
        rows.append({"term": parts, "f": float(r["F"]), "df1": float(r["df"]),
                     "df2": float(residual["df"]), "p": float(r["PR(>F)"]),
                     "partial_eta_sq": ss / (ss + residual["sum_sq"]) if ss + residual["sum_sq"] > 0 else math.nan})
    return rows
