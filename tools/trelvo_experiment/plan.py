"""Experiment files and their plans: which runs an experiment holds, from what clocks.

An experiment file is a trelvo-run scenario with three more keys:

- "vary": a map from a parameter name (a key of "parameters") or a JSON Pointer into the
  scenario (such as "/commands/0/count") to the list of values it takes;
- "replicates": how many runs each grid point gets;
- "seed": where the replicates' clocks come from.

Optionally "series_every": the runs also write their counts every that many frames.
"""

import itertools
import json

MASK64 = (1 << 64) - 1

# The parameters a scenario's "parameters" holds, with the range the panel keeps each in,
# as `trelvo-run --parameters` prints them (a test keeps the two equal). A value outside
# it would be limited by the panel, so a grid over it could label several identical runs
# differently: such a value is refused instead.
INTEGER_RANGES = {
    "speed": (20, 500),
    "pheromone_duration": (1, 120),
    "pheromone_reinforcement": (1, 480),
    "ant_direction": (0, 360),
    "walk_before_pause": (1, 150),
    "pheromone_spacing": (1, 150),
    "sensorial_radius": (1, 150),
    "searching_radius": (1, 150),
}
BOOLEAN_KEYS = {"display", "follow_pher", "follow_r_pher", "searcher_follows", "drop_follow",
                "stochastic", "onlystopped"}

EXPERIMENT_KEYS = {"vary", "replicates", "seed", "series_every"}


class ExperimentError(Exception):
    """Bad input: the message names the file and the key."""


def replicate_clock(seed, replicate):
    """The starting clock of replicate `replicate` (0, 1, ...) of an experiment seeded `seed`.

    The (replicate + 1)-th output of SplitMix64 started at `seed`, cut to its low 32 bits and
    made odd. Each ant reseeds from clock x serial, so an odd clock gives every ant of a run
    a different seed (an odd factor is invertible modulo 2^32), and unrelated clocks keep
    replicates from sharing draws the way clocks c and 2c do.
    """
    z = (seed + (replicate + 1) * 0x9E3779B97F4A7C15) & MASK64
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK64
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK64
    z ^= z >> 31
    return (z & 0xFFFFFFFF) | 1


def _strict_object(pairs, path):
    seen = {}
    for key, value in pairs:
        if key in seen:
            raise ExperimentError(f'{path}: "{key}" is given twice in one object')
        seen[key] = value
    return seen


def load_experiment(path):
    """Reads an experiment file; raises ExperimentError naming the file and the key."""
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except OSError as e:
        raise ExperimentError(f"{path}: {e.strerror}") from None
    return parse_experiment(text, path)


def parse_experiment(text, path):
    try:
        doc = json.loads(text, object_pairs_hook=lambda pairs: _strict_object(pairs, path))
    except json.JSONDecodeError as e:
        raise ExperimentError(f"{path}: is not valid JSON: {e}") from None
    if not isinstance(doc, dict):
        raise ExperimentError(f"{path}: must hold a JSON object")

    def fail(key, what):
        raise ExperimentError(f'{path}: "{key}": {what}')

    vary = doc.get("vary", {})
    if not isinstance(vary, dict):
        fail("vary", "must map a parameter or a JSON Pointer to a list of values")
    for key, values in vary.items():
        if not isinstance(values, list) or not values:
            fail(f"vary.{key}", "must be a non-empty list of values")
        if len({json.dumps(v, sort_keys=True) for v in values}) != len(values):
            fail(f"vary.{key}", "lists a value twice")
        if key.startswith("/"):
            _pointer_parent(doc, key, lambda what: fail(f"vary.{key}", what))
        elif key in INTEGER_RANGES:
            low, high = INTEGER_RANGES[key]
            for v in values:
                if not isinstance(v, int) or isinstance(v, bool) or not low <= v <= high:
                    fail(f"vary.{key}", f"{json.dumps(v)} is not a whole number from {low} to {high}")
        elif key in BOOLEAN_KEYS:
            for v in values:
                if not isinstance(v, bool):
                    fail(f"vary.{key}", f"{json.dumps(v)} is not true or false")
        else:
            fail(f"vary.{key}", "is neither a parameter nor a JSON Pointer (starting with /)")
    replicates = doc.get("replicates", 1)
    if not isinstance(replicates, int) or isinstance(replicates, bool) or not 1 <= replicates <= 100000:
        fail("replicates", "must be a whole number from 1 to 100000")
    seed = doc.get("seed", 0)
    if not isinstance(seed, int) or isinstance(seed, bool) or not 0 <= seed <= MASK64:
        fail("seed", "must be a whole number from 0 to 2^64 - 1")
    series_every = doc.get("series_every")
    if series_every is not None and (not isinstance(series_every, int) or isinstance(series_every, bool)
                                     or series_every < 1):
        fail("series_every", "must be a whole number of at least 1")
    if "clock" in doc:
        fail("clock", "comes from the seed in an experiment")
    return doc


def _pointer_parent(doc, pointer, fail):
    """The container and the last token a JSON Pointer names in the scenario."""
    tokens = [t.replace("~1", "/").replace("~0", "~") for t in pointer.split("/")[1:]]
    if not tokens or tokens[0] in EXPERIMENT_KEYS:
        fail("does not point into the scenario")
    node = doc
    for token in tokens[:-1]:
        node = _step(node, token, fail)
    last = tokens[-1]
    if isinstance(node, list):
        if not last.isdigit() or int(last) >= len(node):
            fail(f'"{last}" is not an index of that list')
        return node, int(last)
    if not isinstance(node, dict):
        fail("does not point into an object or a list")
    return node, last


def _step(node, token, fail):
    if isinstance(node, list):
        if not token.isdigit() or int(token) >= len(node):
            fail(f'"{token}" is not an index of that list')
        return node[int(token)]
    if isinstance(node, dict) and token in node:
        return node[token]
    fail(f'"{token}" is not in the scenario')
    return None


def plan(doc):
    """Every run of the experiment, grid point by grid point, replicate by replicate.

    Each run is a dict: "run" (its id), "point" (the grid point's index), "replicate",
    "clock" and "vary" (the values of this grid point, in the order "vary" lists its keys).
    Every grid point uses the same clocks, so settings are compared on common random numbers.
    """
    vary = doc.get("vary", {})
    keys = list(vary)
    replicates = doc.get("replicates", 1)
    clocks = [replicate_clock(doc.get("seed", 0), r) for r in range(replicates)]
    runs = []
    for point, values in enumerate(itertools.product(*(vary[k] for k in keys))):
        for r, clock in enumerate(clocks):
            runs.append({"run": f"p{point:03d}-r{r:03d}", "point": point, "replicate": r,
                         "clock": clock, "vary": dict(zip(keys, values))})
    return runs


def scenario_for(doc, run):
    """The trelvo-run scenario of one run: the experiment without its own keys, with the
    run's values and clock in place."""
    scenario = json.loads(json.dumps({k: v for k, v in doc.items() if k not in EXPERIMENT_KEYS}))
    for key, value in run["vary"].items():
        if key.startswith("/"):
            def fail(what, key=key):
                raise ExperimentError(f'"vary.{key}": {what}')
            parent, last = _pointer_parent(scenario, key, fail)
            parent[last] = value
        else:
            scenario.setdefault("parameters", {})[key] = value
    scenario["clock"] = run["clock"]
    return scenario
