"""Sampling designs: the points of an experiment's "sample", beyond the full grid of "vary".

    "sample": {"method": "morris", "size": 10, "levels": 4,
               "parameters": {"sensorial_radius": [10, 150], "stochastic": [false, true]}}

Each parameter (a name or a JSON Pointer, as "vary" takes them) has a range: two whole
numbers (every whole number from the first to the second), two numbers one of which is not
whole (every number between), or a list of levels (any other list: two booleans, two texts,
three or more numbers). A method draws points u in the unit cube, one coordinate a parameter, and each
coordinate becomes a value by one rule for every method:

- a whole-number range [a, b]: a + floor(u (b - a + 1)), b at u = 1, so that every whole
  number has an equal share of [0, 1];
- a range of numbers [a, b]: a + u (b - a);
- n levels: level floor(u n) (the last at u = 1); a switch is false below one half.

The methods and what "size" counts:

- "latin_hypercube": N points (SciPy's `qmc.LatinHypercube`);
- "sobol": N points of a scrambled Sobol sequence (SciPy's `qmc.Sobol`; a power of two
  keeps its balance);
- "morris": N trajectories of k + 1 points over a grid of p "levels" (4 by default), each
  changing one parameter at a time by delta = p / (2 (p - 1)), in a random order and
  direction, from a random start on the grid;
- "saltelli": N base samples (a scrambled Sobol sequence of 2k dimensions: A and B), and
  for each parameter i the points of A with coordinate i taken from B: N (k + 2) points.

All draw from the experiment's seed. Points that come out equal after the values are
taken (a whole number or a switch that two points share) are one run: the analysis maps
every design point to its run's outcome."""

import math
import warnings

import numpy as np

METHODS = ("latin_hypercube", "sobol", "morris", "saltelli")
MAX_POINTS = 1000000


class DesignError(ValueError):
    """A sample that cannot be drawn; the plan names the key."""


class Factor:
    """One sampled place: its key, path and the rule from u to a value."""

    def __init__(self, key, path, span):
        self.key, self.path = key, tuple(path)
        self.kind, self.low, self.high, self.levels = self._kind_of(span)

    @staticmethod
    def _kind_of(span):
        if not isinstance(span, list) or len(span) < 2:
            raise DesignError("must be a range [low, high] or a list of levels")
        numbers = all(isinstance(v, (int, float)) and not isinstance(v, bool) for v in span)
        if len(span) == 2 and numbers:
            low, high = span
            if not all(math.isfinite(v) for v in span) or not low < high:
                raise DesignError("a range must be two finite numbers, the first below the second")
            whole = all(isinstance(v, int) for v in span)
            return ("whole" if whole else "number"), low, high, None
        if len({repr(v) for v in span}) != len(span):
            raise DesignError("lists a level twice")
        return "levels", None, None, list(span)

    def value(self, u):
        u = min(max(float(u), 0.0), 1.0)
        if self.kind == "whole":
            return int(self.low + min(math.floor(u * (self.high - self.low + 1)), self.high - self.low))
        if self.kind == "number":
            return self.low + u * (self.high - self.low)
        return self.levels[min(math.floor(u * len(self.levels)), len(self.levels) - 1)]

    def numeric(self, value):
        """The value as a number for the analysis: a level by its index."""
        if self.kind == "levels":
            return float(next(i for i, v in enumerate(self.levels) if v == value and type(v) is type(value)))
        return float(value)


def _rng_seed(seed):
    return np.random.default_rng(seed)


def _sobol(d, n, seed):
    from scipy.stats import qmc

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # a size that is not a power of two loses some balance
        return qmc.Sobol(d=d, scramble=True, seed=_rng_seed(seed)).random(n)


def unit_design(method, k, size, seed, levels=4):
    """The design in the unit cube: (rows, layout), where layout says how the analysis reads
    the rows ("morris": each trajectory's parameter order and directions; "saltelli": N)."""
    if method not in METHODS:
        raise DesignError(f"method must be one of {', '.join(METHODS)}")
    if not isinstance(size, int) or isinstance(size, bool) or size < 2:
        raise DesignError("size must be a whole number from 2")
    per = {"morris": k + 1, "saltelli": k + 2}.get(method, 1)
    if size * per > MAX_POINTS:
        raise DesignError(f"draws {size * per} points, more than the {MAX_POINTS} a sample may hold")
    if method == "latin_hypercube":
        from scipy.stats import qmc

        return qmc.LatinHypercube(d=k, seed=_rng_seed(seed)).random(size), {"method": method}
    if method == "sobol":
        return _sobol(k, size, seed), {"method": method}
    if method == "saltelli":
        ab = _sobol(2 * k, size, seed)
        a, b = ab[:, :k], ab[:, k:]
        blocks = [a, b]
        for i in range(k):
            mixed = a.copy()
            mixed[:, i] = b[:, i]
            blocks.append(mixed)
        return np.vstack(blocks), {"method": method, "base": size}
    if not isinstance(levels, int) or isinstance(levels, bool) or levels < 2 or levels % 2:
        raise DesignError("levels must be an even whole number from 2")
    rng = _rng_seed(seed)
    delta = levels / (2 * (levels - 1))
    starts = np.arange(levels // 2) / (levels - 1)  # the grid levels from which +delta stays in [0, 1]
    rows, trajectories = [], []
    for _ in range(size):
        order = rng.permutation(k)
        up = rng.integers(0, 2, size=k).astype(bool)
        x = rng.choice(starts, size=k)
        x = np.where(up, x, x + delta)  # a step down starts delta higher
        rows.append(x.copy())
        for i in order:
            x[i] += delta if up[i] else -delta
            rows.append(x.copy())
        trajectories.append({"order": [int(i) for i in order], "up": [bool(u) for u in up]})
    return np.array(rows), {"method": method, "levels": levels, "delta": delta, "trajectories": trajectories}
