"""An experiment folder: which experiment it belongs to, who is writing into it, and which
of its runs are runs of the experiment as it stands.

    DIR/trelvo-experiment.json  the record: what every run of the folder shares (the base)
                                and the preset files' hashes
    DIR/experiment.json         the experiment file as it was last run
    DIR/runs/RUN/               one finished run: scenario.json, preset.ini if any, the
                                tables trelvo-run wrote, and done.json (its plan line with
                                the hash of what it was made from)
    DIR/failed/RUN.json         a run that failed, with its message
    DIR/report/                 the report
    DIR/.lock                   held by the command writing into the folder
"""

import errno
import fcntl
import json
import os
import shutil
import uuid
from pathlib import Path

from .plan import ExperimentError, canonical, describe_changes, load_experiment, parse_json, read_text, \
    run_identity, sha256

RECORD = "trelvo-experiment.json"
FORMAT = 1
OUTPUTS = ("scenario.json", "records.txt", "ants.csv", "run.csv")


class FolderError(Exception):
    """The folder cannot be used as asked; `status` is the exit status (2 bad input, 1 the
    system refused)."""

    def __init__(self, message, status=2):
        super().__init__(message)
        self.status = status


def temp_name(prefix):
    """A name no other process picks: .PREFIX.tmp-PID-RANDOM."""
    return f".{prefix}.tmp-{os.getpid()}-{uuid.uuid4().hex[:8]}"


def make_dir(path):
    """A new folder that follows the umask (as a group-shared folder needs)."""
    os.mkdir(path)
    return Path(path)


def write_atomic(path, text):
    """A file that appears whole or not at all; a failed write leaves the old one."""
    path = Path(path)
    tmp = path.with_name(temp_name(path.name))
    try:
        with open(tmp, "w", encoding="utf-8") as f:
            f.write(text)
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, path)
    except BaseException:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise


def read_json(path):
    return parse_json(read_text(path), str(path), "is damaged")


class Folder:
    def __init__(self, path):
        self.path = Path(path)
        self._lock = None

    @property
    def record_path(self):
        return self.path / RECORD

    # --- what the folder is -----------------------------------------------------------

    def check_usable(self):
        """Refuses, before anything is written, a path that is no folder or a folder that is
        not an experiment's. Returns True when the folder is an experiment's already."""
        p = self.path
        if os.path.islink(p) and not p.exists():
            raise FolderError(f"{p}: is a link to nothing; name a folder")
        if p.exists() and not p.is_dir():
            raise FolderError(f"{p}: is not a folder")
        if not p.exists():
            parent = p.parent if str(p.parent) else Path(".")
            if parent.exists() and not parent.is_dir():
                raise FolderError(f"{parent}: is not a folder")
            return False
        if self.record_path.is_file():
            return True
        try:
            # The lock and what a command killed while it made the record are ours.
            entries = [e for e in os.listdir(p) if e != ".lock" and ".tmp-" not in e]
        except OSError as e:
            raise FolderError(f"{p}: {e.strerror}", 1) from None
        if not entries:
            return False
        if "experiment.json" in entries and "runs" in entries:
            raise FolderError(f"{p}: was made by an earlier trelvo-experiment, whose runs cannot be "
                              "checked against their experiment; run into a new folder")
        raise FolderError(f"{p}: is not an experiment's folder and not empty; name a new or empty folder")

    def record(self):
        rec = read_json(self.record_path)
        if not isinstance(rec, dict) or rec.get("format") != FORMAT or "base" not in rec:
            raise FolderError(f"{self.record_path}: is not a record this trelvo-experiment can read")
        return rec

    def experiment(self):
        """The experiment the folder was last run for, read as it was then (its preset files
        by the hashes recorded, though they may have moved since)."""
        rec = self.record()
        path = self.path / "experiment.json"
        exp = load_experiment(path, presets=rec.get("presets", {}), base_dir=rec.get("base_dir", "."))
        if canonical(exp.base()) != canonical(rec["base"]):
            raise FolderError(f"{path}: is not the experiment {self.record_path} was made for "
                              "(was it edited by hand?)")
        return exp

    # --- who writes -------------------------------------------------------------------

    def lock(self, exclusive):
        """`run` holds the folder alone; any number of `run-one`s share it. The other kind is
        refused with a message naming who holds it."""
        path = self.path / ".lock"
        fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o666)
        try:
            fcntl.flock(fd, (fcntl.LOCK_EX if exclusive else fcntl.LOCK_SH) | fcntl.LOCK_NB)
        except OSError as e:
            holder = ""
            try:
                holder = os.pread(fd, 64, 0).decode("ascii", "replace").strip()
            except OSError:
                pass
            os.close(fd)
            if e.errno not in (errno.EWOULDBLOCK, errno.EAGAIN):
                raise
            who = f"trelvo-experiment run (process {holder})" if holder.isdigit() else \
                "trelvo-experiment run-one"
            raise FolderError(f"{self.path}: {who} is writing into this folder; wait for it to end "
                              "or stop it", 1) from None
        if exclusive:
            os.ftruncate(fd, 0)
            os.pwrite(fd, f"{os.getpid()}\n".encode(), 0)
        self._lock = fd

    def unlock(self):
        if self._lock is not None:
            try:
                os.ftruncate(self._lock, 0)
            except OSError:
                pass
            os.close(self._lock)
            self._lock = None

    def remove_leftovers(self):
        """What a command that died (killed, crashed, the machine off) left half-made. Only
        the holder of the exclusive lock calls this: nobody else is writing then."""
        for parent in (self.path, self.path / "runs", self.path / "failed"):
            if not parent.is_dir():
                continue
            for entry in parent.iterdir():
                if entry.name.startswith(".") and ".tmp-" in entry.name or entry.name.startswith(".report.old-"):
                    if entry.is_dir() and not entry.is_symlink():
                        shutil.rmtree(entry, ignore_errors=True)
                    else:
                        entry.unlink(missing_ok=True)

    # --- taking the folder for an experiment ------------------------------------------

    def adopt(self, exp, replace):
        """Makes the folder the experiment's, or refuses when runs it holds were made
        differently (unless `replace`, which deletes them and the runs it does not plan).
        Returns the stored runs by kind, as `classify` does."""
        base = exp.base()
        new_record = {"format": FORMAT, "base": base, "presets": exp.preset_hashes(),
                      "base_dir": exp.base_dir}
        if self.record_path.is_file():
            old = self.record()
            if canonical(old["base"]) != canonical(base) and not replace:
                changes = "; ".join(describe_changes(old["base"], base))
                raise FolderError(
                    f"{self.path}: holds runs of an experiment that differs from {exp.path} "
                    f"({changes}); run into a new folder, or give --replace to replace them")
        stored = self.stored_runs()
        planned = self.classify(exp, stored)
        if planned["changed"] and not replace:
            run_id = planned["changed"][0]
            # A run appears whole: one missing its record or a table was damaged since.
            n = len(planned["changed"])
            if not (self.run_dir(run_id) / "done.json").is_file() or self.stored_hash(run_id) is None:
                what = f"{n} runs are not as planned: {run_id} is incomplete (its done.json or a table is missing)"
            else:
                what = (f"{n} runs were made from another scenario than {exp.path} plans for them "
                        f"(the first: {run_id})")
            raise FolderError(f"{self.path}: {what}; run into a new folder, or give --replace to replace them")
        if replace:
            for run_id in planned["changed"] + planned["unplanned"]:
                self.delete_run(run_id)
            for entry in (self.path / "failed").glob("*.json") if (self.path / "failed").is_dir() else []:
                entry.unlink(missing_ok=True)
        self.save_record(new_record, exp)
        return planned

    def save_record(self, record, exp):
        # The record first: a folder with an experiment.json and no record is not ours.
        write_atomic(self.record_path, json.dumps(record, indent=1) + "\n")
        write_atomic(self.path / "experiment.json", exp.text)

    def check_base(self, exp):
        """Refuses a folder whose runs are of an experiment that differs from `exp`."""
        old = self.record()
        if canonical(old["base"]) != canonical(exp.base()):
            changes = "; ".join(describe_changes(old["base"], exp.base()))
            raise FolderError(f"{self.path}: holds runs of an experiment that differs from {exp.path} "
                              f"({changes}); run into a new folder")

    def join(self, exp):
        """`run-one`'s way in: the first one records the folder, the others check that they
        run the same experiment. Several may arrive at once, on several machines."""
        base = exp.base()
        record = {"format": FORMAT, "base": base, "presets": exp.preset_hashes(), "base_dir": exp.base_dir}
        if not self.record_path.is_file():
            tmp = self.path / temp_name(RECORD)
            try:
                write_atomic(tmp, json.dumps(record, indent=1) + "\n")
                try:
                    os.link(tmp, self.record_path)  # only one of them makes it
                    write_atomic(self.path / "experiment.json", exp.text)
                    return
                except FileExistsError:
                    pass
            finally:
                tmp.unlink(missing_ok=True)
        old = self.record()
        if canonical(old["base"]) != canonical(base):
            changes = "; ".join(describe_changes(old["base"], base))
            raise FolderError(f"{self.path}: holds runs of an experiment that differs from {exp.path} "
                              f"({changes}); run into a new folder")
        # The same experiment with other values or replicates: the report follows the
        # experiment as last run.
        if canonical(old.get("presets")) != canonical(record["presets"]):
            write_atomic(self.record_path, json.dumps(record, indent=1) + "\n")
        try:
            same = (self.path / "experiment.json").read_text(encoding="utf-8") == exp.text
        except (OSError, UnicodeDecodeError):
            same = False
        if not same:
            write_atomic(self.path / "experiment.json", exp.text)

    # --- the runs it holds ------------------------------------------------------------

    def run_dir(self, run_id):
        return self.path / "runs" / run_id

    def stored_runs(self):
        """{run id: its done record} of every finished run in the folder."""
        runs = {}
        folder = self.path / "runs"
        if not folder.is_dir():
            return runs
        for entry in sorted(folder.iterdir()):
            if entry.name.startswith(".") or not entry.is_dir():
                continue
            try:
                done = read_json(entry / "done.json")
            except ExperimentError:
                done = None
            runs[entry.name] = done if isinstance(done, dict) else {}
        return runs

    def stored_hash(self, run_id):
        """The hash of what a stored run was made from, read from its own files (so that a
        scenario edited since is seen)."""
        folder = self.run_dir(run_id)
        try:
            scenario = read_json(folder / "scenario.json")
            preset = folder / "preset.ini"
            preset_sha = sha256(preset.read_bytes()) if preset.is_file() else None
            fork = read_json(folder / "fork.json") if (folder / "fork.json").is_file() else None
        except (ExperimentError, OSError):
            return None
        if any(not (folder / name).is_file() for name in OUTPUTS):
            return None
        return run_identity(scenario, preset_sha, fork)

    def saved_world(self, exp):
        """The experiment's saved world as the folder keeps it: copied in once, named by its
        content, so that every run reads what its record names."""
        target = self.path / "states" / f"{exp.from_state_sha}.json"
        if target.is_file():
            return target
        try:
            text = Path(exp.from_state).read_text(encoding="utf-8")
        except (OSError, UnicodeDecodeError) as e:
            raise FolderError(f"{exp.from_state}: {getattr(e, 'strerror', None) or e}") from None
        if sha256(text.encode("utf-8")) != exp.from_state_sha:
            raise FolderError(f"{exp.from_state}: changed since the experiment was read; run again")
        target.parent.mkdir(exist_ok=True)
        write_atomic(target, text)
        return target

    def warm_up_dir(self, name):
        return self.path / "warm-ups" / name

    def stored_warm_up(self, warm):
        """The saved world of a warm-up made as planned, or None: its record must name the
        planned identity and its scenario must still hash to it."""
        folder = self.warm_up_dir(warm["name"])
        try:
            done = read_json(folder / "done.json")
            scenario = read_json(folder / "scenario.json")
        except (ExperimentError, OSError):
            return None
        state = folder / "state.json"
        if not isinstance(done, dict) or done.get("identity") != warm["identity"] or \
                run_identity(scenario, None) != warm["identity"] or not state.is_file():
            return None
        return state

    def classify(self, exp, stored=None):
        """Which stored runs are runs of `exp` as planned ("done"), which have a planned name
        but were made differently ("changed"), and which it does not plan ("unplanned")."""
        stored = self.stored_runs() if stored is None else stored
        done, changed, unplanned = {}, [], []
        for run_id, record in stored.items():
            run = exp.run_named(run_id)
            if run is None:
                unplanned.append(run_id)
                continue
            if record.get("scenario") == run["scenario"] and self.stored_hash(run_id) == run["scenario"]:
                done[run_id] = run
            else:
                changed.append(run_id)
        return {"done": done, "changed": changed, "unplanned": unplanned}

    def delete_run(self, run_id):
        folder = self.run_dir(run_id)
        trash = folder.with_name(temp_name(run_id))
        try:
            os.rename(folder, trash)
        except FileNotFoundError:
            return
        shutil.rmtree(trash, ignore_errors=True)

    def failures(self):
        """{run id: (its plan line's hash, message)} of the failed runs recorded."""
        out = {}
        folder = self.path / "failed"
        if not folder.is_dir():
            return out
        for entry in sorted(folder.glob("*.json")):
            try:
                rec = read_json(entry)
                out[entry.stem] = (rec["run"]["scenario"], str(rec["message"]))
            except (ExperimentError, KeyError, TypeError):
                continue
        return out
