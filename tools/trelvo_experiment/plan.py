"""Experiment files and their plans: which runs an experiment holds, from what clocks, and
what each run is made from.

An experiment file is a trelvo-run scenario with three more keys:

- "vary": a map from a parameter name (a key of "parameters") or a JSON Pointer into the
  scenario (such as "/commands/0/count") to the list of values it takes;
- "replicates": how many runs each grid point gets, or a rule: at least "min" and at most
  "max" runs, and "until" each named outcome's 95 % interval is at most that half-width
  (`{"min": 10, "max": 400, "until": {"share_out": 0.02}}`);
- "seed": where the replicates' clocks come from.

Optionally "series_every": the runs also write their counts every that many frames;
"answer": the outcome and kind of ant the report answers about first
(`{"outcome": "share_out", "kind": "regular"}`); "reference": the value of a varied place
the others are compared with (its first value by default).

A fork: "from_state" names a saved world (trelvo-run --save-state) every run starts
from, each replicate with a random stream of its own from there (--reseed); or "warm_up"
is a scenario run once per replicate (on that replicate's clock) and saved, from which
every grid point's run of that replicate goes on, so that grid points differ only after
the fork. A forked run's frames and commands count from the saved moment.

Every run is named by what it is made from: its grid point's id is a hash of the values
at the varied places, so a run keeps its name when values are added to or dropped from a
list, and its scenario's hash (with the preset file's content) says whether a run already
made is the one planned.
"""

import copy
import hashlib
import itertools
import json
import math
import os
import re

from . import outcomes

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

EXPERIMENT_KEYS = {"vary", "sample", "replicates", "seed", "series_every", "answer", "reference", "from_state",
                   "warm_up"}
SAMPLE_KEYS = {"method", "size", "parameters", "levels"}
# What a warm-up may not hold: its clock is the replicate's, and it reads no preset file.
WARM_UP_REFUSED = {"clock", "preset_file", "preset", "vary", "sample", "replicates", "seed", "from_state",
                   "warm_up"}
MAX_STATE_BYTES = 256 << 20  # as trelvo-run reads a saved world
# The unit of each parameter's values, as the column names of `trelvo-run --parameters`
# end (a test keeps the two equal).
UNITS = {"speed": "px/s", "pheromone_duration": "s", "pheromone_reinforcement": "s",
         "ant_direction": "deg", "walk_before_pause": "px", "pheromone_spacing": "px",
         "sensorial_radius": "px", "searching_radius": "px"}
MAX_REPLICATES = 100000
# What each run sets itself: a grid over it would be overwritten, its labels false.
RUN_KEYS = {"clock"}
RELEASES = {"release_regular", "release_searching"}
MAX_RELEASE = 1000000  # trelvo-run's most ants for one release command

# The most runs one experiment may plan. Each run is a process and a folder; a grid past
# this is a typing slip far more often than an experiment anyone can wait for.
MAX_RUNS = 1000000
MAX_FILE_BYTES = 64 << 20  # as trelvo-run reads a scenario
MAX_NESTING = 64
# A run's preset file is copied into its folder under this name.
RUN_PRESET = "preset.ini"

_INDEX = re.compile(r"(?:0|[1-9][0-9]*)\Z")
_DECIMAL = re.compile(r"[1-9][0-9]*\Z")


class ExperimentError(Exception):
    """Bad input: the message names the file and the key."""


def canonical(value):
    """The one text of a JSON value that hashes and compares."""
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False)


def sha256(data):
    return hashlib.sha256(data if isinstance(data, bytes) else data.encode("utf-8")).hexdigest()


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


def _whole(v):
    return isinstance(v, int) and not isinstance(v, bool)


def _kind(v):
    """A value's JSON type; whole and fractional numbers are one."""
    if isinstance(v, bool):
        return "true or false"
    if isinstance(v, (int, float)):
        return "number"
    return {str: "text", list: "list", dict: "object", type(None): "null"}[type(v)]


def _depth(value, limit):
    """Refuses values nested deeper than `limit` without recursing (a hostile file may
    nest a hundred thousand lists)."""
    stack = [(value, 1)]
    while stack:
        v, d = stack.pop()
        if d > limit:
            return False
        if isinstance(v, dict):
            stack.extend((x, d + 1) for x in v.values())
        elif isinstance(v, list):
            stack.extend((x, d + 1) for x in v)
    return True


def parse_json(text, path, what="is not valid JSON"):
    """JSON as trelvo-run reads it: a key once per object, no NaN or Infinity, and no
    structure nested past what any scenario needs."""

    def strict_object(pairs):
        seen = {}
        for key, value in pairs:
            if key in seen:
                raise ExperimentError(f'{path}: "{key}" is given twice in one object')
            seen[key] = value
        return seen

    def no_constant(name):
        raise ExperimentError(f"{path}: {what}: {name} is not a number of JSON")

    too_deep = ExperimentError(f"{path}: {what}: nested more than {MAX_NESTING} levels deep")
    try:
        doc = json.loads(text, object_pairs_hook=strict_object, parse_constant=no_constant)
    except json.JSONDecodeError as e:
        raise ExperimentError(f"{path}: {what}: {e}") from None
    except ValueError:  # a number of thousands of digits
        raise ExperimentError(f"{path}: {what}: a number has more digits than any value takes") from None
    except RecursionError:
        raise too_deep from None
    if not _depth(doc, MAX_NESTING):
        raise too_deep
    return doc


def read_text(path, limit=MAX_FILE_BYTES):
    """A file's text as UTF-8, refusing a folder, a device, a huge file or bytes that are
    not text."""
    try:
        if not os.path.isfile(path):
            raise ExperimentError(f"{path}: " + ("is not a regular file" if os.path.exists(path)
                                                 else "no such file"))
        with open(path, "rb") as f:
            data = f.read(limit + 1)
    except OSError as e:
        raise ExperimentError(f"{path}: {e.strerror}") from None
    if len(data) > limit:
        raise ExperimentError(f"{path}: is larger than {limit >> 20} MiB")
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as e:
        raise ExperimentError(f"{path}: is not UTF-8 text (byte {e.start} is 0x{data[e.start]:02x})") from None


def parse_pointer(pointer):
    """The tokens of a JSON Pointer, or None where one is not well formed (a "~" that is
    not "~0" or "~1")."""
    tokens = []
    for raw in pointer.split("/")[1:]:
        if re.search(r"~(?![01])", raw):
            return None
        tokens.append(raw.replace("~1", "/").replace("~0", "~"))
    return tokens


def pointer_text(tokens):
    return "".join("/" + str(t).replace("~", "~0").replace("/", "~1") for t in tokens)


class Place:
    """One varied place: its key as the experiment writes it, the canonical path into the
    scenario and the values it takes."""

    def __init__(self, key, path, values):
        self.key = key
        self.path = tuple(path)
        self.pointer = pointer_text(self.path)
        self.values = values


def _set(node, path, value):
    for token in path[:-1]:
        # Only a parameter named without a pointer may find its object missing.
        node = node.setdefault(token, {}) if isinstance(node, dict) else node[token]
    node[path[-1]] = value


class Experiment:
    """A read and checked experiment file: its plan and the scenario of every run.

    `presets` maps a preset file, as the experiment names it, to its content's SHA-256; it
    is filled from the files next to the experiment when the experiment is read from its
    own place, or given when a folder's copy is read (its files may have moved since).
    """

    def __init__(self, doc, path, base_dir, presets=None):
        self.doc = doc
        self.path = str(path)
        self.base_dir = base_dir
        self.places = []
        self.replicates = 1
        self.seed = 0
        self.series_every = None
        self.sample = None  # a sampling design's points, when the experiment gives "sample"
        self._given_presets = presets
        self._presets = {}
        self._check()

    # --- reading and checking ---------------------------------------------------------

    def _fail(self, key, what):
        raise ExperimentError(f'{self.path}: "{key}": {what}')

    def _check(self):
        doc = self.doc
        if not isinstance(doc, dict):
            raise ExperimentError(f"{self.path}: must hold a JSON object")
        for key in RUN_KEYS:
            if key in doc:
                self._fail(key, "comes from the seed in an experiment")
        self._check_replicates(doc.get("replicates", 1))
        seed = doc.get("seed", 0)
        if not _whole(seed) or not 0 <= seed <= MASK64:
            self._fail("seed", "must be a whole number from 0 to 2^64 - 1")
        self.seed = seed
        series_every = doc.get("series_every")
        if series_every is not None and (not _whole(series_every) or not 1 <= series_every <= 10**9):
            self._fail("series_every", "must be a whole number from 1 to 1000000000")
        self.series_every = series_every
        vary = doc.get("vary", {})
        if not isinstance(vary, dict):
            self._fail("vary", "must map a parameter or a JSON Pointer to a list of values")
        self.template = {k: v for k, v in doc.items() if k not in EXPERIMENT_KEYS}
        for key, values in vary.items():
            self.places.append(self._place(key, values))
        if "sample" in doc:
            if vary:
                self._fail("sample", 'is a design of its own: give "vary" or "sample", not both')
            if "reference" in doc:
                self._fail("reference", "compares grid values; a sample has none to compare with")
            self._check_sample(doc["sample"])
        self._check_fork(doc)
        self._check_answer(doc.get("answer", {}))
        self._check_reference(doc.get("reference", {}))
        for a, b in itertools.combinations(self.places, 2):
            short, long_ = sorted((a, b), key=lambda p: len(p.path))
            if long_.path[:len(short.path)] == short.path:
                what = "names the same place as" if a.path == b.path else "overlaps"
                self._fail(f"vary.{b.key}", f'{what} "{a.key}"')
        total = self.size()
        if total > MAX_RUNS:
            raise ExperimentError(f"{self.path}: plans {total} runs, more than the {MAX_RUNS} "
                                  "an experiment may hold")
        for place in self.places if self.sample is None else ():  # a sample's were checked at its ends
            self._check_values(place)
        if "preset_file" in self.template and not any(p.path == ("preset_file",) for p in self.places):
            self._preset(self.template["preset_file"], "preset_file")

    def _check_fork(self, doc):
        self.from_state = self.from_state_sha = self.warm_up = None
        if "from_state" in doc and "warm_up" in doc:
            self._fail("warm_up", 'cannot go with "from_state": a run starts from one or the other')
        if "from_state" in doc:
            written = doc["from_state"]
            if not isinstance(written, str) or not written:
                self._fail("from_state", "must be the name of a saved world")
            full = os.path.join(self.base_dir, written)
            try:
                with open(full, "rb") as f:
                    head = f.read(200)
                    f.seek(0, os.SEEK_END)
                    size = f.tell()
            except OSError as e:
                self._fail("from_state", f"{full}: {e.strerror}")
            if size > MAX_STATE_BYTES:
                self._fail("from_state", f"{full}: is larger than {MAX_STATE_BYTES >> 20} MiB")
            if b'"format": "trelvo-world"' not in head:
                self._fail("from_state", f"{full}: is not a saved world (trelvo-run --save-state)")
            self.from_state = os.path.abspath(full)
            with open(full, "rb") as f:
                self.from_state_sha = sha256(f.read())
        if "warm_up" in doc:
            warm = doc["warm_up"]
            if not isinstance(warm, dict):
                self._fail("warm_up", "must be a scenario (an object)")
            for key in sorted(WARM_UP_REFUSED & set(warm)):
                self._fail(f"warm_up.{key}", "cannot be part of a warm-up: its clock is each replicate's, and it reads no preset file")
            self.warm_up = warm

    def fork_of(self, run):
        """Where a run starts, for its identity and its folder's fork.json: None for an empty
        box; a saved world by content and the random stream it goes on with; or the warm-up
        of its replicate by identity."""
        if self.from_state is not None:
            return {"from_state_sha256": self.from_state_sha, "reseed": run["replicate"] + 1}
        if self.warm_up is not None:
            return {"warm_up": self.warm_up_at(run["replicate"])["identity"]}
        return None

    def warm_up_at(self, replicate):
        """Replicate `replicate`'s warm-up: its name, scenario (on the replicate's clock)
        and identity."""
        scenario = dict(copy.deepcopy(self.warm_up), clock=replicate_clock(self.seed, replicate))
        return {"name": f"warmup-r{replicate:03d}", "replicate": replicate, "scenario": scenario,
                "identity": run_identity(scenario, None)}

    def _check_replicates(self, replicates):
        self.rule = None
        if isinstance(replicates, dict):
            extra = set(replicates) - {"min", "max", "until"}
            if extra:
                self._fail(f"replicates.{sorted(extra)[0]}", 'is not a key of a rule ("min", "max", "until")')
            low, high, until = replicates.get("min"), replicates.get("max"), replicates.get("until")
            for key, v in (("min", low), ("max", high)):
                if not _whole(v) or not 2 <= v <= MAX_REPLICATES:
                    self._fail(f"replicates.{key}", f"must be a whole number from 2 to {MAX_REPLICATES}")
            if high < low:
                self._fail("replicates.max", "must be at least min")
            if not isinstance(until, dict) or not until:
                self._fail("replicates.until", "must map an outcome to the half-width its interval "
                           'needs, such as {"share_out": 0.02}')
            targets = {}
            for name, width in until.items():
                if name not in self.outcome_columns():
                    self._fail(f"replicates.until.{name}", "is not an outcome: one of "
                               + ", ".join(self.outcome_columns()))
                if isinstance(width, bool) or not isinstance(width, (int, float)) \
                        or not 0 < width < math.inf:
                    self._fail(f"replicates.until.{name}", "must be a half-width above 0")
                targets[name] = float(width)
            self.rule = {"min": low, "max": high, "until": targets}
            self.replicates = high
            return
        if not _whole(replicates) or not 1 <= replicates <= MAX_REPLICATES:
            self._fail("replicates", f"must be a whole number from 1 to {MAX_REPLICATES}, or a rule "
                       '({"min": 10, "max": 400, "until": {"share_out": 0.02}})')
        self.replicates = replicates

    @staticmethod
    def outcome_columns():
        """The outcome columns a rule may name."""
        return outcomes.columns()

    def _check_answer(self, answer):
        if not isinstance(answer, dict) or set(answer) - {"outcome", "kind"}:
            self._fail("answer", 'must be an object with "outcome" and "kind"')
        self.answer_outcome = answer.get("outcome", "share_out")
        self.answer_kind = answer.get("kind", "all")
        if self.answer_outcome not in outcomes.OUTCOMES:
            self._fail("answer.outcome", "must be one of " + ", ".join(outcomes.OUTCOMES))
        if self.answer_kind not in outcomes.KINDS:
            self._fail("answer.kind", "must be one of " + ", ".join(outcomes.KINDS))

    def _check_reference(self, reference):
        if not isinstance(reference, dict):
            self._fail("reference", "must map a varied place to the value the others are compared with")
        self.references = {}
        for place in self.places:
            self.references[place.key] = place.values[0]
        for key, value in reference.items():
            place = next((p for p in self.places if p.key == key), None)
            if place is None:
                self._fail(f"reference.{key}", "is not a varied place of this experiment")
            if canonical(value) not in {canonical(v) for v in place.values}:
                self._fail(f"reference.{key}", f"is not one of its values: {_show(value)}")
            self.references[key] = value

    def unit(self, place):
        """The unit of a place's values, or "" (a pointer's values have none known)."""
        return UNITS.get(place.path[1], "") if len(place.path) == 2 and place.path[0] == "parameters" else ""

    def _check_sample(self, sample):
        """A sampling design: its parameters' ranges checked as grid values are (at both
        ends, and every level), then its points drawn and made values."""
        from .designs import DesignError, Factor, unit_design

        if not isinstance(sample, dict):
            self._fail("sample", 'must be an object with "method", "size" and "parameters"')
        for key in sample:
            if key not in SAMPLE_KEYS:
                self._fail(f"sample.{key}", "is not a key of a sample (method, size, parameters, levels)")
        params = sample.get("parameters")
        if not isinstance(params, dict) or not params:
            self._fail("sample.parameters", "must map each sampled parameter to its range or levels")
        factors = []
        for key, span in params.items():
            label = f"sample.parameters.{key}"
            place = self._place(key, span, label)
            try:
                factors.append(Factor(key, place.path, span))
            except DesignError as e:
                self._fail(label, str(e))
            self._check_values(place, label)
            self.places.append(place)
        if "levels" in sample and sample.get("method") != "morris":
            self._fail("sample.levels", "is the grid of a Morris design; other methods take none")
        try:
            rows, layout = unit_design(sample.get("method"), len(factors), sample.get("size"), self.seed,
                                       sample.get("levels", 4))
        except DesignError as e:
            key, _, rest = str(e).partition(" ")
            self._fail(f"sample.{key}", rest) if key in SAMPLE_KEYS else self._fail("sample.size", str(e))
        points, index, design_point = [], {}, []
        for row in rows:
            values = [f.value(u) for f, u in zip(factors, row)]
            key = canonical(values)
            if key not in index:
                index[key] = len(points)
                points.append(values)
            design_point.append(index[key])
        self.sample = {"method": sample["method"], "factors": factors, "unit": rows, "layout": layout,
                       "points": points, "design_point": design_point}
        for i, place in enumerate(self.places):  # the values the runs take
            seen = {}
            for values in points:
                seen.setdefault(canonical(values[i]), values[i])
            place.values = list(seen.values())

    def _place(self, key, values, label=None):
        label = label or f"vary.{key}"
        if not isinstance(values, list) or not values:
            self._fail(label, "must be a non-empty list of values")
        if len({canonical(v) for v in values}) != len(values):
            self._fail(label, "lists a value twice")
        kinds = {_kind(v) for v in values}
        if len(kinds) > 1:
            self._fail(label, f"mixes values of several types ({', '.join(sorted(kinds))}); "
                       "give them all as one")
        if key.startswith("/"):
            path = self._resolve(key, label)
        elif key in INTEGER_RANGES or key in BOOLEAN_KEYS:
            params = self.template.get("parameters", {})
            if not isinstance(params, dict):
                self._fail("parameters", "must be an object")
            path = ("parameters", key)
        else:
            self._fail(label, "is neither a parameter nor a JSON Pointer (starting with /)")
        return Place(key, path, values)

    def _resolve(self, pointer, label):
        """The canonical path of a pointer, which must name a key or an index that the
        scenario has, in the one spelling that names it."""
        tokens = parse_pointer(pointer)
        if tokens is None:
            self._fail(label, 'is not a JSON Pointer: "~" must be followed by 0 or 1')
        if not tokens or tokens[0] in EXPERIMENT_KEYS:
            self._fail(label, "does not point into the scenario")
        if tokens[0] in RUN_KEYS:
            self._fail(label, "is set by each replicate; it cannot be varied")
        node, path = self.template, []
        for token in tokens:
            if isinstance(node, list):
                if not _INDEX.match(token):
                    self._fail(label, f'"{token}" is not an index of that list (0, 1, 2, ...)')
                if int(token) >= len(node):
                    self._fail(label, f'"{token}" is not an index of that list: it has {len(node)}')
                node = node[int(token)]
                path.append(int(token))
            elif isinstance(node, dict):
                if token not in node:
                    hint = (f' (to vary a parameter the scenario does not set, name it: "{token}")'
                            if path == ["parameters"] and token in INTEGER_RANGES.keys() | BOOLEAN_KEYS
                            else "")
                    self._fail(label, f'"{token}" is not in the scenario{hint}')
                node = node[token]
                path.append(token)
            else:
                self._fail(label, f'"{token}" points inside a value that is neither an object nor a list')
        return tuple(path)

    def _check_values(self, place, label=None):
        """What trelvo-run would limit or read alike is refused here, so that two values of a
        list are always two different runs."""
        label = label or f"vary.{place.key}"
        path = place.path
        for v in place.values:
            if path[0] == "parameters":
                if len(path) == 1:
                    if not isinstance(v, dict):
                        self._fail(label, f"{_show(v)} is not an object of parameters")
                    for name, x in v.items():
                        self._check_parameter(label, name, x)
                elif len(path) == 2:
                    self._check_parameter(label, path[1], v)
                else:
                    self._fail(label, "points inside a parameter")
            elif path[0] == "commands" and len(path) >= 2:
                scenario = copy.deepcopy(self.template)
                _set(scenario, path, v)
                command = scenario["commands"][path[1]]
                covered = path[2:3]  # the command's key the place reaches, if not the whole
                if isinstance(command, dict):
                    self._check_command(label, command, covered)
            elif path == ("commands",):
                if not isinstance(v, list):
                    self._fail(label, f"{_show(v)} is not a list of commands")
                for command in v:
                    if isinstance(command, dict):
                        self._check_command(label, command, ())
            elif path == ("preset_file",):
                self._preset(v, label)

    def _check_parameter(self, label, name, v):
        if name in INTEGER_RANGES:
            low, high = INTEGER_RANGES[name]
            if not _whole(v) or not low <= v <= high:
                self._fail(label, f"{_show(v)} is not a whole number from {low} to {high}"
                           + ("" if label.endswith(name) else f" ({name})"))
        elif name in BOOLEAN_KEYS:
            if not isinstance(v, bool):
                self._fail(label, f"{_show(v)} is not true or false")
        else:
            self._fail(label, f'"{name}" is not a parameter')

    def _check_command(self, label, command, covered):
        do = command.get("do")
        if do in RELEASES and "count" in command and (not covered or covered == ("count",)):
            count = command["count"]
            ok = (_whole(count) and 1 <= count <= MAX_RELEASE) or (
                isinstance(count, str) and _DECIMAL.match(count) and int(count) <= MAX_RELEASE)
            if not ok:
                # The window reads other texts too (one ant on IN for "x", one for "0", the
                # same ants for "05" as for "5"): as a grid's values they would be runs
                # alike under different labels.
                self._fail(label, f"{_show(count)} is not a number of ants from 1 to {MAX_RELEASE} "
                           'in plain digits (5 or "5")')
        if do == "speed" and "value" in command and (not covered or covered == ("value",)):
            low, high = INTEGER_RANGES["speed"]
            if not _whole(command["value"]) or not low <= command["value"] <= high:
                self._fail(label, f"{_show(command['value'])} is not a whole number from {low} to {high}")

    def _preset(self, written, key):
        """The SHA-256 of a preset file, read relative to the experiment file."""
        if not isinstance(written, str) or not written:
            self._fail(key, "must be the name of a preset file")
        if written in self._presets:
            return self._presets[written][0]
        if self._given_presets is not None:
            if written not in self._given_presets:
                self._fail(key, f"{written} is not among the preset files the folder recorded")
            self._presets[written] = (self._given_presets[written], None)
            return self._given_presets[written]
        full = self.preset_path(written)
        try:
            with open(full, "rb") as f:
                data = f.read(MAX_FILE_BYTES + 1)
        except OSError as e:
            self._fail(key, f"{full}: {e.strerror}")
        if len(data) > MAX_FILE_BYTES:
            self._fail(key, f"{full}: is larger than {MAX_FILE_BYTES >> 20} MiB")
        self._presets[written] = (sha256(data), data)
        return self._presets[written][0]

    def preset_path(self, written):
        return written if os.path.isabs(written) else os.path.normpath(os.path.join(self.base_dir, written))

    def preset_bytes(self, written):
        self._preset(written, "preset_file")
        return self._presets[written][1]

    def preset_hashes(self):
        """Every preset file the plan uses, as the experiment names it, with its SHA-256."""
        for place in self.places:
            if place.path == ("preset_file",):
                for v in place.values:
                    self._preset(v, f"vary.{place.key}")
        return {k: v[0] for k, v in sorted(self._presets.items())}

    # --- the plan ---------------------------------------------------------------------

    def size(self):
        return self.points() * self.replicates

    def points(self):
        """The number of grid points (of a sample: its distinct points)."""
        if self.sample is not None:
            return len(self.sample["points"])
        return math.prod(len(p.values) for p in self.places)

    def point_values(self, point):
        """The values of grid point `point`, the last place varying fastest."""
        if self.sample is not None:
            return list(self.sample["points"][point])
        values = []
        for place in reversed(self.places):
            point, i = divmod(point, len(place.values))
            values.append(place.values[i])
        return list(reversed(values))

    def point_id(self, values):
        """A grid point's name: a hash of its values at their canonical places, so that it
        does not change when the lists around it do."""
        key = {p.pointer: v for p, v in zip(self.places, values)}
        return "p" + sha256(canonical(key))[:16]

    def run_at(self, point, replicate):
        values = self.point_values(point)
        run = {"run": f"{self.point_id(values)}-r{replicate:03d}", "point": point, "replicate": replicate,
               "clock": replicate_clock(self.seed, replicate),
               "vary": {p.key: v for p, v in zip(self.places, values)}}
        run["scenario"] = self.run_hash(run)
        return run

    def run_named(self, run_id):
        """The planned run of that name, or None."""
        if getattr(self, "_by_point", None) is None:
            self._by_point = {self.point_id(self.point_values(p)): p for p in range(self.points())}
        point_id, _, rep = run_id.rpartition("-r")
        point = self._by_point.get(point_id)
        if point is None or not rep.isascii() or not rep.isdigit() or rep != f"{int(rep):03d}" \
                or int(rep) >= self.replicates:
            return None
        return self.run_at(point, int(rep))

    def runs(self):
        """Every run of the experiment, grid point by grid point, replicate by replicate,
        made one at a time (a plan may be long). Every grid point uses the same clocks; the
        runs of two points are still compared as independent samples (their results were
        not found to be correlated)."""
        for point in range(self.points()):
            for r in range(self.replicates):
                yield self.run_at(point, r)

    def run_for_line(self, text):
        """The planned run a plan line names, or None."""
        try:
            line = parse_json(text, "the plan line")
        except ExperimentError:
            return None
        if not isinstance(line, dict):
            return None
        point, replicate = line.get("point"), line.get("replicate")
        if not _whole(point) or not _whole(replicate) or not 0 <= point < self.points() \
                or not 0 <= replicate < self.replicates:
            return None
        run = self.run_at(point, replicate)
        return run if canonical(run) == canonical(line) else None

    # --- scenarios --------------------------------------------------------------------

    def _scenario(self, run, values, portable):
        scenario = copy.deepcopy(self.template)
        for place, value in zip(self.places, values):
            _set(scenario, place.path, copy.deepcopy(value))
        if "preset_file" in scenario:
            written = scenario["preset_file"]
            scenario["preset_file"] = RUN_PRESET if portable else self.preset_path(written)
        if run is not None:
            scenario["clock"] = run["clock"]
        return scenario

    def scenario(self, run):
        """The scenario a run's folder holds: its values and clock in place, its preset file
        copied beside it."""
        return self._scenario(run, [run["vary"][p.key] for p in self.places], True)

    def scenario_here(self, run):
        """The same scenario, to run from anywhere: the preset file by its full name."""
        return self._scenario(run, [run["vary"][p.key] for p in self.places], False)

    def run_preset(self, run):
        """The written name of the preset file a run uses, or None."""
        written = self.template.get("preset_file")
        for place in self.places:
            if place.path == ("preset_file",):
                written = run["vary"][place.key]
        return written

    def run_preset_sha(self, run):
        """The SHA-256 of the preset file a run reads, or None."""
        written = self.run_preset(run)
        return self._preset(written, "preset_file") if written is not None else None

    def run_hash(self, run):
        """What a run is made from: its scenario, its preset file's content and where it
        starts."""
        return run_identity(self.scenario(run), self.run_preset_sha(run), self.fork_of(run))

    def base(self):
        """What every run shares: the scenario with its varied places left open, the seed,
        the series and the preset file's content. Two experiments of one base differ only
        in which values and replicates they plan, so their runs can share a folder."""
        holes = self._scenario(None, ["<varied>"] * len(self.places), True)
        written = self.template.get("preset_file")
        varied_preset = any(p.path == ("preset_file",) for p in self.places)
        base = {"scenario": holes, "varied": sorted(p.pointer for p in self.places),
                "seed": self.seed, "series_every": self.series_every,
                "preset_sha256": None if written is None or varied_preset else self._preset(written, "preset_file")}
        if self.from_state is not None:
            base["from_state_sha256"] = self.from_state_sha
        if self.warm_up is not None:
            base["warm_up"] = self.warm_up
        return base


def run_identity(scenario, preset_sha, fork=None):
    made = {"scenario": scenario, "preset_sha256": preset_sha}
    if fork is not None:  # runs from an empty box keep the names they always had
        made["fork"] = fork
    return sha256(canonical(made))


def _show(v):
    text = json.dumps(v, ensure_ascii=False)
    return text if len(text) <= 60 else text[:57] + "..."


def load_experiment(path, presets=None, base_dir=None):
    """Reads and checks an experiment file; raises ExperimentError naming the file and
    the key. A relative preset file is read relative to the experiment file."""
    text = read_text(path)
    doc = parse_json(text, path)
    here = base_dir if base_dir is not None else os.path.dirname(os.path.abspath(path))
    exp = Experiment(doc, path, here, presets)
    exp.text = text
    return exp


def parse_experiment(text, path, base_dir="."):
    exp = Experiment(parse_json(text, path), path, base_dir)
    exp.text = text
    return exp


def describe_changes(old, new, limit=4):
    """What differs between two bases, as lines a person reads: `"frames": 300 -> 3000`."""
    names = {"seed": "seed", "series_every": "series_every", "varied": "the varied places",
             "preset_sha256": "the preset file's content", "from_state_sha256": "the saved world's content",
             "warm_up": "the warm-up"}
    changes = []
    for key in ("varied", "seed", "series_every", "preset_sha256", "from_state_sha256", "warm_up"):
        if old.get(key) != new.get(key):
            if key in ("preset_sha256", "from_state_sha256", "warm_up"):
                changes.append(names[key])
            else:
                changes.append(f"{names[key]}: {_show(old.get(key))} -> {_show(new.get(key))}")
    flat_old, flat_new = _flatten(old.get("scenario", {})), _flatten(new.get("scenario", {}))
    for pointer in sorted(flat_old.keys() | flat_new.keys()):
        a, b = flat_old.get(pointer, "(none)"), flat_new.get(pointer, "(none)")
        if a != b and "<varied>" not in (a, b):  # the varied places are named above
            changes.append(f'"{pointer.lstrip("/")}": {_show(a) if a != "(none)" else a} -> '
                           f'{_show(b) if b != "(none)" else b}')
    if len(changes) > limit:
        changes = changes[:limit] + [f"and {len(changes) - limit} more"]
    return changes


def _flatten(value, prefix=""):
    out = {}
    stack = [(value, prefix)]
    while stack:
        v, p = stack.pop()
        if isinstance(v, dict) and v:
            stack.extend((x, p + "/" + str(k).replace("~", "~0").replace("/", "~1")) for k, x in v.items())
        elif isinstance(v, list) and v:
            stack.extend((x, f"{p}/{i}") for i, x in enumerate(v))
        else:
            out[p or "/"] = v
    return out
