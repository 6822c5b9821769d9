"""A bundle of an experiment for a paper and an archive: one .tar.gz that holds what the
results are, what made them and how to make any run again and check it bit for bit.

    NAME/README.md                what is here and how to rerun a run
    NAME/model.md, methods.md     the model description and the experiment's methods
    NAME/provenance.json          versions, builds, commits, hashes, machines, commands, dates
    NAME/experiment.json          the experiment file, as last run
    NAME/trelvo-experiment.json   the folder's record
    NAME/plan.jsonl               every run the experiment plans, one plan line each
    NAME/tables/*.csv.gz          the runs, ants and series tables of every finished run
    NAME/report/                  the report
    NAME/runs/ID/                 each run's inputs (scenario.json, preset.ini, fork.json),
                                  done.json, arguments (trelvo-run's, one a line) and
                                  SHA256SUMS of the tables it wrote
    NAME/states/, NAME/warm-ups/  the saved worlds forked runs start from
    NAME/rerun.sh                 reruns one run and checks its tables

The archive is written beside its target and put in place whole: a bundle that cannot be
finished (a full disk) leaves no file, and an old bundle of that name as it was."""

import gzip
import hashlib
import io
import json
import os
import shlex
import sys
import tarfile
import time
from pathlib import Path

from . import documents
from .folder import FolderError, temp_name
from .version import version

INPUTS = ("scenario.json", "preset.ini", "fork.json", "done.json")
TABLES = ("records.txt", "ants.csv", "run.csv", "series.csv")

RERUN = """#!/bin/sh
# Reruns one run of this archive with trelvo-run and checks that every table it writes is
# the archived one, bit for bit: sh rerun.sh RUN_ID  (TRELVO_RUN names another trelvo-run)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
[ $# -eq 1 ] || { echo "usage: sh rerun.sh RUN_ID (the names are in runs/)" >&2; exit 2; }
run=$1
case $run in */* | .* | "") echo "rerun.sh: $run: not a run's name" >&2; exit 2 ;; esac
[ -f "$here/runs/$run/arguments" ] || { echo "rerun.sh: $run: no such run in $here/runs" >&2; exit 2; }
runner=${TRELVO_RUN:-trelvo-run}
# Beside the archived run, so that the names its arguments give (a saved world) hold.
work=$(mktemp -d "$here/runs/.rerun-$run.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
for f in scenario.json preset.ini fork.json SHA256SUMS; do
  [ ! -f "$here/runs/$run/$f" ] || cp "$here/runs/$run/$f" "$work/"
done
set --
while IFS= read -r arg; do set -- "$@" "$arg"; done < "$here/runs/$run/arguments"
(cd "$work" && "$runner" "$@" 2> stderr.txt) || { cat "$work/stderr.txt" >&2; exit 1; }
if (cd "$work" && sha256sum --quiet -c SHA256SUMS); then
  echo "$run: the same, bit for bit"
else
  echo "$run: differs from the archive (above: which tables)" >&2
  exit 1
fi
"""


def _sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


class _Archive:
    """A .tar.gz written in order, every member with the same owner and time, so that the
    same inputs give the same bytes."""

    def __init__(self, fileobj, top, mtime):
        self.gz = gzip.GzipFile(fileobj=fileobj, mode="wb", mtime=mtime)
        self.tar = tarfile.open(fileobj=self.gz, mode="w", format=tarfile.PAX_FORMAT)
        self.top, self.mtime = top, mtime

    def _info(self, name, size, mode=0o644):
        info = tarfile.TarInfo(f"{self.top}/{name}")
        info.size, info.mode, info.mtime = size, mode, self.mtime
        info.uname = info.gname = "trelvo"
        return info

    def add_bytes(self, name, data, mode=0o644):
        self.tar.addfile(self._info(name, len(data), mode), io.BytesIO(data))

    def add_text(self, name, text, mode=0o644):
        self.add_bytes(name, text.encode("utf-8"), mode)

    def add_file(self, name, path):
        with open(path, "rb") as f:
            self.tar.addfile(self._info(name, os.fstat(f.fileno()).st_size), f)

    def add_tree(self, name, path):
        for entry in sorted(Path(path).rglob("*")):
            if entry.is_file() and not entry.is_symlink() and ".tmp-" not in entry.name:
                self.add_file(f"{name}/{entry.relative_to(path)}", entry)

    def close(self):
        self.tar.close()
        self.gz.close()


def _csv_gz(frame):
    data = frame.to_csv(index=False).encode("utf-8")
    return gzip.compress(data, mtime=0)


def _made(stored):
    """Who made the runs, from each run's record: one entry per command line and host."""
    groups = {}
    for run_id, done in sorted(stored.items()):
        made = done.get("made") if isinstance(done, dict) else None
        if not isinstance(made, dict):
            key = ("not recorded (made by a trelvo-experiment before 1.0's records)", "", "", "")
        else:
            key = (str(made.get("command")), str(made.get("host")), str(made.get("tool")), str(made.get("runner")))
        g = groups.setdefault(key, {"command": key[0], "host": key[1], "tool": key[2], "runner": key[3],
                                    "runs": 0, "first": None, "last": None})
        g["runs"] += 1
        date = made.get("date") if isinstance(made, dict) else None
        if date:
            g["first"] = min(g["first"] or date, date)
            g["last"] = max(g["last"] or date, date)
    return list(groups.values())


def _readme(name, exp, runs, example):
    return f"""# {name}: a Trelvo experiment

Made by `trelvo-experiment bundle` {version()}. What is here:

- `methods.md`: the experiment's design, replicates, clocks, outcomes, intervals and tests,
  and the software versions; `model.md`: the model, in the ODD structure, with the
  parameter table of the trelvo-run that made the runs.
- `report/report.html`: the report (answer, tables, plots); `report/*.csv` its tables.
- `tables/runs.csv.gz`, `tables/ants.csv.gz` and, when the runs wrote them,
  `tables/series.csv.gz`: every finished run, every ant of it and the counts over time
  (one row each; CSV, gzip).
- `experiment.json`: the experiment file; `plan.jsonl`: every run it plans.
- `runs/ID/`: each of the {len(runs)} runs: `scenario.json` (with its clock),
  `preset.ini` and `fork.json` where it has them, `arguments` (trelvo-run's, one a line),
  `done.json` (its plan line and what made it) and `SHA256SUMS` (of the tables it wrote).
- `provenance.json`: the versions, builds and git commits of the programs, every
  scenario's hash, the machines, the Python libraries, the command lines and dates.

## Rerun a run and check it bit for bit

With Trelvo installed (or `TRELVO_RUN` naming a trelvo-run; the one in `provenance.json`
makes the same tables bit for bit on any x86-64 machine):

    sh rerun.sh {example}

reruns it beside the archived one and checks each table it writes against `SHA256SUMS`;
it prints "{example}: the same, bit for bit". By hand:

    cd runs/{example} && trelvo-run $(cat arguments) && sha256sum -c SHA256SUMS

(run it in a copy of the folder: it writes the tables there).

## Redo the experiment

    trelvo-experiment run experiment.json -o again

plans and makes the same runs (the names, clocks and scenarios follow from the file), and
writes the same report.
"""


def write_bundle(folder, exp, target, runner):
    """Rebuilds the folder's report, then writes the bundle at `target`; returns the number
    of runs it holds."""
    from .report import build_report, load
    from .runs import runner_arguments

    if not str(target).endswith((".tar.gz", ".tgz")):
        raise FolderError(f"{target}: a bundle is a .tar.gz; name it so")
    target = Path(target)
    if target.is_dir():
        raise FolderError(f"{target}: is a folder; name the bundle's file")
    name = target.name[:-len(".tar.gz")] if target.name.endswith(".tar.gz") else target.name[:-len(".tgz")]
    name = name or "trelvo-experiment"
    stored = folder.stored_runs()
    done = folder.classify(exp, stored)["done"]
    if not done:
        raise FolderError(f"{folder.path}: holds no finished run of its experiment; nothing to bundle")
    build_report(folder, exp)  # the report of exactly the runs bundled
    runs, ants, series, failures, _ = load(folder, exp)
    report_dir = folder.path / "report"
    mtime = int(time.time())
    tmp = target.with_name(temp_name(target.name))
    try:
        with open(tmp, "wb") as f:
            archive = _Archive(f, name, mtime)
            example = sorted(done)[0]
            archive.add_text("README.md", _readme(name, exp, done, example))
            archive.add_file("model.md", report_dir / "model.md")
            archive.add_file("methods.md", report_dir / "methods.md")
            archive.add_file("experiment.json", folder.path / "experiment.json")
            archive.add_file("trelvo-experiment.json", folder.record_path)
            archive.add_text("plan.jsonl", "".join(json.dumps(r) + "\n" for r in exp.runs()))
            archive.add_bytes("tables/runs.csv.gz", _csv_gz(runs))
            archive.add_bytes("tables/ants.csv.gz", _csv_gz(ants))
            if series is not None:
                archive.add_bytes("tables/series.csv.gz", _csv_gz(series))
            archive.add_tree("report", report_dir)
            hashes = {}
            for run_id in sorted(done):
                src = folder.run_dir(run_id)
                for item in INPUTS:
                    if (src / item).is_file():
                        archive.add_file(f"runs/{run_id}/{item}", src / item)
                args = runner_arguments(exp, done[run_id], folder, src)
                archive.add_text(f"runs/{run_id}/arguments", "".join(a + "\n" for a in args))
                sums = "".join(f"{_sha256(src / t)}  {t}\n" for t in TABLES if (src / t).is_file())
                archive.add_text(f"runs/{run_id}/SHA256SUMS", sums)
                hashes[run_id] = {"scenario_sha256": done[run_id]["scenario"],
                                  "scenario_json_sha256": _sha256(src / "scenario.json"),
                                  "clock": done[run_id]["clock"]}
            for sub in ("states", "warm-ups"):
                if (folder.path / sub).is_dir():
                    archive.add_tree(sub, folder.path / sub)
            archive.add_text("rerun.sh", RERUN, mode=0o755)
            made_with = documents.software(runs)
            provenance = {
                "bundle": {"date": documents.now(), "command": " ".join(shlex.quote(a) for a in sys.argv),
                           "machine": documents.machine()},
                "trelvo-experiment": version(),
                "trelvo-run here": {"path": runner, **documents.runner_build(runner)},
                "trelvo-run that made the runs": sorted({str(v) for v in runs.get("program_version", [])}),
                "python": made_with["python"],
                "python libraries": {k: v for k, v in made_with.items()
                                     if k not in ("trelvo-experiment", "python") and not k.startswith("trelvo-run")},
                "runs made by": _made({k: stored[k] for k in done}),
                "runs": hashes,
                "failed runs": sorted(failures),
            }
            archive.add_text("provenance.json", json.dumps(provenance, indent=1) + "\n")
            archive.close()
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, target)
    except BaseException:
        tmp.unlink(missing_ok=True)
        raise
    return len(done)
