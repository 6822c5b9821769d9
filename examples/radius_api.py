"""Does a larger sensorial radius let more regular ants out? The radius question, answered
through the Python API alone, cell by cell as in a notebook.

    PYTHONPATH=tools python3 examples/radius_api.py [OUTPUT_DIR]

With TRELVO_EXAMPLE_FRAMES set, every run is that many frames long and the replicates are
fewer (a quick try; the tests run it so).
"""

# %% The experiment, read and planned
import json
import os
import sys
import tempfile
from pathlib import Path

from trelvo_experiment import api

here = Path(__file__).resolve().parent
experiment = here / "radius.json"
quick = os.environ.get("TRELVO_EXAMPLE_FRAMES")
if quick:
    doc = json.loads(experiment.read_text())
    doc.update(frames=int(quick), replicates=3)
    experiment = Path(tempfile.mkdtemp(prefix="trelvo-example-")) / "radius.json"
    experiment.write_text(json.dumps(doc))
exp = api.load(experiment)
print(api.plan(exp).groupby("vary:sensorial_radius").size())

# %% The runs, into a folder (the runs already there are kept)
out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path("radius-out")
page, answer = api.run(exp, out)
print("\n".join(answer))

# %% The share of regular ants out, per radius, with its interval
summary, per_run = api.summaries(out)
columns = ["sensorial_radius", "runs", "share_out_regular_mean", "share_out_regular_ci95_low",
           "share_out_regular_ci95_high"]
print(summary[columns].to_string(index=False))

# %% Each radius against the reference, and the test
found, tests, _ = api.comparisons(out)
print(tests[tests["outcome"] == "share_out_regular"].to_string(index=False))

# %% The Kaplan-Meier curves, as a Matplotlib figure (shown inline in a notebook)
figure = api.figures(out)["km_curves"]
figure.savefig(out / "km_curves_from_the_api.png")
print(page)
