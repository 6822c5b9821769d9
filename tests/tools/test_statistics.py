"""The experiment tool's statistics against cases computed by hand."""

import math
import sys
import warnings
from pathlib import Path

import numpy as np
import pandas as pd
import pytest
from scipy import stats as sps

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))

from trelvo_experiment import answers, stats  # noqa: E402
from trelvo_experiment.plan import parse_experiment  # noqa: E402
from trelvo_experiment.replicates import half_width, point_counts  # noqa: E402
from trelvo_experiment.report import km_band, summarize  # noqa: E402


def _ants(ends, run="a", kinds=None):
    """An ants table of one run from (end, seconds) pairs, all released at 0."""
    return pd.DataFrame({"run_id": [run] * len(ends), "released_ms": [0] * len(ends),
                         "ended_ms": [int(t * 1000) for _, t in ends], "end": [e for e, _ in ends],
                         **({"kind": kinds} if kinds else {})})


# Four ants: two leave at 10 s and 30 s, one is removed at 20 s, one is inside at 40 s.
# Censoring the removed and inside ants gives S(10) = 3/4, S(30) = 3/4 * 1/2 = 3/8.
FOUR = [("out", 10), ("removed", 20), ("out", 30), ("inside", 40)]


@pytest.mark.parametrize("ends, median", [
    (FOUR, 30.0),  # 20 s if the removed ant counted as a departure
    # Exactly half out, none censored: the fifth departure. 24 ants one by one is the case
    # where a product of floats ends a hair above a half (0.5000000000000001).
    ([("out", t) for t in range(1, 6)] + [("inside", 9)] * 5, 5.0),
    ([("out", t) for t in range(1, 13)] + [("inside", 99)] * 12, 12.0),
    # Two of four leave at one time: a half at once.
    ([("out", 3), ("out", 3), ("inside", 9), ("inside", 9)], 3.0),
    # Censored before a later departure: at 2 s two are at risk and one leaves, S = 1/2.
    ([("removed", 1), ("out", 2), ("inside", 5)], 2.0),
    # One censored at the time of a departure is still at risk then: S(4) = 2/3, S(6) = 1/3.
    ([("out", 4), ("removed", 4), ("inside", 4), ("out", 6), ("inside", 8)], 6.0),
    # All censored, or never down to a half: not reached.
    ([("removed", 1), ("inside", 5), ("inside", 5)], None),
    ([("out", 1), ("inside", 5), ("inside", 5)], None),
])
def test_the_km_median_is_the_first_time_the_share_inside_is_at_or_below_a_half(ends, median):
    a = _ants(ends)
    got = stats.km_median(a["ended_ms"] / 1000.0, a["end"] == "out")
    assert (math.isnan(got) if median is None else got == median)


@pytest.mark.parametrize("ends, horizon, area", [
    # 10 s at 1, 20 s at 3/4, 10 s at 3/8.
    (FOUR, 40, 10 + 20 * 0.75 + 10 * 0.375),
    # The horizon before the second departure: 10 s at 1 and 15 s at 3/4.
    (FOUR, 25, 10 + 15 * 0.75),
    # Nobody leaves: the whole horizon. Everybody at once at 4 s: 4.
    ([("inside", 50)] * 3, 50, 50.0),
    ([("out", 4)] * 3, 50, 4.0),
])
def test_the_restricted_mean_is_the_area_under_the_curve_up_to_the_horizon(ends, horizon, area):
    a = _ants(ends)
    assert stats.km_rmst(a["ended_ms"] / 1000.0, a["end"] == "out", horizon) == pytest.approx(area, abs=1e-12)


def test_the_km_curve_steps_down_at_each_departure_only():
    a = _ants(FOUR)
    times, shares = stats.km_curve(a["ended_ms"] / 1000.0, a["end"] == "out")
    assert list(times) == [0.0, 10.0, 30.0] and list(shares) == pytest.approx([1.0, 0.75, 0.375], abs=1e-15)


def test_times_in_the_box_run_from_each_ants_release_and_the_horizon_from_the_first():
    # FOUR's stays (10, 20, 30, 40 s) from staggered releases, the first at 2 s; the run
    # ends at 42 s, so the horizon is 40 s and the outcomes are FOUR's.
    a = pd.DataFrame({"run_id": ["a"] * 4, "released_ms": [2000, 7000, 12000, 2000],
                      "ended_ms": [12000, 27000, 42000, 42000], "end": [e for e, _ in FOUR]})
    row = stats.run_outcomes(a, {"a": 42000}).iloc[0]
    assert (row["km_median_s"], row["mean_s_of_out"]) == (30.0, 20.0)
    assert row["rmst_s"] == pytest.approx(10 + 20 * 0.75 + 10 * 0.375, abs=1e-12)


def test_a_run_has_every_outcome_for_all_ants_and_for_each_kind():
    a = _ants(FOUR, kinds=["regular", "regular", "searching", "regular"])
    row = stats.run_outcomes(a, {"a": 40000}).iloc[0]
    assert (row["share_out"], row["km_median_s"], row["mean_s_of_out"]) == (0.5, 30.0, 20.0)
    assert row["rmst_s"] == pytest.approx(28.75)
    # Regular: out at 10, removed at 20, inside at 40: S = 2/3 from 10 s on.
    assert row["share_out_regular"] == pytest.approx(1 / 3)
    assert math.isnan(row["km_median_s_regular"])
    assert row["rmst_s_regular"] == pytest.approx(10 + 30 * 2 / 3)
    assert (row["share_out_searching"], row["km_median_s_searching"], row["rmst_s_searching"]) == (1.0, 30.0, 30.0)
    # A table from an older runner has no kinds: no outcomes per kind, the others as before.
    old = stats.run_outcomes(_ants(FOUR), {"a": 40000}).iloc[0]
    assert old["share_out"] == 0.5 and math.isnan(old["share_out_regular"])


def test_the_t_interval_has_n_minus_1_degrees_of_freedom_and_stays_in_range():
    # 1, 2, 3, 4: mean 2.5, SD sqrt(5/3); t(0.975, 3 degrees of freedom) = 3.182446305284263.
    mean, low, high = stats.t_interval([1, 2, 3, 4])
    half = 3.182446305284263 * math.sqrt(5 / 3) / 2
    assert mean == 2.5 and low == pytest.approx(2.5 - half, abs=1e-12) and high == pytest.approx(2.5 + half, abs=1e-12)
    # Shares 0, 0, 1: the t interval is 1/3 -/+ 4.303 * 0.577 / 1.732 = -1.10 to 1.77, kept in 0..1.
    d = stats.describe([0.0, 0.0, 1.0], "share_out")
    assert (d["n"], d["median"], d["t_low"], d["t_high"]) == (3, 0.0, 0.0, 1.0)
    assert 0.0 <= d["boot_low"] <= 1 / 3 <= d["boot_high"] <= 1.0
    # Two values, 1 and 3: SD sqrt(2), so the half width is t(0.975, 1) = 12.706204736174707.
    mean, low, high = stats.t_interval([1, 3])
    assert (mean, low, high) == (2.0, pytest.approx(2 - 12.706204736174707, abs=1e-9),
                                 pytest.approx(2 + 12.706204736174707, abs=1e-9))
    # Resampled, two runs' mean is either run's a quarter of the time each: the
    # bootstrap interval spans them.
    two = stats.describe([1.0, 3.0], "rmst_s")
    assert (two["boot_low"], two["boot_high"]) == (1.0, 3.0)
    one = stats.describe([0.4], "share_out")
    assert one["n"] == 1 and one["mean"] == 0.4 and all(math.isnan(one[k]) for k in ("sd", "t_low", "boot_high"))


def test_welch_interval_and_p_match_the_hand_computed_freedoms():
    from statsmodels.stats.weightstats import CompareMeans, DescrStatsW

    a, b = [1.0, 2.0, 3.0, 4.0], [2.0, 4.0, 6.0, 8.0, 10.0]
    # Variances of the means 5/3/4 and 10/5: df = 2.41667^2 / (0.41667^2 / 3 + 2^2 / 4).
    v1, v2 = 5 / 3 / 4, 10 / 5
    df = (v1 + v2) ** 2 / (v1 ** 2 / 3 + v2 ** 2 / 4)
    assert df == pytest.approx(5.520788, abs=1e-6)
    diff, low, high, p, got_df = stats.welch(a, b)
    assert diff == 3.5 and got_df == pytest.approx(df, abs=1e-12)
    half = sps.t.ppf(0.975, df) * math.sqrt(v1 + v2)
    assert (low, high) == (pytest.approx(3.5 - half, abs=1e-12), pytest.approx(3.5 + half, abs=1e-12))
    # An independent implementation agrees (its difference is the first minus the second).
    other = CompareMeans(DescrStatsW(b), DescrStatsW(a)).tconfint_diff(usevar="unequal")
    assert (low, high) == (pytest.approx(other[0], abs=1e-12), pytest.approx(other[1], abs=1e-12))
    assert p == pytest.approx(sps.ttest_ind(a, b, equal_var=False).pvalue, abs=1e-12)


def test_welch_of_two_runs_each_and_of_runs_without_spread():
    # 1, 3 against 2, 6: variances of the means 2/2 and 8/2, df = 5^2 / (1^2 / 1 + 4^2 / 1).
    diff, low, high, p, df = stats.welch([1.0, 3.0], [2.0, 6.0])
    assert diff == 2.0 and df == pytest.approx(25 / 17, abs=1e-12)
    half = sps.t.ppf(0.975, 25 / 17) * math.sqrt(5)
    assert (low, high) == (pytest.approx(2 - half, abs=1e-12), pytest.approx(2 + half, abs=1e-12))
    assert p == pytest.approx(sps.ttest_ind([1.0, 3.0], [2.0, 6.0], equal_var=False).pvalue, abs=1e-12)
    # No spread: the difference is certain, P is 1 if it is none and 0 if it is any.
    same = stats.welch([2.0, 2.0], [2.0, 2.0])
    assert same[:4] == (0.0, 0.0, 0.0, 1.0) and math.isnan(same[4])
    apart = stats.welch([2.0, 2.0], [3.0, 3.0, 3.0])
    assert apart[:4] == (1.0, 1.0, 1.0, 0.0) and math.isnan(apart[4])
    # Resampled, the difference of two runs' means reaches each extreme a sixteenth of
    # the time: 1 - 6 and 3 - 2 bound the bootstrap interval.
    row = stats.compare_levels({"reference": [2.0, 6.0], "other": [1.0, 3.0]}, "reference")[0]
    assert (row["boot_low"], row["boot_high"]) == (-5.0, 1.0) and row["welch_df"] == pytest.approx(25 / 17)


def test_holm_multiplies_the_ordered_p_values_and_keeps_them_in_order():
    # Ordered 0.01 x 3 = 0.03, 0.03 x 2 = 0.06, 0.04 x 1 = 0.04 -> 0.06 (never below the one before).
    assert list(stats.holm([0.01, 0.04, 0.03])) == pytest.approx([0.03, 0.06, 0.06])
    assert math.isnan(stats.holm([math.nan, 0.2])[0]) and stats.holm([math.nan, 0.2])[1] == pytest.approx(0.2)


def test_one_way_anova_and_kruskal_wallis_of_a_known_case():
    # Means 2, 5, 8 around 5: SS between 3 * (9 + 0 + 9) = 54, within 6; F = 27 / 1 = 27.
    # Ranks 6, 15, 24: H = 12 / 90 * (36 + 225 + 576) / 3 - 30 = 7.2.
    r = stats.one_way([[1, 2, 3], [4, 5, 6], [7, 8, 9]])
    assert (r["f"], r["df1"], r["df2"]) == (pytest.approx(27.0), 2, 6)
    assert r["eta_sq"] == pytest.approx(0.9)
    assert r["p"] == pytest.approx(sps.f.sf(27.0, 2, 6))
    assert r["h"] == pytest.approx(7.2) and r["p_kruskal"] == pytest.approx(sps.chi2.sf(7.2, 2))
    # Two levels: means 2 and 5 around 3.5, SS between 13.5, within 4 on 4: F = 13.5.
    two = stats.one_way([[1, 2, 3], [4, 5, 6]])
    assert (two["f"], two["df1"], two["df2"]) == (pytest.approx(13.5), 1, 4)
    assert two["eta_sq"] == pytest.approx(13.5 / 17.5)
    # One degree of freedom within: 1, 2 and 4; SS between 25/6, within 1/2: F = 25/3.
    thin = stats.one_way([[1, 2], [4]])
    assert (thin["f"], thin["df2"]) == (pytest.approx(25 / 3), 1)
    same = stats.one_way([[1, 1], [1, 1]])
    assert math.isnan(same["f"]) and math.isnan(same["h"])


def test_the_linear_model_gives_the_hand_computed_type_ii_table():
    # Cells a0b0 1,3; a0b1 5,7; a1b0 2,4; a1b1 10,12 (means 2, 6, 3, 11, grand mean 5.5).
    # SS A = 4 * (1.5^2 + 1.5^2) = 18, SS B = 4 * (3^2 + 3^2) = 72, SS AB = 8 * 1^2 = 8,
    # residual 8 on 4 degrees of freedom: F = 9, 36 and 4.
    frame = pd.DataFrame({"a": [0, 0, 0, 0, 1, 1, 1, 1], "b": [0, 0, 1, 1, 0, 0, 1, 1],
                          "y": [1, 3, 5, 7, 2, 4, 10, 12]})
    rows = {tuple(r["term"]): r for r in stats.linear_model(frame, ["a", "b"], "y")}
    for term, f, eta in ((("a",), 9.0, 18 / 26), (("b",), 36.0, 72 / 80), (("a", "b"), 4.0, 8 / 16)):
        assert rows[term]["f"] == pytest.approx(f) and rows[term]["partial_eta_sq"] == pytest.approx(eta)
        assert (rows[term]["df1"], rows[term]["df2"]) == (1, 4)
        assert rows[term]["p"] == pytest.approx(sps.f.sf(f, 1, 4))
    # A weak factor, its SS below the residual's: means 2 and 3, SS 1, residual 4 on 2.
    weak = stats.linear_model(pd.DataFrame({"a": [0, 0, 1, 1], "y": [1, 3, 2, 4]}), ["a"], "y")[0]
    assert (weak["f"], weak["partial_eta_sq"]) == (pytest.approx(0.5), pytest.approx(1 / 5))


# SciPy's noncentral t warns on its way at two degrees of freedom; the power it gives is sound.
@pytest.mark.filterwarnings("ignore:invalid value:RuntimeWarning")
@pytest.mark.parametrize("n1, n2", [(20, 20), (2, 2), (2, 5)])
def test_the_smallest_detectable_difference_has_80_percent_power(n1, n2):
    mdd = stats.min_detectable(n1, n2, 2.0)
    # Power of the two-sided t test at that difference, from the noncentral t.
    df = n1 + n2 - 2
    crit = sps.t.ppf(0.975, df)
    ncp = mdd / 2.0 * math.sqrt(n1 * n2 / (n1 + n2))
    assert sps.nct.sf(crit, df, ncp) + sps.nct.cdf(-crit, df, ncp) == pytest.approx(0.8, abs=1e-6)
    # A little above the normal approximation's 2.8 standard errors.
    assert 2.8 * 2.0 * math.sqrt(1 / n1 + 1 / n2) < mdd
    assert math.isnan(stats.min_detectable(1, n2, 2.0)) and math.isnan(stats.min_detectable(n1, n2, 0.0))


def test_twenty_runs_a_level_detect_a_little_under_a_standard_deviation():
    mdd = stats.min_detectable(20, 20, 2.0)
    assert 2.8 * 2.0 * math.sqrt(2 / 20) < mdd < 3.0 * 2.0 * math.sqrt(2 / 20)


def test_levels_are_compared_with_the_reference_and_adjusted_together():
    groups = {30: np.array([0.1, 0.2, 0.3]), 60: np.array([0.2, 0.3, 0.4, 0.5]), 90: np.array([0.6, 0.7, 0.8])}
    rows = stats.compare_levels(groups, 30)
    assert [r["level"] for r in rows] == [60, 90]
    raw = [stats.welch(groups[30], groups[k])[3] for k in (60, 90)]
    assert [r["p_holm"] for r in rows] == pytest.approx(list(stats.holm(raw)))
    r90 = rows[1]
    assert r90["difference"] == pytest.approx(0.5)
    assert r90["boot_low"] <= 0.5 <= r90["boot_high"]
    assert r90["cohen_d"] == pytest.approx(0.5 / 0.1)  # both SDs 0.1


RADIUS = {"frames": 600, "vary": {"sensorial_radius": [30, 60, 90]}, "replicates": 4,
          "commands": [{"frame": 0, "do": "release_regular", "count": "10"}]}


def _per_run(values_by_level, factor="sensorial_radius"):
    rows = []
    for point, (level, values) in enumerate(values_by_level.items()):
        for r, v in enumerate(values):
            rows.append({"run_id": f"{point}-{r}", "point": point, "replicate": r, f"vary:{factor}": level,
                         **{stats.column(o, k): (v if o == "share_out" and k == "all" else math.nan)
                            for k in stats.KINDS for o in stats.OUTCOMES}})
    return pd.DataFrame(rows)


def test_the_answer_in_words_has_the_test_the_largest_difference_and_what_could_be_seen():
    exp = parse_experiment(__import__("json").dumps(RADIUS), "e.json")
    runs = pd.DataFrame({"frames": [600] * 12, "frame_rate_hz": [60] * 12})
    level = {30: [0.50, 0.60, 0.55, 0.45], 60: [0.52, 0.58, 0.61, 0.49], 90: [0.40, 0.70, 0.65, 0.55]}
    _, tests, sentences = answers.analyse(exp, _per_run(level), runs)
    said = sentences[("share_out", "all")][0]
    f, p = sps.f_oneway(*level.values())
    big = np.mean(level[90]) - np.mean(level[30])  # +0.075, larger than 60's +0.025
    _, low, high, _, _ = stats.welch(level[30], level[90])
    mdd = stats.min_detectable(4, 4, stats.pooled_sd(level[30], level[90]))
    fmt = lambda x: f"{x:+.3f}".replace("-", "\u2212")  # noqa: E731
    assert said == (f"Sensorial radius had no detectable effect on the share of ants out within the 10 s run "
                    f"(F(2,9) = {f:.2f}, P = {p:.2f}; the largest difference, 90 \u2212 30 px, was {fmt(big)}, "
                    f"95 % CI {fmt(low)} to {fmt(high)}; the smallest detectable difference was {mdd:.3f}).")
    apart = {30: [0.10, 0.12, 0.11, 0.13], 60: [0.50, 0.52, 0.51, 0.49], 90: [0.90, 0.91, 0.89, 0.92]}
    said = answers.analyse(exp, _per_run(apart), runs)[2][("share_out", "all")][0]
    assert said.startswith("Sensorial radius had a detectable effect on the share of ants out")
    assert "P < 0.001" in said and "smallest detectable" not in said
    # Only outcomes that have values are answered.
    assert [k for k in sentences] == [("share_out", "all")]
    assert tests[0]["test"] == "one-way ANOVA" and tests[0]["df2"] == 9


def test_a_named_reference_is_what_the_others_are_compared_with():
    exp = parse_experiment(__import__("json").dumps(dict(RADIUS, reference={"sensorial_radius": 60})), "e.json")
    level = {30: [0.1, 0.2, 0.3], 60: [0.5, 0.6, 0.7], 90: [0.5, 0.6, 0.8]}
    comparisons, _, sentences = answers.analyse(exp, _per_run(level), pd.DataFrame({"frames": [1]}))
    assert {(c["reference"], c["level"]) for c in comparisons} == {(60, 30), (60, 90)}
    assert "30 \u2212 60 px, was \u22120.400" in sentences[("share_out", "all")][0]


def test_two_factors_are_answered_by_a_linear_model_with_their_interaction():
    doc = dict(RADIUS, vary={"stochastic": [False, True], "pheromone_duration": [10, 60]})
    exp = parse_experiment(__import__("json").dumps(doc), "e.json")
    rng = np.random.default_rng(5)
    rows = []
    for point, (st, dur) in enumerate([(False, 10), (False, 60), (True, 10), (True, 60)]):
        for r in range(8):
            rows.append({"run_id": f"{point}-{r}", "point": point, "vary:stochastic": st,
                         "vary:pheromone_duration": dur, "share_out": 0.2 + 0.5 * (dur == 60) + rng.normal(0, 0.05)})
    per_run = pd.DataFrame(rows)
    _, tests, sentences = answers.analyse(exp, per_run, pd.DataFrame({"frames": [600], "frame_rate_hz": [60]}))
    terms = {t["term"]: t for t in tests}
    assert set(terms) == {"stochastic", "pheromone_duration", "stochastic x pheromone_duration"}
    assert terms["pheromone_duration"]["p"] < 1e-10 and terms["stochastic"]["df2"] == 28
    said = sentences[("share_out", "all")]
    assert said[1].startswith("Pheromone duration had a detectable effect on the share of ants out")
    assert "the largest difference over every value of the others, 60 \u2212 10 s" in said[1]
    assert said[2].startswith("The effect of stochastic on the share of ants out")


@pytest.mark.parametrize("values, n, reason", [
    # Spread 0 at the minimum: met at once.
    ([0.5] * 4, 4, "target met at 4 runs"),
    # SD 0.163 needs (3.18 * 0.163 / 0.05)^2 = 108 runs; a batch at most doubles: 8.
    ([0.3, 0.7, 0.5, 0.5], 8, None),
    # Fewer than the minimum: the minimum.
    ([0.5, 0.6], 4, None),
    # At the maximum with the interval still wide: stopped there, and says so.
    ([0.1, 0.9] * 6, 12, "maximum of 12 runs reached"),
])
def test_a_replicates_rule_extends_each_point_until_its_target_or_its_maximum(values, n, reason):
    wanted, why = _counts({"share_out": 0.05}, {"share_out": values})
    assert wanted == n
    assert (why is None) if reason is None else why.startswith(reason)


def _counts(until, columns):
    doc = dict(RADIUS, vary={"sensorial_radius": [30]}, replicates={"min": 4, "max": 12, "until": until})
    exp = parse_experiment(__import__("json").dumps(doc), "e.json")
    values = next(iter(columns.values()))
    return point_counts(exp, pd.DataFrame({"point": [0] * len(values), **columns}))[0]


def test_the_replicates_rule_asks_for_the_runs_the_spread_needs_and_stops_at_the_target():
    # 10, 20, 30, 40 s: SD 12.91, half-width 3.182 * 12.91 / 2 = 20.54 (a missing value
    # left out); for 16 s it needs (3.182 * 12.91 / 16)^2 = 6.59, so 7 runs, under the doubling.
    rmst = [10.0, 20.0, math.nan, 30.0, 40.0]
    assert half_width(rmst) == pytest.approx(3.182446305284263 * math.sqrt(500 / 3) / 2, abs=1e-12)
    assert half_width([1.0]) == math.inf
    assert half_width([1.0, 3.0]) == pytest.approx(12.706204736174707, abs=1e-9)  # t(0.975, 1)
    assert _counts({"rmst_s": 16.0}, {"rmst_s": rmst}) == (7, None)
    # A half-width exactly at its target meets it; at the maximum, only the outcome still
    # wider than its target is named.
    met, why = _counts({"rmst_s": half_width(rmst)}, {"rmst_s": rmst})
    assert met == 5 and why.startswith("target met at 5 runs")
    wide = [10.0, 40.0] * 6
    _, why = _counts({"rmst_s": half_width(wide), "share_out": 0.05}, {"rmst_s": wide, "share_out": [0.1, 0.9] * 6})
    assert why.startswith("maximum of 12 runs reached: share_out half-width") and "rmst_s" not in why


def test_the_summary_counts_a_median_reached_in_some_runs_and_a_pooled_median_censors():
    # Two runs of one point: the four ants of FOUR, split. Pooled, the removed ant is
    # censored: S(10) = 3/4, S(30) = 3/8, so 30 s (20 s if it counted).
    exp = parse_experiment(__import__("json").dumps(dict(RADIUS, vary={"sensorial_radius": [30]}, replicates=2)),
                           "e.json")
    ants = pd.concat([_ants(FOUR[:2], "a"), _ants(FOUR[2:], "b")])
    runs = pd.DataFrame({"run_id": ["a", "b"], "point": [0, 0], "replicate": [0, 1], "vary:sensorial_radius": [30, 30],
                         "frames": [2400, 2400], "frame_rate_hz": [60, 60]})
    summary, per_run = summarize(exp, runs, ants)
    row = summary.iloc[0]
    assert row["pooled_km_median_s"] == 30.0
    # Run a: out at 10, removed at 20: S = 1/2 at 10 s. Run b: out at 30, inside: 1/2 at 30 s.
    assert list(per_run["km_median_s"]) == [10.0, 30.0] and row["km_median_s_n"] == 2
    assert row["share_out_mean"] == 0.5 and row["share_out_sd"] == 0.0
    assert (row["runs"], row["planned"]) == (2, 2)
    # Each run lasts its 2,400 frames at 60 a second, 40 s: run a is at 1 until 10 s and
    # at 1/2 after (25 s), run b at 1 until 30 s and at 1/2 after (35 s).
    assert list(per_run["rmst_s"]) == pytest.approx([25.0, 35.0], abs=1e-12)


def test_the_km_band_of_one_run_is_its_curve_and_widens_with_runs_that_differ():
    times, mid, low, high = km_band([np.array([10.0, 20.0, 30.0, 40.0])], [np.array([1, 0, 1, 0])])
    assert list(times) == [10.0, 30.0] and list(mid) == pytest.approx([0.75, 0.375])
    assert list(low) == pytest.approx(list(mid)) and list(high) == pytest.approx(list(mid))
    # Pooled: 3/4 after 1 s, 1/2 after 2 s. Resampled, the first run twice leaves none
    # inside at 2 s and the second twice leaves all.
    times, mid, low, high = km_band([np.array([1.0, 2.0]), np.array([50.0, 60.0])], [np.array([1, 1])] * 2)
    assert list(times) == [1.0, 2.0, 50.0, 60.0] and mid[1] == pytest.approx(0.5)
    assert (low[1], high[1]) == (0.0, 1.0)
    # One run's ant is censored at 1 s, the other's leaves alone at 5 s: pooled, none is
    # left then; resampled, the first run twice keeps its share at 1 with none at risk.
    times, mid, low, high = km_band([np.array([1.0]), np.array([5.0])], [np.array([0]), np.array([1])])
    assert list(times) == [5.0] and (mid[0], low[0], high[0]) == (0.0, 0.0, 1.0)


@pytest.mark.parametrize("resolution, times, mid", [
    # As many departure times as the resolution: kept as they are.
    (4, [0.5, 1.5, 2.5, 4.0], [0.75, 0.5, 0.25, 0.0]),
    # More: rounded up to steps of 4 / 2 = 2 s, so two leave at 2 s and two at 4 s.
    (2, [2.0, 4.0], [0.5, 0.0]),
])
def test_the_km_band_rounds_departure_times_up_past_its_resolution(resolution, times, mid):
    got = km_band([np.array([0.5, 1.5, 2.5, 4.0])], [np.array([1, 1, 1, 1])], resolution=resolution)
    assert list(got[0]) == times and list(got[1]) == pytest.approx(mid, abs=1e-15)


@pytest.mark.parametrize("a, b, sd", [
    ([1.0, 2.0, 3.0], [2.0, 4.0], math.sqrt((2 * 1.0 + 1 * 2.0) / 3)),  # variances 1 and 2
    ([2.0, 4.0], [1.0, 2.0, 3.0], math.sqrt((1 * 2.0 + 2 * 1.0) / 3)),  # the same the other way
    ([5.0], [1.0, 3.0], math.sqrt(2.0)),  # one run beside two: the two's variance alone
    ([1.0, 3.0], [5.0], math.sqrt(2.0)),
    ([], [1.0, 2.0, 3.0], math.nan),  # a kind of ant one level never released
])
def test_the_pooled_sd_weighs_each_levels_variance_by_its_degrees_of_freedom(a, b, sd):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        got = stats.pooled_sd(a, b)
    assert (math.isnan(got) and math.isnan(sd)) or got == pytest.approx(sd, rel=1e-12)
