"""The outcomes a run has, and the kinds of ant they are about: named here once, for the
plan (which checks what an experiment names) and the statistics (which compute them)."""

import math

# The kinds of ant an outcome may be about, as the ants table names them.
KINDS = {"all": "ants", "regular": "regular ants", "searching": "searching ants"}

# Each outcome a run has for each kind, with what it means ({ants} names the kind).
OUTCOMES = {
    "share_out": "share of {ants} out through OUT by the run's end",
    "rmst_s": "restricted mean time in the box (s) of {ants} up to the run's end: the area "
              "under the run's Kaplan-Meier curve, defined even when the median is not reached",
    "km_median_s": "Kaplan-Meier median time in the box (s) of {ants}: the first time the "
                   "estimated share inside is at or below one half",
    "mean_s_of_out": "mean time in the box (s) of the {ants} that left through OUT, those only",
}
# The values an outcome can take: an interval is kept within them.
RANGES = {"share_out": (0.0, 1.0)}


def column(outcome, kind="all"):
    """The column of an outcome for a kind of ant: `share_out`, `share_out_regular`, ..."""
    return outcome if kind == "all" else f"{outcome}_{kind}"


def outcome_range(outcome):
    return RANGES.get(outcome, (0.0, math.inf))


def columns():
    """Every outcome column: each outcome for all ants, then for each kind."""
    return [column(o, k) for k in KINDS for o in OUTCOMES]
