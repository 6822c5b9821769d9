"""Sensitivity of an outcome to a sample's parameters, with the run as the unit.

The replicates of a point are averaged first: the indices are of the mean outcome, and the
share of the runs' variance that lies between replicates of one point (the noise floor an
index cannot go below) is reported beside them.

- Morris: each trajectory's elementary effects, (y after - y before) / (+-delta), in
  outcome units per the parameter's whole range; mu (their mean), mu* (the mean of their
  absolute values) and sigma (their SD, n - 1).
- Sobol, from Saltelli's design: the first-order index by Saltelli's 2010 estimator,
  mean(f_B (f_ABi - f_A)) / V, and the total index by Jansen's, mean((f_A - f_ABi)^2) / 2V,
  V the variance of f_A and f_B together; 95 % percentile intervals from a bootstrap over
  the base samples.
- Any sample: a linear model of the point means on the parameters, both standardised (a
  level by its index), as a first screen: its coefficients, their P and R^2.

SALib, the usual library for these, is not packaged in Debian; the estimators are short
and tested on functions whose indices are known in closed form."""

import math
import warnings

import numpy as np
import pandas as pd

from .stats import ALPHA, BOOTSTRAP_SEED

SOBOL_RESAMPLES = 1000


def morris(y, layout, k):
    """mu, mu* and sigma of each of the k parameters from the design's outcomes `y` (one a
    design row; a trajectory with a missing value is left out). Returns a list of dicts."""
    delta = layout["delta"]
    effects = [[] for _ in range(k)]
    for t, traj in enumerate(layout["trajectories"]):
        ys = y[t * (k + 1):(t + 1) * (k + 1)]
        if np.isnan(ys).any():
            continue
        for step, i in enumerate(traj["order"]):
            effects[i].append((ys[step + 1] - ys[step]) / (delta if traj["up"][i] else -delta))
    out = []
    for i, ee in enumerate(effects):
        ee = np.asarray(ee, float)
        out.append({"trajectories": len(ee), "mu": ee.mean() if len(ee) else math.nan,
                    "mu_star": np.abs(ee).mean() if len(ee) else math.nan,
                    "sigma": ee.std(ddof=1) if len(ee) > 1 else math.nan})
    return out


def _sobol_indices(fa, fb, fab):
    v = np.var(np.concatenate([fa, fb], axis=-1), axis=-1, ddof=1)
    with np.errstate(divide="ignore", invalid="ignore"):
        s1 = np.mean(fb[..., None, :] * (fab - fa[..., None, :]), axis=-1) / v[..., None]
        st = 0.5 * np.mean((fa[..., None, :] - fab) ** 2, axis=-1) / v[..., None]
    return s1, st


def sobol(y, layout, k, resamples=SOBOL_RESAMPLES, seed=BOOTSTRAP_SEED):
    """First-order and total indices of each parameter with their bootstrap intervals,
    from the outcomes `y` of Saltelli's design (a base sample with a missing value is
    left out). Returns a list of dicts."""
    n = layout["base"]
    blocks = y[:(k + 2) * n].reshape(k + 2, n)
    keep = ~np.isnan(blocks).any(axis=0)
    fa, fb, fab = blocks[0, keep], blocks[1, keep], blocks[2:, keep]
    m = len(fa)
    nan_row = {"base_samples": m, "s1": math.nan, "s1_low": math.nan, "s1_high": math.nan,
               "st": math.nan, "st_low": math.nan, "st_high": math.nan}
    if m < 2 or np.var(np.concatenate([fa, fb]), ddof=1) == 0:
        return [dict(nan_row) for _ in range(k)]
    s1, st = _sobol_indices(fa, fb, fab)
    pick = np.random.default_rng(seed).integers(0, m, size=(resamples, m))
    bs1, bst = _sobol_indices(fa[pick], fb[pick], fab[:, pick].transpose(1, 0, 2))
    q = [100 * ALPHA / 2, 100 * (1 - ALPHA / 2)]
    lo1, hi1 = np.nanpercentile(bs1, q, axis=0)
    lot, hit = np.nanpercentile(bst, q, axis=0)
    return [{"base_samples": m, "s1": s1[i], "s1_low": lo1[i], "s1_high": hi1[i],
             "st": st[i], "st_low": lot[i], "st_high": hit[i]} for i in range(k)]


def screen(x, y):
    """Standardised coefficients of a linear model of y on the columns of x (a DataFrame),
    their P, and R^2; a column that does not vary gets none."""
    import statsmodels.api as sm

    ok = ~np.isnan(y)
    x, y = x[ok], y[ok]
    rows = {c: {"beta_std": math.nan, "p": math.nan} for c in x.columns}
    varying = [c for c in x.columns if x[c].std(ddof=1) > 0]
    if len(y) < len(varying) + 2 or not np.std(y) > 0 or not varying:
        return rows, math.nan
    z = (x[varying] - x[varying].mean()) / x[varying].std(ddof=1)
    zy = (y - y.mean()) / y.std(ddof=1)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        fit = sm.OLS(zy, sm.add_constant(z, has_constant="add")).fit()
    for c in varying:
        rows[c] = {"beta_std": float(fit.params[c]), "p": float(fit.pvalues[c])}
    return rows, float(fit.rsquared)


def noise_share(per_run, col):
    """The share of the runs' variance that lies between replicates of one point: the
    pooled within-point variance over the variance of all runs; None with one replicate."""
    data = per_run[["point", col]].dropna()
    groups = [g[col].to_numpy(float) for _, g in data.groupby("point") if len(g) > 1]
    total = data[col].var(ddof=1)
    if not groups or not total > 0:
        return None
    within = sum((len(g) - 1) * g.var(ddof=1) for g in groups) / sum(len(g) - 1 for g in groups)
    return float(min(within / total, 1.0))


def analyse(exp, per_run, columns):
    """Every outcome column's indices: a DataFrame with one row per outcome and parameter,
    and the noise share of each outcome."""
    sample = exp.sample
    factors = sample["factors"]
    k = len(factors)
    means = per_run.groupby("point")[columns].mean() if len(per_run) else pd.DataFrame(columns=columns)
    points = np.asarray(sample["design_point"])
    x = pd.DataFrame([[f.numeric(v) for f, v in zip(factors, exp.point_values(p))] for p in means.index],
                     columns=[f.key for f in factors], index=means.index)
    rows, noise = [], {}
    for col in columns:
        y = means[col].reindex(points).to_numpy(float)  # each design row: its point's mean
        screened, r2 = screen(x, means[col].to_numpy(float))
        method = sample["method"]
        found = morris(y, sample["layout"], k) if method == "morris" else \
            sobol(y, sample["layout"], k) if method == "saltelli" else [{} for _ in range(k)]
        for f, indices in zip(factors, found):
            rows.append({"outcome": col, "parameter": f.key, **indices, **screened[f.key], "r_squared": r2})
        noise[col] = noise_share(per_run, col)
    return pd.DataFrame(rows), noise
