"""Running an experiment's runs: each one a trelvo-run process whose outputs land in
DIR/runs/RUN as a whole or not at all.

One thread starts the processes and waits for them, so that each runner can be tied to
it: if this command dies, however it dies, the kernel ends its runners too (Linux's
parent-death signal, which follows the thread that started the child)."""

import ctypes
import json
import os
import selectors
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import time
from pathlib import Path

from .documents import now
from .folder import make_dir, temp_name, write_atomic
from .version import version

HERE = Path(__file__).resolve().parent
PR_SET_PDEATHSIG = 1


class Stopped(Exception):
    """Ctrl-C, SIGTERM or SIGHUP: the runs under way were stopped, not failed."""


class RunnerError(Exception):
    """There is no trelvo-run to run; the command line says so with status 1."""

    status = 1


def find_runner():
    """trelvo-run: $TRELVO_RUN, else beside the launcher (installed), else the build."""
    if os.environ.get("TRELVO_RUN"):
        runner = os.environ["TRELVO_RUN"]
        # Each run starts in its own folder: a path is taken from here, a bare name from PATH.
        found = os.path.abspath(runner) if os.sep in runner else shutil.which(runner)
        if not found or not os.path.isfile(found) or not os.access(found, os.X_OK):
            raise RunnerError(f"TRELVO_RUN={runner} is no program it can run")
        return found
    launcher = Path(sys.argv[0]).resolve().parent
    repo = HERE.parents[1]
    for candidate in (launcher / "trelvo-run", repo / "build" / "release" / "trelvo-run",
                      repo / "build" / "test" / "trelvo-run"):
        if candidate.is_file() and os.access(candidate, os.X_OK):
            return str(candidate)
    raise RunnerError("no trelvo-run; set TRELVO_RUN or build it first")


def _die_with_parent():
    """The child's side: end when the command that started it ends."""
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        parent = int(os.environ.get("TRELVO_EXPERIMENT_PID", "0"))
        libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)
        if parent and os.getppid() != parent:  # it died before the signal was set
            os._exit(1)
    except (OSError, AttributeError, ValueError):
        pass


def runner_arguments(exp, run, folder, work):
    """trelvo-run's arguments for a run made in the folder `work` (inside DIR/runs), with
    names relative to it: the ones a bundle reruns it with."""
    # Run in the run's folder with names relative to it, so that the scenario its tables
    # name is the one beside them once the folder has its final name.
    args = ["scenario.json", "--run-id", run["run"], "--records", "records.txt",
            "--ants", "ants.csv", "--runs", "run.csv"]
    fork = exp.fork_of(run)
    if fork is not None:
        if "from_state_sha256" in fork:
            state = folder.saved_world(exp)
            args += ["--from-state", os.path.relpath(state, work), "--reseed", str(fork["reseed"])]
        else:
            state = folder.stored_warm_up(exp.warm_up_at(run["replicate"]))
            if state is None:
                raise RunnerError(f"run {run['run']}: its warm-up is not made")
            args += ["--from-state", os.path.relpath(state, work)]
    if exp.series_every:
        args += ["--series", "series.csv", "--series-every", str(exp.series_every)]
    return args


class Run:
    """One run under way: its process and the temporary folder it writes into."""

    def __init__(self, exp, run, folder, runner):
        self.exp, self.run, self.folder = exp, run, folder
        self.work = make_dir(folder.path / "runs" / temp_name(run["run"]))
        try:
            write_atomic(self.work / "scenario.json", json.dumps(exp.scenario(run), indent=1) + "\n")
            preset = exp.run_preset(run)
            if preset is not None:
                (self.work / "preset.ini").write_bytes(exp.preset_bytes(preset))
            # A forked run names where it starts in fork.json beside its scenario, so that
            # its folder proves what made it.
            fork = exp.fork_of(run)
            if fork is not None:
                write_atomic(self.work / "fork.json", json.dumps(fork) + "\n")
            args = [runner] + runner_arguments(exp, run, folder, self.work)
            self.args = args
            self.stderr = open(self.work / "stderr.txt", "w+", encoding="utf-8", errors="replace")
            env = dict(os.environ, TRELVO_EXPERIMENT_PID=str(os.getpid()))
            # A session of its own: Ctrl-C at the terminal reaches this command, which stops
            # its runs in order, rather than every runner at once.
            self.proc = subprocess.Popen(args, cwd=self.work, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=self.stderr, env=env,
                                         start_new_session=True, preexec_fn=_die_with_parent)
        except BaseException:
            self.discard()
            raise

    def stop(self):
        try:
            os.killpg(self.proc.pid, signal.SIGTERM)
        except (ProcessLookupError, PermissionError):
            pass

    def discard(self):
        if getattr(self, "stderr", None):
            self.stderr.close()
        shutil.rmtree(self.work, ignore_errors=True)

    def finish(self):
        """After the process ended: None when the run is in place, else its message."""
        self.stderr.seek(0)
        err = self.stderr.read()
        self.stderr.close()
        self.stderr = None
        run_id = self.run["run"]
        if self.proc.returncode != 0:
            message = err.strip() or f"trelvo-run exited {self.proc.returncode}"
            failed = self.folder.path / "failed"
            failed.mkdir(exist_ok=True)
            write_atomic(failed / f"{run_id}.json", json.dumps({"run": self.run, "message": message}) + "\n")
            shutil.rmtree(self.work, ignore_errors=True)
            return message
        # Who made it, when and how: the provenance a bundle gathers.
        made = {"date": now(), "host": socket.gethostname(), "tool": version(),
                "command": " ".join(shlex.quote(a) for a in sys.argv), "runner": self.args[0]}
        done = dict(self.run, preset_sha256=self.exp.run_preset_sha(self.run), fork=self.exp.fork_of(self.run),
                    made=made)
        write_atomic(self.work / "done.json", json.dumps(done) + "\n")
        final = self.folder.run_dir(run_id)
        try:
            os.rename(self.work, final)  # the finished run appears whole
        except OSError:
            # Another run-one made the same run meanwhile; the one in place is kept when it
            # is this run, else replaced.
            if self.folder.stored_hash(run_id) == self.run["scenario"]:
                shutil.rmtree(self.work, ignore_errors=True)
            else:
                self.folder.delete_run(run_id)
                os.rename(self.work, final)
        (self.folder.path / "failed" / f"{run_id}.json").unlink(missing_ok=True)
        return None


class _Signals:
    """While runs are under way, Ctrl-C, SIGTERM and SIGHUP stop them. The handler only
    takes note and wakes the loop: an exception raised from it could land in code that
    drops it (Python's own hooks around fork), and the stop would be lost."""

    SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)

    def __enter__(self):
        self.received = None
        self.wake_r, self.wake_w = os.pipe()
        os.set_blocking(self.wake_r, False)
        os.set_blocking(self.wake_w, False)
        self.previous_fd = signal.set_wakeup_fd(self.wake_w, warn_on_full_buffer=False)

        def note(signum, _frame):
            self.received = signum

        self.previous = {s: signal.signal(s, note) for s in self.SIGNALS}
        return self

    def check(self):
        if self.received is not None:
            raise Stopped(self.received)

    def quiet(self):
        """Signals wait while the runs are being stopped and their folders removed."""
        for s in self.SIGNALS:
            signal.signal(s, signal.SIG_IGN)

    def __exit__(self, *exc):
        for s, handler in self.previous.items():
            signal.signal(s, handler)
        signal.set_wakeup_fd(self.previous_fd)
        os.close(self.wake_r)
        os.close(self.wake_w)
        return False


def _wait_any(running, timeout, wake):
    """Returns the runs whose process ended, waiting up to `timeout` seconds for one or for
    a signal (written to `wake`)."""
    ended = [r for r in running if r.proc.poll() is not None]
    if ended:
        return ended
    sel = selectors.DefaultSelector()
    sel.register(wake, selectors.EVENT_READ)
    fds = []
    try:
        for r in running:
            try:
                fd = os.pidfd_open(r.proc.pid)
            except (AttributeError, OSError):
                time.sleep(min(timeout, 0.05))
                break
            fds.append(fd)
            sel.register(fd, selectors.EVENT_READ)
        else:
            sel.select(timeout)
    finally:
        sel.close()
        for fd in fds:
            os.close(fd)
    try:
        os.read(wake, 512)
    except BlockingIOError:
        pass
    return [r for r in running if r.proc.poll() is not None]


def run_many(exp, folder, runner, todo, jobs, on_end=None):
    """Runs the runs of `todo` (an iterable), `jobs` at a time. Returns {run id: message} of
    the runs that failed; the others go on when one fails. Raises Stopped after stopping
    the runs under way, whose temporary folders it removes: they are neither done nor
    failed, and the next `run` makes them."""
    todo = iter(todo)
    (folder.path / "runs").mkdir(exist_ok=True)
    running, failures = [], {}
    with _Signals() as signals:
        try:
            more = True
            while more or running:
                while more and len(running) < jobs:
                    signals.check()
                    run = next(todo, None)
                    if run is None:
                        more = False
                        break
                    running.append(Run(exp, run, folder, runner))
                signals.check()
                for r in _wait_any(running, 0.5, signals.wake_r) if running else []:
                    running.remove(r)
                    message = r.finish()
                    if message is not None:
                        failures[r.run["run"]] = message
                    if on_end:
                        on_end(r.run, message)
                signals.check()
        except BaseException:
            signals.quiet()
            for r in running:
                r.stop()
            for r in running:
                try:
                    r.proc.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    r.proc.kill()
                    r.proc.wait()
                r.discard()
            raise
    return failures


def run_one(exp, run, folder, runner):
    """Runs one run; returns None, or the message of its failure (also kept in
    DIR/failed/RUN.json)."""
    return run_many(exp, folder, runner, [run], 1).get(run["run"])


def make_warm_ups(exp, folder, runner, replicates):
    """Makes the warm-ups of the replicates in `replicates` that the folder does not hold
    as planned: each a trelvo-run of the warm-up scenario on its replicate's clock, saved at
    its end, in DIR/warm-ups/NAME, which appears whole. Returns {name: message} of those that
    failed. Stopped by a signal as the runs are: the one under way is removed."""
    failures = {}
    if exp.warm_up is None:
        return failures
    (folder.path / "warm-ups").mkdir(exist_ok=True)
    for r in sorted(set(replicates)):
        warm = exp.warm_up_at(r)
        if folder.stored_warm_up(warm) is not None:
            continue
        work = make_dir(folder.path / "warm-ups" / temp_name(warm["name"]))
        try:
            write_atomic(work / "scenario.json", json.dumps(warm["scenario"], indent=1) + "\n")
            result = subprocess.run([runner, "scenario.json", "--records", "records.txt",
                                     "--save-state", "state.json"], cwd=work, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                    errors="replace", start_new_session=True, preexec_fn=_die_with_parent)
            if result.returncode != 0:
                failures[warm["name"]] = result.stderr.strip() or f"trelvo-run exited {result.returncode}"
                continue
            write_atomic(work / "done.json", json.dumps({"identity": warm["identity"], "replicate": r}) + "\n")
            final = folder.warm_up_dir(warm["name"])
            if final.exists():  # made differently, or by another run-one meanwhile
                if folder.stored_warm_up(warm) is not None:
                    continue
                shutil.rmtree(final, ignore_errors=True)
            os.rename(work, final)
        finally:
            shutil.rmtree(work, ignore_errors=True)
    return failures
