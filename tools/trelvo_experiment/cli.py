"""The command line: run, plan, run-one, slurm, report, scenario.

Whatever goes wrong ends in one line naming the file and the problem: status 2 for bad
input, 1 where the system refused (a full disk, a read-only folder, a missing runner)."""

import argparse
import itertools
import json
import os
import signal
import sys

from .cluster import MAX_CHUNK
from .folder import Folder, FolderError
from .plan import ExperimentError, load_experiment
from .version import version

USAGE = """trelvo-experiment run EXPERIMENT.json -o DIR [-j JOBS] [--no-progress] [--replace]
    run every run not yet in DIR (every processor it may use by default), then write DIR/report
trelvo-experiment plan EXPERIMENT.json [DIR]
    print one line per run not yet in DIR, for another engine to run with run-one
trelvo-experiment run-one EXPERIMENT.json DIR (LINE | - | --lines A-B)
    run the run of one plan line into DIR; of each line on standard input (-); or of the
    plan's lines A to B (numbered from 1, as `plan EXPERIMENT.json` prints them)
trelvo-experiment slurm EXPERIMENT.json -o DIR [--chunk N] [--submit] [--replace] [SBATCH-OPTION...]
    write a Slurm job array of the runs not yet in DIR (N a task) and a report job after it,
    in DIR.slurm; with --submit, submit both
trelvo-experiment report DIR
    write DIR/report from the runs DIR holds
trelvo-experiment bundle DIR -o FILE.tar.gz
    write the report anew and pack it with the experiment, its runs' inputs and tables, the
    model description, the methods and the provenance, for a paper and an archive
trelvo-experiment scenario EXPERIMENT.json LINE
    print the trelvo-run scenario of one plan line (to run or watch it alone)
trelvo-experiment --help | --version"""

EPILOG = """options of run:
  -o, --output DIR  where the runs and the report go
  -j, --jobs JOBS   how many runs at a time (default: every processor it may use)
  --no-progress     no progress bar
  --replace         delete the runs in DIR that this experiment would make differently
                    (or does not plan), and make them anew
options of run-one:
  --lines A-B       the plan's lines A to B, numbered from 1 (a cluster task's chunk)
options of slurm:
  -o, --output DIR  where the runs and the report go; the job's scripts go in DIR.slurm
  --chunk N         runs a task (default 80)
  --submit          submit the array and the report job (sbatch must be on PATH)
  --replace         as for run
  SBATCH-OPTION     given to both jobs as #SBATCH lines (such as --partition=short);
                    after -- when one could be taken for the tool's own

The manual page, trelvo-experiment(1), says more."""


class Failure(Exception):
    def __init__(self, message, status):
        super().__init__(message)
        self.status = status


def _whole_number(most):
    """An argument type: a whole number from 1 to `most`."""
    def parse(text):
        try:
            n = int(text)
        except ValueError:
            n = 0
        if n < 1 or n > most:
            raise argparse.ArgumentTypeError(f"needs a whole number from 1 to {most}")
        return n
    return parse


_jobs = _whole_number(4096)


def default_jobs():
    """The processors this command may run on: under `taskset` or a container's cpuset
    these are fewer than the machine's, and more runs at a time would only take turns."""
    try:
        return len(os.sched_getaffinity(0)) or 1
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def _parser():
    parser = argparse.ArgumentParser(prog="trelvo-experiment", usage=USAGE, epilog=EPILOG,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--version", action="version", version=f"trelvo-experiment {version()}")
    sub = parser.add_subparsers(dest="command", required=True)
    p_run = sub.add_parser("run")
    p_run.add_argument("experiment")
    p_run.add_argument("-o", "--output", required=True)
    p_run.add_argument("-j", "--jobs", type=_jobs, default=None)
    p_run.add_argument("--no-progress", action="store_true")
    p_run.add_argument("--replace", action="store_true")
    p_plan = sub.add_parser("plan")
    p_plan.add_argument("experiment")
    p_plan.add_argument("output", nargs="?")
    p_one = sub.add_parser("run-one")
    p_one.add_argument("experiment")
    p_one.add_argument("output")
    p_one.add_argument("line", nargs="?")
    p_one.add_argument("--lines")
    p_slurm = sub.add_parser("slurm")
    p_slurm.add_argument("experiment")
    p_slurm.add_argument("-o", "--output", required=True)
    p_slurm.add_argument("--chunk", type=_whole_number(MAX_CHUNK), default=80)
    p_slurm.add_argument("--submit", action="store_true")
    p_slurm.add_argument("--replace", action="store_true")
    p_slurm.add_argument("--next", action="store_true", help=argparse.SUPPRESS)
    p_report = sub.add_parser("report")
    p_report.add_argument("output")
    p_bundle = sub.add_parser("bundle")
    p_bundle.add_argument("output")
    p_bundle.add_argument("-o", "--bundle", required=True, metavar="FILE.tar.gz")
    p_scenario = sub.add_parser("scenario")
    p_scenario.add_argument("experiment")
    p_scenario.add_argument("line")
    return parser


def _planned_line(exp, line):
    run = exp.run_for_line(line)
    if run is None:
        raise ExperimentError(f"{exp.path}: the line is not a run of this experiment "
                              "(was the plan made from another version of it?)")
    return run


def _open_folder(path, exclusive):
    """The output folder, made if missing and locked; refuses one that is not an
    experiment's before anything is written."""
    folder = Folder(path)
    if not folder.check_usable():
        os.makedirs(path, exist_ok=True)
    folder.lock(exclusive)
    try:
        folder.check_usable()  # again: another command may have been making it meanwhile
    except BaseException:
        folder.unlock()
        raise
    return folder


def _experiment_folder(path):
    """A folder an experiment was run into, or the one-line refusal."""
    folder = Folder(path)
    if not folder.record_path.is_file():
        raise FolderError(f"{path}: is not an experiment's folder"
                          + ("" if os.path.isdir(path) else " (there is no such folder)"))
    return folder


def _take_folder(args):
    """`run`'s and `slurm`'s way in: the experiment, the runner, the folder held alone and
    cleaned of what a killed command left, made the experiment's; and its finished runs.
    The caller unlocks the folder."""
    from .runs import find_runner

    exp = load_experiment(args.experiment)
    runner = find_runner()
    folder = _open_folder(args.output, exclusive=True)
    try:
        folder.remove_leftovers()
        done = folder.adopt(exp, args.replace)["done"]
    except BaseException:
        folder.unlock()
        raise
    return exp, runner, folder, done


def _report(folder, exp):
    """Writes the report; prints the answer in words, then the page's path."""
    from .report import build_report

    final, sentences = build_report(folder, exp)
    for line in sentences:
        print(line)
    print(final / "report.html")


def _wanted(folder, exp):
    """The runs the experiment wants now: all of a fixed number, or what its replicates
    rule asks for after the runs the folder holds."""
    if exp.rule is None:
        return exp.runs()
    from .replicates import point_counts
    from .report import finished_outcomes

    counts = point_counts(exp, finished_outcomes(folder, exp))
    return [exp.run_at(point, r) for point, (n, _) in sorted(counts.items()) for r in range(n)]


def _warm_ups(exp, folder, runner, replicates):
    """The warm-ups the runs to come start from, made first; a failure ends the command."""
    from .runs import make_warm_ups

    failed = make_warm_ups(exp, folder, runner, replicates)
    if failed:
        name, message = sorted(failed.items())[0]
        raise Failure(f"warm-up {name} failed: {message.splitlines()[0][:300]}", 1)


def _run(args):
    from .runs import Stopped, run_many

    exp, runner, folder, done = _take_folder(args)
    try:
        bar = None
        if not args.no_progress:
            from tqdm import tqdm

            tqdm.monitor_interval = 0  # no thread of its own beside the one that starts runners
            # Only on a terminal: into a log it would write a line per update.
            bar = tqdm(total=exp.size() if exp.rule is None else 0, initial=len(done), unit="run",
                       file=sys.stderr, desc="runs", dynamic_ncols=True, disable=None)

        def ended(run, message):
            if bar is not None:
                if message is not None:
                    bar.write(f"trelvo-experiment: run {run['run']} failed: {message.splitlines()[0][:300]}")
                bar.update(1)

        failures = {}
        try:
            # A fixed number is one batch; a rule runs batch after batch until every point
            # has met its target or its maximum (or a batch finishes nothing new).
            while True:
                wanted = _wanted(folder, exp)
                if exp.rule is not None:
                    wanted = list(wanted)
                    if bar is not None:
                        bar.total = len(wanted) + len(failures)
                        bar.refresh()
                todo = (r for r in wanted if r["run"] not in done and r["run"] not in failures)
                _warm_ups(exp, folder, runner,
                          range(exp.replicates) if exp.rule is None else {r["replicate"] for r in wanted})
                failed = run_many(exp, folder, runner, todo, args.jobs or default_jobs(), ended)
                failures.update(failed)
                before = len(done)
                done = folder.classify(exp)["done"]
                if exp.rule is None or len(done) == before:
                    break
        except Stopped:
            raise Failure("stopped; run the same command again to go on", 130) from None
        finally:
            if bar is not None:
                bar.close()
        _report(folder, exp)
        if failures:
            raise Failure(f"{len(failures)} runs failed: {', '.join(sorted(failures))}"
                          f" (their messages are in {folder.path / 'failed'})", 1)
    finally:
        folder.unlock()
    return 0


def _chunk(exp, args):
    """The runs a run-one command names: one plan line, the lines on standard input, or a
    stretch of the plan by line number."""
    if (args.line is None) == (args.lines is None):
        raise ExperimentError(f"{exp.path}: run-one takes a plan line, - for lines on standard "
                              "input, or --lines A-B")
    if args.lines is not None:
        first, sep, last = args.lines.partition("-")
        if not (first.isdigit() and last.isdigit() and sep) or not 1 <= int(first) <= int(last):
            raise ExperimentError(f"--lines {args.lines}: must be A-B, whole numbers from 1 with A <= B")
        if int(first) > exp.size():
            raise ExperimentError(f"--lines {args.lines}: the plan has {exp.size()} lines")
        return list(itertools.islice(exp.runs(), int(first) - 1, int(last)))
    if args.line == "-":
        return [_planned_line(exp, line) for line in sys.stdin if line.strip()]
    return [_planned_line(exp, args.line)]


def _run_one(args):
    from .runs import Stopped, find_runner, run_one

    exp = load_experiment(args.experiment)
    runs = _chunk(exp, args)
    runner = find_runner()
    folder = _open_folder(args.output, exclusive=False)
    failed = []
    try:
        folder.join(exp)
        stored = folder.stored_runs()
        done = folder.classify(exp, {k: v for k, v in stored.items() if k in {r["run"] for r in runs}})["done"]
        todo = [r for r in runs if r["run"] not in done]  # made already, from the same scenario
        _warm_ups(exp, folder, runner, [r["replicate"] for r in todo])
        for run in todo:
            try:
                message = run_one(exp, run, folder, runner)
            except Stopped:
                raise Failure(f"run {run['run']} stopped", 130) from None
            if message:
                failed.append(f"{run['run']}: {message.splitlines()[0][:300]}")
    finally:
        folder.unlock()
    if failed:
        raise Failure(f"{len(failed)} of {len(runs)} runs failed; the first, " + failed[0], 1)
    return 0


def _slurm(args):
    """Writes the job array of the runs the folder lacks (the batch a replicates rule wants
    next) and, if asked, submits it with the report job after it."""
    from .cluster import check_options, job_dir, previous_lines, submit, write_job

    check_options(args.sbatch)
    exp, runner, folder, done = _take_folder(args)
    try:
        lines = [json.dumps(r) for r in _wanted(folder, exp) if r["run"] not in done]
    finally:
        folder.unlock()
    where = os.path.abspath(args.output)
    if not lines:
        print(f"every run the experiment wants is in {where}; nothing to submit"
              + ("" if args.next else f" (its report: trelvo-experiment report {where})"))
        return 0
    if args.next and lines == previous_lines(args.output):
        raise Failure(f"{where}: the last batch made no new run (its tasks' messages are in "
                      f"{job_dir(args.output) / 'logs'}); nothing more submitted", 1)
    jobs, tasks = write_job(exp, args.output, lines, args.chunk, args.sbatch, runner,
                            rule_next=exp.rule is not None)
    print(f"wrote {jobs}: array.sh ({tasks} tasks of at most {args.chunk} runs, {len(lines)} runs), "
          "report.sh, submit.sh")
    if not args.submit:
        print(f"to submit them: sh {jobs / 'submit.sh'} (or give --submit)")
        return 0
    array, report = submit(jobs)
    print(f"submitted job array {array} ({tasks} tasks) and job {report}, which writes "
          f"{where}/report once every task has ended")
    return 0


def _bundle(args):
    from .bundle import write_bundle
    from .runs import find_runner

    folder = _experiment_folder(args.output)
    runner = find_runner()
    folder.lock(exclusive=True)  # the report is made anew: nobody may be adding runs
    try:
        exp = folder.experiment()
        n = write_bundle(folder, exp, args.bundle, runner)
    finally:
        folder.unlock()
    print(f"{args.bundle}: {n} runs, the report, the model, the methods and the provenance")
    return 0


def _dispatch(args):
    if args.command == "run":
        return _run(args)
    if args.command == "bundle":
        return _bundle(args)
    if args.command == "slurm":
        return _slurm(args)
    if args.command == "run-one":
        return _run_one(args)
    if args.command == "report":
        folder = _experiment_folder(args.output)
        _report(folder, folder.experiment())
        return 0
    exp = load_experiment(args.experiment)
    if args.command == "plan":
        done = {}
        wanted = exp.runs()
        if args.output is not None:
            folder = Folder(args.output)
            if not folder.record_path.is_file():
                raise FolderError(f"{args.output}: is not an experiment's folder")
            folder.check_base(exp)
            done = folder.classify(exp)["done"]
            wanted = _wanted(folder, exp)
        elif exp.rule is not None:
            wanted = (exp.run_at(p, r) for p in range(exp.points()) for r in range(exp.rule["min"]))
        for run in wanted:
            if run["run"] not in done:
                sys.stdout.write(json.dumps(run) + "\n")
        sys.stdout.flush()
        return 0
    run = _planned_line(exp, args.line)
    print(json.dumps(exp.scenario_here(run), indent=1))
    return 0


def _stop(signum, frame):
    raise KeyboardInterrupt


def _parse(argv):
    """The arguments; slurm's own may be followed by sbatch's, after -- or not."""
    argv = list(sys.argv[1:] if argv is None else argv)
    parser = _parser()
    if argv[:1] != ["slurm"]:
        return parser.parse_args(argv)
    after = []
    if "--" in argv:
        at = argv.index("--")
        argv, after = argv[:at], argv[at + 1:]
    args, extra = parser.parse_known_args(argv)
    args.sbatch = extra + after
    return args


def main(argv=None):
    args = _parse(argv)
    # SIGTERM and SIGHUP stop the command as Ctrl-C does: what is half-written (a report
    # being made) is removed on the way out. While runs are under way, their own handler
    # takes over.
    for s in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, _stop)
    from .cluster import SubmitError
    from .documents import DocumentError
    from .report import ReportError
    from .runs import RunnerError

    try:
        return _dispatch(args)
    except (ExperimentError, FolderError, ReportError, RunnerError, SubmitError, DocumentError, Failure) as e:
        message, status = str(e), getattr(e, "status", 2)
    except KeyboardInterrupt:
        message, status = "stopped; run the same command again to go on", 130
    except BrokenPipeError:
        # The reader went away (`plan ... | head -1`): end quietly, as cat does.
        try:
            os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        except OSError:
            pass
        return 141
    except OSError as e:
        where = e.filename if e.filename else "trelvo-experiment"
        message, status = f"{where}: {e.strerror or e}", 1
    except MemoryError:
        message, status = "out of memory", 1
    except RecursionError:
        message, status = "the input is nested too deeply", 2
    except Exception as e:  # noqa: BLE001 - a fault of this program: still one line, no traceback
        message, status = f"internal error ({type(e).__name__}: {e}); please report it", 1
    print(f"trelvo-experiment: {message}", file=sys.stderr)
    return status
