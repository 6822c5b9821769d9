"""Running an experiment's runs: each one a trelvo-run process whose outputs land in
DIR/runs/RUN as a whole or not at all."""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
from concurrent.futures import ThreadPoolExecutor, as_completed
from pathlib import Path

from .plan import plan, scenario_for

HERE = Path(__file__).resolve().parent


def find_runner():
    """trelvo-run: $TRELVO_RUN, else beside the launcher (installed), else the build."""
    if os.environ.get("TRELVO_RUN"):
        runner = os.environ["TRELVO_RUN"]
        # Each run starts in its own folder: a path is taken from here, a bare name from PATH.
        found = os.path.abspath(runner) if os.sep in runner else shutil.which(runner)
        if not found or not os.path.isfile(found) or not os.access(found, os.X_OK):
            raise SystemExit(f"trelvo-experiment: TRELVO_RUN={runner} is no program it can run")
        return found
    launcher = Path(sys.argv[0]).resolve().parent
    repo = HERE.parents[1]
    for candidate in (launcher / "trelvo-run", repo / "build" / "release" / "trelvo-run",
                      repo / "build" / "test" / "trelvo-run"):
        if candidate.is_file() and os.access(candidate, os.X_OK):
            return str(candidate)
    raise SystemExit("trelvo-experiment: no trelvo-run; set TRELVO_RUN or build it first")


def run_dir(outdir, run):
    return Path(outdir) / "runs" / run["run"]


def is_done(outdir, run):
    """A run is done when its folder holds the same plan line it was run for."""
    try:
        with open(run_dir(outdir, run) / "plan.json", encoding="utf-8") as f:
            return json.load(f) == run
    except (OSError, ValueError):
        return False


def _write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def run_one(doc, run, outdir, runner, processes=None):
    """Runs one run; returns None, or the message of its failure (also kept in
    DIR/failed/RUN.txt). Its outputs appear in DIR/runs/RUN only when complete."""
    outdir = Path(outdir)
    (outdir / "runs").mkdir(parents=True, exist_ok=True)
    failed = outdir / "failed" / f"{run['run']}.txt"
    work = Path(tempfile.mkdtemp(prefix=f".{run['run']}.tmp-", dir=outdir / "runs"))
    try:
        _write(work / "scenario.json", json.dumps(scenario_for(doc, run), indent=1) + "\n")
        # Run in the run's folder with names relative to it, so that the scenario its
        # tables name is the one beside them once the folder has its final name.
        args = [runner, "scenario.json", "--run-id", run["run"], "--records", "records.txt",
                "--ants", "ants.csv", "--runs", "run.csv"]
        if doc.get("series_every"):
            args += ["--series", "series.csv", "--series-every", str(doc["series_every"])]
        proc = subprocess.Popen(args, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                text=True, start_new_session=True)
        if processes is not None:
            processes.add(proc)
        try:
            _, err = proc.communicate()
        finally:
            if processes is not None:
                processes.discard(proc)
        _write(work / "stderr.txt", err)
        if proc.returncode != 0:
            message = err.strip() or f"trelvo-run exited {proc.returncode}"
            failed.parent.mkdir(exist_ok=True)
            _write(failed, json.dumps(run) + "\n" + message + "\n")
            return message
        _write(work / "plan.json", json.dumps(run) + "\n")
        final = run_dir(outdir, run)
        if final.exists():
            shutil.rmtree(final)
        os.rename(work, final)  # the finished run appears whole
        failed.unlink(missing_ok=True)
        return None
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run_all(doc, outdir, runner, jobs, progress=True):
    """Runs every run not done yet, `jobs` at a time. Returns {run id: message} of the
    runs that failed; the others keep going when one fails."""
    todo = [r for r in plan(doc) if not is_done(outdir, r)]
    total = len(plan(doc))
    failures = {}
    processes = set()
    lock = threading.Lock()

    def stop(signum, _frame):
        # Stopping the command stops its runs; finished runs stay, unfinished ones leave
        # nothing behind, and the next "run" goes on from there.
        with lock:
            for proc in list(processes):
                try:
                    os.killpg(proc.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        raise KeyboardInterrupt

    previous = {s: signal.signal(s, stop) for s in (signal.SIGINT, signal.SIGTERM)}
    bar = None
    if progress:
        from tqdm import tqdm
        bar = tqdm(total=total, initial=total - len(todo), unit="run", file=sys.stderr,
                   desc="runs", dynamic_ncols=True)
    pool = ThreadPoolExecutor(max_workers=jobs)
    try:
        futures = {pool.submit(run_one, doc, r, outdir, runner, processes): r for r in todo}
        for future in as_completed(futures):
            message = future.result()
            if message is not None:
                failures[futures[future]["run"]] = message
                if bar is not None:
                    bar.write(f"trelvo-experiment: run {futures[future]['run']} failed: {message}")
            if bar is not None:
                bar.update(1)
    finally:
        pool.shutdown(wait=True, cancel_futures=True)
        for s, handler in previous.items():
            signal.signal(s, handler)
        if bar is not None:
            bar.close()
    return failures
