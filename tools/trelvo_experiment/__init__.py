"""trelvo-experiment: runs an experiment file's grid of trelvo-run runs and reports on them."""

# NumPy and SciPy add warning filters of their own as they load; loaded here within
# catch_warnings, they leave the caller's filters as they were.
import warnings as _warnings

with _warnings.catch_warnings():
    import importlib as _importlib

    for _name in ("numpy", "pandas", "scipy.stats"):
        _importlib.import_module(_name)
