"""Slurm: an experiment as a job array of plan chunks, and a report job after it.

`write_job` writes, in a folder beside the experiment's (DIR.slurm for DIR):

- plan.jsonl: the runs DIR lacked when it was written, one plan line each. The tasks run
  these lines, not the experiment's plan at the time they start, so what was submitted is
  what runs; a line the experiment no longer plans (the file edited since) fails loudly.
- array.sh: task i runs lines i*CHUNK+1 to (i+1)*CHUNK through `run-one ... -`.
- report.sh: writes DIR/report. For an experiment with a replicates rule it then submits
  the next batch the rule wants, until the rule wants no more or a batch made nothing new.
- submit.sh: submits both, the report after the array, as `--submit` does.
- logs/: each task's output.

Every path in them is absolute and the runner is the one found when they were written, so
each task runs the same build wherever the scheduler puts it (on a shared file system)."""

import os
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

from .folder import FolderError, write_atomic
from .plan import ExperimentError

HERE = Path(__file__).resolve().parent
# Set by the tool itself: a user's value would break the chunks or the order of the jobs.
OWN_OPTIONS = ("-a", "--array", "-d", "--dependency", "-o", "--output", "-e", "--error",
               "-J", "--job-name", "--parsable", "--wrap")
MAX_CHUNK = 100000


class SubmitError(Exception):
    """sbatch is missing or refused; the scripts stay written for another try."""

    status = 1


def job_dir(folder_path):
    """Where the scripts of the folder's jobs go: beside it, so the folder keeps the layout
    the other commands expect."""
    p = Path(os.path.abspath(folder_path))
    return p.with_name(p.name + ".slurm")


def tool_command():
    """How a task calls this tool: the launcher that runs now, else this package by module."""
    launcher = Path(sys.argv[0]) if sys.argv and sys.argv[0] else None
    if launcher is not None and launcher.name == "trelvo-experiment" and launcher.is_file():
        return [str(launcher.resolve())]
    return ["env", f"PYTHONPATH={HERE.parent}", sys.executable, "-m", "trelvo_experiment"]


def check_options(options):
    """The sbatch options given after the tool's own: each a word beginning with '-' or
    that option's value; none the tool sets itself."""
    for i, word in enumerate(options):
        if "\n" in word or "\r" in word:
            raise ExperimentError(f"sbatch option {word!r}: may not hold a line break")
        name = word.split("=", 1)[0]
        if name in OWN_OPTIONS or (word[:2] in ("-a", "-d", "-o", "-e", "-J") and not word.startswith("--")):
            raise ExperimentError(f"sbatch option {word}: is set by trelvo-experiment slurm itself")
        if i == 0 and not word.startswith("-"):
            raise ExperimentError(f"{word}: is not an sbatch option (they begin with -)")


def _directives(options):
    """The user's options as #SBATCH lines, one option (with its value) a line."""
    lines, current = [], []
    for word in options:
        if word.startswith("-") and current:
            lines.append(current)
            current = []
        current.append(word)
    if current:
        lines.append(current)
    return "".join(f"#SBATCH {' '.join(shlex.quote(w) for w in line)}\n" for line in lines)


def _quoted(words):
    return " ".join(shlex.quote(str(w)) for w in words)


def write_job(exp, folder_path, lines, chunk, options, runner, rule_next):
    """Writes the job's files for the plan `lines` (JSON texts); returns the job folder and
    the number of array tasks."""
    if not 1 <= chunk <= MAX_CHUNK:
        raise ExperimentError(f"--chunk {chunk}: must be a whole number from 1 to {MAX_CHUNK}")
    folder = Path(os.path.abspath(folder_path))
    jobs = job_dir(folder)
    if jobs.exists() and not jobs.is_dir():
        raise FolderError(f"{jobs}: is not a folder")
    (jobs / "logs").mkdir(parents=True, exist_ok=True)
    tasks = (len(lines) + chunk - 1) // chunk
    tool = tool_command()
    experiment = os.path.abspath(exp.path)
    plan = jobs / "plan.jsonl"
    user = _directives(options)
    name = shlex.quote("trelvo-" + folder.name[:40])
    head = f"#!/bin/sh\n# Written by trelvo-experiment slurm for {folder}.\n"
    env = f"export TRELVO_RUN={shlex.quote(runner)}\nset -eu\n"
    write_atomic(plan, "".join(line + "\n" for line in lines))
    write_atomic(jobs / "array.sh", (
        f"{head}#SBATCH --job-name={name}\n#SBATCH --array=0-{tasks - 1}\n"
        f"#SBATCH --output={shlex.quote(str(jobs / 'logs' / 'run-%A_%a.out'))}\n{user}"
        f"# Task i runs lines i*{chunk}+1 to (i+1)*{chunk} of plan.jsonl.\n{env}"
        f"first=$(( SLURM_ARRAY_TASK_ID * {chunk} + 1 ))\n"
        f"sed -n \"${{first}},$(( first + {chunk - 1} ))p\" {shlex.quote(str(plan))} |\n"
        f"  {_quoted(tool + ['run-one', experiment, folder, '-'])}\n"))
    # afterany: the report of what finished, also when some tasks failed; it says how many.
    next_batch = ""
    if rule_next:
        next_batch = (f"# The replicates rule may want more runs now: submit its next batch.\n"
                      f"{_quoted(tool + ['slurm', experiment, '-o', folder, '--chunk', chunk, '--submit', '--next'] + (['--'] + list(options) if options else []))}\n")
    write_atomic(jobs / "report.sh", (
        f"{head}#SBATCH --job-name={name}-report\n"
        f"#SBATCH --output={shlex.quote(str(jobs / 'logs' / 'report-%j.out'))}\n{user}{env}"
        f"{_quoted(tool + ['report', folder])}\n{next_batch}"))
    write_atomic(jobs / "submit.sh", (
        f"#!/bin/sh\n# Submits the array, then the report job to start once every task has ended.\nset -eu\n"
        f"array=$(sbatch --parsable {shlex.quote(str(jobs / 'array.sh'))} | cut -d';' -f1)\n"
        f"report=$(sbatch --parsable --dependency=afterany:$array {shlex.quote(str(jobs / 'report.sh'))} | cut -d';' -f1)\n"
        f"echo \"submitted job array $array and report job $report\"\n"))
    for script in ("array.sh", "report.sh", "submit.sh"):
        os.chmod(jobs / script, 0o755)
    return jobs, tasks


def previous_lines(folder_path):
    """The plan lines the folder's last job ran, or None."""
    try:
        return (job_dir(folder_path) / "plan.jsonl").read_text(encoding="utf-8").splitlines()
    except (OSError, UnicodeDecodeError):
        return None


def _sbatch(args):
    sbatch = shutil.which("sbatch")
    if sbatch is None:
        raise SubmitError("sbatch: not found; submit from a machine of the cluster")
    try:
        done = subprocess.run([sbatch, "--parsable", *args], capture_output=True, text=True, timeout=120)
    except (OSError, subprocess.TimeoutExpired) as e:
        raise SubmitError(f"sbatch: {e}") from None
    job = done.stdout.strip().split(";")[0]
    if done.returncode != 0 or not job.isdigit():
        why = (done.stderr.strip() or done.stdout.strip() or f"status {done.returncode}").splitlines()[-1]
        raise SubmitError(f"sbatch refused: {why[:300]}")
    return job


def submit(jobs):
    """Submits the array and the report job after it; returns both job ids."""
    array = _sbatch([str(jobs / "array.sh")])
    report = _sbatch([f"--dependency=afterany:{array}", str(jobs / "report.sh")])
    return array, report
