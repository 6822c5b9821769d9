"""Sampled designs and their sensitivity measures: the samplers' layouts, the value rule,
the estimators against functions whose indices are known in closed form, and a sampled
experiment through the tool."""

import json
import math
import subprocess
import sys
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))

from trelvo_experiment.designs import Factor, unit_design  # noqa: E402
from trelvo_experiment.plan import ExperimentError, parse_experiment  # noqa: E402
from trelvo_experiment.sensitivity import morris, noise_share, screen, sobol  # noqa: E402

TOOL = Path(__file__).resolve().parents[2] / "tools" / "trelvo-experiment"


def _ishigami_indices(a, b):
    """The Ishigami function's first-order and total indices, in closed form."""
    pi = math.pi
    v1 = 0.5 * (1 + b * pi ** 4 / 5) ** 2
    v2 = a ** 2 / 8
    v13 = 8 * b ** 2 * pi ** 8 / 225
    v = v1 + v2 + v13
    return [v1 / v, v2 / v, 0.0], [(v1 + v13) / v, v2 / v, v13 / v]


def test_sobol_indices_of_the_ishigami_function_lie_within_their_intervals():
    s1, st = _ishigami_indices(7, 0.1)
    assert [round(x, 3) for x in s1] == [0.314, 0.442, 0.0] and [round(x, 3) for x in st] == [0.558, 0.442, 0.244]
    rows, layout = unit_design("saltelli", 3, 4096, 2026)
    x = -math.pi + 2 * math.pi * rows
    y = np.sin(x[:, 0]) + 7 * np.sin(x[:, 1]) ** 2 + 0.1 * x[:, 2] ** 4 * np.sin(x[:, 0])
    found = sobol(y, layout, 3)
    for i, r in enumerate(found):
        assert r["s1_low"] <= s1[i] <= r["s1_high"], (i, r)
        assert r["st_low"] <= st[i] <= r["st_high"], (i, r)
        assert r["st_high"] - r["st_low"] < 0.1 and r["base_samples"] == 4096
    # A base sample with a missing outcome is left out, with every row of it.
    y[5] = np.nan
    assert sobol(y, layout, 3)[0]["base_samples"] == 4095


def test_morris_effects_of_a_linear_function_are_its_slopes_and_of_a_product_spread():
    rows, layout = unit_design("morris", 3, 12, 7)
    linear = morris(2 * rows[:, 0] - 3 * rows[:, 1], layout, 3)
    assert [r["mu"] for r in linear] == pytest.approx([2, -3, 0], abs=1e-12)
    assert [r["mu_star"] for r in linear] == pytest.approx([2, 3, 0], abs=1e-12)
    assert [r["sigma"] for r in linear] == pytest.approx([0, 0, 0], abs=1e-12)
    # With 2 levels every step goes from 0 to 1: the effect of x0 on x0 * x1 is x1 then, 0 or 1.
    rows, layout = unit_design("morris", 2, 40, 3, levels=2)
    found = morris(rows[:, 0] * rows[:, 1], layout, 2)
    effects = []
    for t, traj in enumerate(layout["trajectories"]):
        at = traj["order"].index(0)
        effects.append(rows[t * 3 + at, 1])  # x1 when x0 moves
    assert found[0]["mu"] == pytest.approx(np.mean(effects)) and found[0]["sigma"] == pytest.approx(np.std(effects, ddof=1))
    assert 0 < found[0]["mu"] < 1
    y = 2 * rows[:, 0]
    y[1] = np.nan
    assert morris(y, layout, 2)[0]["trajectories"] == 39


@pytest.mark.parametrize("method, size, rows", [
    ("latin_hypercube", 8, 8), ("sobol", 8, 8), ("morris", 5, 5 * 4), ("saltelli", 8, 8 * 5)])
def test_each_design_has_its_layout_and_the_seed_fixes_it(method, size, rows):
    u, layout = unit_design(method, 3, size, 11)
    assert u.shape == (rows, 3) and ((0 <= u) & (u <= 1)).all()
    assert np.array_equal(u, unit_design(method, 3, size, 11)[0])
    assert not np.array_equal(u, unit_design(method, 3, size, 12)[0])
    if method == "latin_hypercube":  # one point in each eighth of every axis
        assert all(sorted(np.floor(u[:, j] * 8)) == list(range(8)) for j in range(3))
    if method == "saltelli":
        a, b = u[:8], u[8:16]
        for i in range(3):
            mixed = u[(2 + i) * 8:(3 + i) * 8]
            assert np.array_equal(mixed[:, i], b[:, i])
            assert np.array_equal(np.delete(mixed, i, axis=1), np.delete(a, i, axis=1))
    if method == "morris":  # one parameter a step, each once, by delta up or down
        for t in range(size):
            steps = np.diff(u[t * 4:(t + 1) * 4], axis=0)
            moved = [int(np.flatnonzero(s)[0]) for s in steps]
            assert sorted(moved) == [0, 1, 2] and all((np.count_nonzero(s) == 1) for s in steps)
            assert np.allclose(np.abs(steps).sum(axis=1), layout["delta"])


@pytest.mark.parametrize("span, u, value", [
    ([10, 150], 0.0, 10), ([10, 150], 1.0, 150), ([10, 150], 0.5, 80), ([10, 150], 0.9999, 150),
    ([0, 1], 0.49, 0), ([0, 1], 0.5, 1),
    ([0.0, 2.5], 0.4, 1.0),
    ([False, True], 0.4999, False), ([False, True], 0.5, True), ([False, True], 1.0, True),
    (["a", "b", "c"], 0.34, "b"), (["a", "b", "c"], 1.0, "c"), (["x.ini", "y.ini"], 0.5, "y.ini"),
])
def test_a_coordinate_becomes_a_value_by_one_rule(span, u, value):
    got = Factor("x", ("x",), span).value(u)
    assert got == value and type(got) is type(value)


@pytest.mark.parametrize("sample, says", [
    ({"method": "grid", "size": 4, "parameters": {"speed": [20, 50]}}, '"sample.method": must be one of'),
    ({"method": "sobol", "size": 1, "parameters": {"speed": [20, 50]}}, '"sample.size": must be a whole number from 2'),
    ({"method": "sobol", "size": 4, "parameters": {"speed": [10, 50]}}, '"sample.parameters.speed": 10 is not a whole'),
    ({"method": "sobol", "size": 4, "parameters": {"speed": [50, 20]}}, "the first below the second"),
    ({"method": "sobol", "size": 4, "parameters": {"speed": [20.5, 50]}}, "20.5 is not a whole number"),
    ({"method": "sobol", "size": 4, "parameters": {"stochastic": [0, 1]}}, "0 is not true or false"),
    ({"method": "sobol", "size": 4, "parameters": {"bogus": [0, 1]}}, "is neither a parameter nor a JSON Pointer"),
    ({"method": "sobol", "size": 4, "parameters": {}}, '"sample.parameters": must map'),
    ({"method": "sobol", "size": 4, "levels": 4, "parameters": {"speed": [20, 50]}}, '"sample.levels": is the grid'),
    ({"method": "morris", "size": 4, "levels": 3, "parameters": {"speed": [20, 50]}}, "must be an even whole number"),
    ({"method": "sobol", "size": 4, "step": 1, "parameters": {"speed": [20, 50]}}, '"sample.step": is not a key'),
    ({"method": "saltelli", "size": 300000, "parameters": {"speed": [20, 50], "sensorial_radius": [1, 9]}},
     "more than the 1000000 a sample may hold"),
])
def test_a_bad_sample_is_refused_naming_the_key(sample, says):
    with pytest.raises(ExperimentError) as e:
        parse_experiment(json.dumps({"frames": 10, "sample": sample}), "e.json")
    assert says in str(e.value) and str(e.value).startswith("e.json: ")


def test_a_sample_beside_a_grid_or_a_reference_is_refused():
    sample = {"method": "sobol", "size": 4, "parameters": {"speed": [20, 50]}}
    for extra, says in [({"vary": {"speed": [30]}}, 'give "vary" or "sample", not both'),
                        ({"reference": {"speed": 30}}, "a sample has none to compare with")]:
        with pytest.raises(ExperimentError, match=says):
            parse_experiment(json.dumps({"sample": sample, **extra}), "e.json")


def test_the_noise_share_and_the_screen_against_cases_by_hand():
    # Points [1, 3] and [5, 5]: within-point variance (2 + 0) / 2 = 1; all four runs: 11 / 3.
    per_run = pd.DataFrame({"point": [0, 0, 1, 1], "y": [1.0, 3.0, 5.0, 5.0]})
    assert noise_share(per_run, "y") == pytest.approx(3 / 11)
    assert noise_share(pd.DataFrame({"point": [0, 1], "y": [1.0, 2.0]}), "y") is None
    # Runs that never differ have no variance to share out; points alike have more
    # variance within than in all (2 against 4/3), and the share stops at 1.
    assert noise_share(pd.DataFrame({"point": [0, 0, 1, 1], "y": [2.0] * 4}), "y") is None
    assert noise_share(pd.DataFrame({"point": [0, 0, 1, 1], "y": [1.0, 3.0, 1.0, 3.0]}), "y") == 1.0
    x = pd.DataFrame({"a": [0.0, 1.0, 2.0, 3.0, 4.0, 5.0], "b": [1.0, 0.0, 1.0, 0.0, 1.0, 1.0],
                      "c": [2.0] * 6})
    rows, r2 = screen(x, 3 * x["a"].to_numpy() + 7)
    assert rows["a"]["beta_std"] == pytest.approx(1.0) and rows["b"]["beta_std"] == pytest.approx(0.0, abs=1e-9)
    assert math.isnan(rows["c"]["beta_std"]) and r2 == pytest.approx(1.0)
    # Two runs more than the parameters that vary are enough for a fit; one more than them is not.
    rows, r2 = screen(x[:3][["a"]], np.array([1.0, 3.0, 2.0]))
    assert rows["a"]["beta_std"] == pytest.approx(0.5) and r2 == pytest.approx(0.25)
    assert math.isnan(screen(x[:2][["a"]], np.array([1.0, 3.0]))[1])


def _indices(outcome="share_out", **by_parameter):
    # One outcome's indices, in the table's order (not the ranking's); NaN where unset.
    keys = ("mu_star", "st", "st_low", "st_high", "s1", "beta_std")
    return pd.DataFrame([dict({k: math.nan for k in keys}, outcome=outcome, parameter=name, trajectories=20,
                              base_samples=64, r_squared=0.75, p=0.0004, **values)
                         for name, values in by_parameter.items()])


RANKED = _indices(ant_speed=dict(mu_star=0.05, st=0.7, st_low=0.6, st_high=0.8, s1=0.35, beta_std=-0.3),
                  sensorial_radius=dict(mu_star=0.5, st=0.2, st_low=0.1, st_high=0.3, s1=0.1, beta_std=0.8),
                  stochastic=dict(mu_star=0.02, st=0.01, st_low=0.0, st_high=0.02, s1=0.0, beta_std=0.05))


@pytest.mark.parametrize("method, noise, said", [
    # mu* of 0.05 is exactly a tenth of the largest: among the large ones, not below.
    ("morris", 0.25, ["By Morris screening (20 trajectories), the share of ants out within the 300 s run depends "
                      "most on sensorial_radius (0.500), ant_speed (0.050) (mu*, the mean absolute change over "
                      "each parameter's whole range); stochastic had mu* below a tenth of the largest.",
                      "25 % of the runs' variance lies between replicates of one point (the noise floor of these "
                      "measures)."]),
    ("saltelli", None, ["Of the variance of the share of ants out within the 300 s run, ant_speed has the largest "
                        "total index (ST = 0.70, 95 % CI 0.60 to 0.80; first-order S1 = 0.35), then "
                        "sensorial_radius (0.20), stochastic (0.01) (Sobol indices, 64 base samples).",
                        "Each point has one run: how much of the variance is between replicates is unknown."]),
    # Ranked by the coefficient's size, whatever its sign.
    ("latin_hypercube", 0.5, ["In a linear model of the share of ants out within the 300 s run on the standardised "
                              "parameters (R\u00b2 = 0.75), sensorial_radius has the largest standardised "
                              "coefficient (+0.80, P < 0.001), then ant_speed (\u22120.30), stochastic (+0.05).",
                              "50 % of the runs' variance lies between replicates of one point (the noise floor of "
                              "these measures)."]),
])
def test_the_sensitivity_answer_names_the_parameters_by_the_designs_own_measure(method, noise, said):
    from types import SimpleNamespace

    from trelvo_experiment.answers import sensitivity_sentences

    runs = pd.DataFrame({"frames": [18000, 18000], "frame_rate_hz": [60, 60]})
    got = sensitivity_sentences(SimpleNamespace(sample={"method": method}), RANKED,
                                {} if noise is None else {"share_out": noise}, runs)
    assert got == {("share_out", "all"): said}


def test_the_sensitivity_answer_gives_seconds_to_a_tenth():
    from types import SimpleNamespace

    from trelvo_experiment.answers import sensitivity_sentences

    table = _indices("rmst_s", ant_speed=dict(mu_star=5.0), pheromone_duration=dict(mu_star=12.34))
    got = sensitivity_sentences(SimpleNamespace(sample={"method": "morris"}), table, {}, pd.DataFrame())
    assert got[("rmst_s", "all")][0].startswith("By Morris screening (20 trajectories), the restricted mean time "
                                                 "in the box of ants depends most on pheromone_duration (12.3), "
                                                 "ant_speed (5.0) (mu*")


BOX = {"width": 400, "height": 300, "in": [200, 150], "out": [300, 220], "frames": 300, "seed": 4, "replicates": 2,
       "commands": [{"frame": 0, "do": "release_regular", "count": "12"}]}


@pytest.mark.parametrize("sample, plot", [
    ({"method": "morris", "size": 3, "parameters": {"sensorial_radius": [10, 150], "stochastic": [False, True]}},
     "share_out_morris.svg"),
    ({"method": "saltelli", "size": 4, "parameters": {"sensorial_radius": [10, 150], "ant_direction": [0, 360]}},
     "share_out_sobol.svg"),
])
def test_a_sampled_experiment_runs_plans_and_reports_its_sensitivity(tmp_path, sample, plot):
    exp = tmp_path / "e.json"
    exp.write_text(json.dumps(dict(BOX, sample=sample)))
    design = parse_experiment(exp.read_text(), str(exp))
    plan = subprocess.run([str(TOOL), "plan", str(exp)], capture_output=True, text=True, timeout=60).stdout.splitlines()
    assert len(plan) == design.points() * 2 and design.points() <= len(design.sample["design_point"])
    done = subprocess.run([str(TOOL), "run", str(exp), "-o", str(tmp_path / "out"), "--no-progress"],
                          capture_output=True, text=True, timeout=600)
    assert done.returncode == 0 and "Warning" not in done.stderr, done.stderr
    assert ("By Morris screening" if sample["method"] == "morris" else "has the largest total index") in done.stdout
    assert "of the runs' variance lies between replicates of one point" in done.stdout
    report = tmp_path / "out" / "report"
    table = pd.read_csv(report / "sensitivity.csv")
    assert set(table["parameter"]) == set(sample["parameters"]) and "share_out_regular" in set(table["outcome"])
    assert (report / plot).is_file() and (report / "share_out_scatter.svg").is_file()
    assert "<h2>Sensitivity</h2>" in (report / "report.html").read_text()
    assert "A sampled design: " in (report / "methods.md").read_text()
    # From Python: the same measures, and no level-by-level comparison.
    from trelvo_experiment import api

    indices, noise, said = api.sensitivity(tmp_path / "out")
    pd.testing.assert_frame_equal(indices.reset_index(drop=True), table, check_dtype=False)
    assert set(noise) == set(table["outcome"]) and ("share_out", "all") in said
    with pytest.raises(ExperimentError, match="not compared level by level"):
        api.comparisons(tmp_path / "out")


@pytest.mark.parametrize("name, method, parameters, design_points", [
    ("morris.json", "morris", 13, 20 * 14), ("sobol.json", "saltelli", 3, 256 * 5)])
def test_the_sampled_examples_read_and_plan_as_the_readme_says(name, method, parameters, design_points):
    from trelvo_experiment.plan import load_experiment

    exp = load_experiment(Path(__file__).resolve().parents[2] / "examples" / name)
    assert exp.sample["method"] == method and len(exp.sample["factors"]) == parameters
    assert len(exp.sample["design_point"]) == design_points and exp.size() == exp.points() * exp.replicates
