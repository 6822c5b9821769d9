"""The comparisons between settings and the answer in words.

For each outcome, kind of ant and varied factor: every level against the reference level,
an omnibus test with the run as the unit (one-way ANOVA and Kruskal-Wallis for one factor;
for more, a linear model with all their interactions and its type II table), effect sizes,
and, where nothing is detected, the smallest difference the experiment could have detected.
With more than one factor a level's difference is taken over the runs of every value of
the others (their marginal means)."""

import math

import numpy as np

from . import stats
from .plan import canonical

SHORT = {
    "share_out": "share of {ants} out {within}",
    "rmst_s": "restricted mean time in the box of {ants}",
    "km_median_s": "Kaplan-Meier median time in the box of {ants}",
    "mean_s_of_out": "mean time in the box of the {ants} that left",
}
DECIMALS = {"share_out": 3}  # the others are seconds, to a tenth
MINUS = "\u2212"


def cell(v):
    """A varied value as a table holds it: lists and objects as their JSON text."""
    return canonical(v) if isinstance(v, (list, dict)) or v is None else v


def _number(x, decimals, sign=False):
    text = f"{x:+.{decimals}f}" if sign else f"{x:.{decimals}f}"
    return text.replace("-", MINUS)


def _p(p):
    if p < 0.001:
        return "P < 0.001"
    return "P = " + (f"{p:.3f}" if p < 0.01 else f"{p:.2f}")


def _df(x):
    return str(int(x)) if float(x).is_integer() else f"{x:.1f}"


def _value(v):
    """A value as a sentence shows it."""
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, float) and v.is_integer():
        return str(int(v))
    return v if isinstance(v, str) else str(cell(v))


class Factor:
    """A varied place as the answer names it."""

    def __init__(self, exp, place):
        self.key = place.key
        self.column = f"vary:{place.key}"
        self.values = place.values
        self.reference = exp.references[place.key]
        self.unit = exp.unit(place)
        if len(place.path) == 2 and place.path[0] == "parameters":
            self.name = place.path[1].replace("_", " ")
        else:
            self.name = f"the value at {place.pointer}"

    def title(self):
        return self.name[0].upper() + self.name[1:]

    def level(self, v):
        return _value(v) + (f" {self.unit}" if self.unit else "")

    def groups(self, data, column):
        """The runs' values of `column` at each of the factor's values, in their order."""
        return {cell(v): data.loc[data[self.column] == cell(v), column].dropna().to_numpy(float)
                for v in self.values}


def horizon_text(runs):
    """"within the 300 s run" when every run lasts as long, else "by the run's end"."""
    if "frames" not in runs or "frame_rate_hz" not in runs:
        return "by the run's end"
    seconds = (runs["frames"] / runs["frame_rate_hz"]).unique()
    if len(seconds) != 1:
        return "by the run's end"
    return f"within the {_number(seconds[0], 0 if float(seconds[0]).is_integer() else 1)} s run"


def analyse(exp, per_run, runs):
    """Comparisons, tests and sentences for every outcome and kind with values.
    Returns (comparison rows, test rows, sentences by (outcome, kind))."""
    factors = [Factor(exp, p) for p in exp.places if len(p.values) > 1]
    comparisons, tests, sentences = [], [], {}
    if not factors:
        return comparisons, tests, sentences
    within = horizon_text(runs)
    for kind in stats.KINDS:
        for outcome in stats.OUTCOMES:
            col = stats.column(outcome, kind)
            if col not in per_run or per_run[col].isna().all():
                continue
            data = per_run.dropna(subset=[col])
            what = SHORT[outcome].format(ants=stats.KINDS[kind], within=within)
            main, interactions = _tests(factors, data, col)
            for row in main.values():
                tests.append({"outcome": col, **row})
            for row in interactions:
                tests.append({"outcome": col, **row})
            said = []
            for f in factors:
                rows = stats.compare_levels(f.groups(data, col), cell(f.reference))
                for r in rows:
                    comparisons.append({"outcome": col, "factor": f.key, **r})
                said.append(_sentence(f, what, outcome, main[f.key], rows, len(factors) > 1))
            for row in interactions:
                said.append(_interaction_sentence(factors, row, what))
            if outcome == "km_median_s":
                said.append(f"The median was reached in {len(data)} of {len(per_run)} runs.")
            sentences[(outcome, kind)] = said
    return comparisons, tests, sentences


def _tests(factors, data, col):
    """The omnibus tests: by factor key, and the interaction terms."""
    main, interactions = {}, []
    if len(factors) == 1:
        f = factors[0]
        r = stats.one_way(list(f.groups(data, col).values()))
        main[f.key] = {"term": f.key, "test": "one-way ANOVA", "statistic": r["f"], "df1": r["df1"],
                       "df2": r["df2"], "p": r["p"], "eta_sq": r["eta_sq"],
                       "kruskal_h": r["h"], "kruskal_p": r["p_kruskal"]}
        return main, interactions
    try:
        rows = stats.linear_model(data, [f.column for f in factors], col)
    except (ValueError, np.linalg.LinAlgError):
        rows = []
    by_column = {f.column: f for f in factors}
    for r in rows:
        names = [by_column[c].key for c in r["term"]]
        row = {"term": " x ".join(names), "test": "linear model, type II", "statistic": r["f"],
               "df1": r["df1"], "df2": r["df2"], "p": r["p"], "eta_sq": r["partial_eta_sq"]}
        if len(names) == 1:
            main[names[0]] = row
        else:
            interactions.append(row)
    for f in factors:
        main.setdefault(f.key, {"term": f.key, "test": "linear model, type II", "statistic": math.nan,
                                "df1": math.nan, "df2": math.nan, "p": math.nan, "eta_sq": math.nan})
    return main, interactions


def _sentence(f, what, outcome, test, rows, several):
    decimals = DECIMALS.get(outcome, 1)
    unit = "" if outcome == "share_out" else " s"
    if not rows or math.isnan(test["statistic"]):
        return (f"{f.title()}: the {what} could not be tested (too few runs with a value, "
                "or every run gave the same value).")
    detected = test["p"] < stats.ALPHA
    stat = f"F({_df(test['df1'])},{_df(test['df2'])}) = {test['statistic']:.2f}, {_p(test['p'])}"
    finite = [r for r in rows if not math.isnan(r["difference"])]
    parts = [stat]
    if finite:
        big = max(finite, key=lambda r: abs(r["difference"]))
        pooled = " over every value of the others" if several else ""
        level = next(v for v in f.values if cell(v) == big["level"])
        text = (f"the largest difference{pooled}, {_value(level)} {MINUS} {f.level(f.reference)}, "
                f"was {_number(big['difference'], decimals, True)}{unit}")
        if not math.isnan(big["welch_low"]):
            text += (f", 95 % CI {_number(big['welch_low'], decimals, True)} to "
                     f"{_number(big['welch_high'], decimals, True)}{unit}")
        parts.append(text)
        if not detected and not math.isnan(big["min_detectable"]):
            parts.append(f"the smallest detectable difference was {_number(big['min_detectable'], decimals)}{unit}")
    verb = "had a detectable effect on" if detected else "had no detectable effect on"
    return f"{f.title()} {verb} the {what} ({'; '.join(parts)})."


def _interaction_sentence(factors, row, what):
    names = row["term"].split(" x ")
    by_key = {f.key: f for f in factors}
    first, rest = by_key[names[0]], [by_key[n].name for n in names[1:]]
    if math.isnan(row["statistic"]):
        return f"The interaction of {row['term']} on the {what} could not be tested."
    verb = "depended on" if row["p"] < stats.ALPHA else "did not detectably depend on"
    return (f"The effect of {first.name} on the {what} {verb} {' and '.join(rest)} "
            f"(F({_df(row['df1'])},{_df(row['df2'])}) = {row['statistic']:.2f}, {_p(row['p'])}).")


# --- sampled designs ----------------------------------------------------------------------

def _named(rows, key, decimals, limit=3):
    return ", ".join(f"{r['parameter']} ({_number(r[key], decimals)})" for r in rows[:limit])


def sensitivity_sentences(exp, table, noise, runs):
    """The answer of a sampled design in words, for every outcome column with indices:
    which parameters matter most, by the design's own measure, and the noise floor."""
    method = exp.sample["method"]
    within = horizon_text(runs)
    said = {}
    for col, rows in table.groupby("outcome", sort=False):
        outcome = next(o for o in stats.OUTCOMES if col == o or col.startswith(o + "_"))
        kind = col[len(outcome) + 1:] or "all"
        what = SHORT[outcome].format(ants=stats.KINDS[kind], within=within)
        decimals = DECIMALS.get(outcome, 1)
        rows = rows.to_dict("records")
        lines = []
        if method == "morris":
            ranked = sorted((r for r in rows if not math.isnan(r["mu_star"])), key=lambda r: -r["mu_star"])
            if ranked:
                top = ranked[0]["mu_star"]
                small = [r["parameter"] for r in ranked if r["mu_star"] < top / 10]
                large = [r for r in ranked if r["mu_star"] >= top / 10]
                lines.append(f"By Morris screening ({ranked[0]['trajectories']} trajectories), the {what} "
                             f"depends most on {_named(large, 'mu_star', decimals)} (mu*, the mean absolute "
                             "change over each parameter's whole range)"
                             + (f"; {', '.join(small)} had mu* below a tenth of the largest." if small else "."))
            else:
                lines.append(f"No Morris trajectory has the {what} at every one of its points: there are no "
                             "elementary effects.")
        elif method == "saltelli":
            ranked = sorted((r for r in rows if not math.isnan(r["st"])), key=lambda r: -r["st"])
            if ranked:
                r = ranked[0]
                lines.append(f"Of the variance of the {what}, {r['parameter']} has the largest total index "
                             f"(ST = {_number(r['st'], 2)}, 95 % CI {_number(r['st_low'], 2)} to "
                             f"{_number(r['st_high'], 2)}; first-order S1 = {_number(r['s1'], 2)}), then "
                             f"{_named(ranked[1:], 'st', 2) or 'no other'} (Sobol indices, "
                             f"{r['base_samples']} base samples).")
            else:
                lines.append(f"No base sample has the {what} at every one of its points: there are no "
                             "Sobol indices.")
        ranked = sorted((r for r in rows if not math.isnan(r["beta_std"])), key=lambda r: -abs(r["beta_std"]))
        if ranked and method in ("latin_hypercube", "sobol"):
            r = ranked[0]
            lines.append(f"In a linear model of the {what} on the standardised parameters "
                         f"(R\u00b2 = {_number(r['r_squared'], 2)}), {r['parameter']} has the largest "
                         f"standardised coefficient ({_number(r['beta_std'], 2, sign=True)}, {_p(r['p'])}), then "
                         + (", ".join(f"{q['parameter']} ({_number(q['beta_std'], 2, sign=True)})"
                                      for q in ranked[1:3]) or "no other") + ".")
        share = noise.get(col)
        lines.append("Each point has one run: how much of the variance is between replicates is unknown."
                     if share is None else
                     f"{round(100 * share)} % of the runs' variance lies between replicates of one point "
                     "(the noise floor of these measures).")
        said[(outcome, kind)] = lines
    return said
