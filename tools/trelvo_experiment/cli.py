"""The command line: run, plan, run-one, report."""

import argparse
import json
import os
import sys
from pathlib import Path

from .plan import ExperimentError, load_experiment, plan, scenario_for
from .runs import find_runner, run_all, run_one
from .version import version

USAGE = """trelvo-experiment run EXPERIMENT.json -o DIR [-j JOBS] [--no-progress]
    run every run not yet in DIR (every processor it may use by default), then write DIR/report
trelvo-experiment plan EXPERIMENT.json
    print one line per run, for another engine to run with run-one
trelvo-experiment run-one EXPERIMENT.json DIR LINE
    run the run of one plan line into DIR
trelvo-experiment report DIR
    write DIR/report from the runs DIR holds
trelvo-experiment scenario EXPERIMENT.json LINE
    print the trelvo-run scenario of one plan line (to run or watch it alone)
trelvo-experiment --help | --version"""

EPILOG = """options of run:
  -o, --output DIR  where the runs and the report go
  -j, --jobs JOBS   how many runs at a time (default: every processor it may use)
  --no-progress     no progress bar

The manual page, trelvo-experiment(1), says more."""


def _jobs(text):
    n = int(text)
    if n < 1:
        raise argparse.ArgumentTypeError("needs a whole number of at least 1")
    return n


def default_jobs():
    """The processors this command may run on: under `taskset` or a container's cpuset
    these are fewer than the machine's, and more runs at a time would only take turns."""
    try:
        return len(os.sched_getaffinity(0)) or 1
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def _keep_experiment(path, outdir):
    """DIR/experiment.json: the experiment the runs in DIR come from."""
    outdir = Path(outdir)
    outdir.mkdir(parents=True, exist_ok=True)
    text = Path(path).read_text(encoding="utf-8")
    target = outdir / "experiment.json"
    if not target.exists() or target.read_text(encoding="utf-8") != text:
        tmp = outdir / f".experiment.json.tmp-{os.getpid()}"
        tmp.write_text(text, encoding="utf-8")
        os.replace(tmp, target)


def _plan_line(doc, args):
    try:
        run = json.loads(args.line)
    except ValueError:
        run = None
    if run not in plan(doc):
        raise ExperimentError(f"{args.experiment}: the line is not a run of this experiment")
    return run


def main(argv=None):
    parser = argparse.ArgumentParser(prog="trelvo-experiment", usage=USAGE, epilog=EPILOG,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--version", action="version", version=f"trelvo-experiment {version()}")
    sub = parser.add_subparsers(dest="command", required=True)
    p_run = sub.add_parser("run")
    p_run.add_argument("experiment")
    p_run.add_argument("-o", "--output", required=True)
    p_run.add_argument("-j", "--jobs", type=_jobs, default=default_jobs())
    p_run.add_argument("--no-progress", action="store_true")
    p_plan = sub.add_parser("plan")
    p_plan.add_argument("experiment")
    p_one = sub.add_parser("run-one")
    p_one.add_argument("experiment")
    p_one.add_argument("output")
    p_one.add_argument("line")
    p_report = sub.add_parser("report")
    p_report.add_argument("output")
    p_scenario = sub.add_parser("scenario")
    p_scenario.add_argument("experiment")
    p_scenario.add_argument("line")
    args = parser.parse_args(argv)

    try:
        if args.command == "report":
            from .report import build_report
            print(build_report(args.output) / "report.html")
            return 0
        doc = load_experiment(args.experiment)
        if args.command == "plan":
            for run in plan(doc):
                print(json.dumps(run))
            return 0
        if args.command == "scenario":
            run = _plan_line(doc, args)
            print(json.dumps(scenario_for(doc, run), indent=1))
            return 0
        runner = find_runner()
        _keep_experiment(args.experiment, args.output)
        if args.command == "run-one":
            run = _plan_line(doc, args)
            message = run_one(doc, run, args.output, runner)
            if message:
                print(f"trelvo-experiment: run {run['run']} failed: {message}", file=sys.stderr)
                return 1
            return 0
        try:
            failures = run_all(doc, args.output, runner, args.jobs, progress=not args.no_progress)
        except KeyboardInterrupt:
            print("trelvo-experiment: stopped; run the same command again to go on", file=sys.stderr)
            return 130
        from .report import build_report
        print(build_report(args.output) / "report.html")
        if failures:
            print(f"trelvo-experiment: {len(failures)} runs failed: {', '.join(sorted(failures))}"
                  f" (their messages are in {Path(args.output) / 'failed'})", file=sys.stderr)
            return 1
        return 0
    except ExperimentError as e:
        print(f"trelvo-experiment: {e}", file=sys.stderr)
        return 2
