"""The cluster path for real: a single-node Slurm with munge of its own, on private ports,
takes an experiment through `trelvo-experiment slurm --submit`, and its report equals a
local run's. Where the daemons cannot start here, the test is reported skipped with why."""

import getpass
import json
import os
import shutil
import signal
import socket
import subprocess
import time
from pathlib import Path

import pytest

TOOL = Path(__file__).resolve().parents[2] / "tools" / "trelvo-experiment"
DAEMONS = ("munged", "mungekey", "slurmctld", "slurmd", "sbatch", "squeue", "scontrol")
# A replicates rule that cannot be met at 2 runs: the report job must submit a second batch.
EXPERIMENT = {
    "width": 400, "height": 300, "in": [200, 150], "out": [230, 170], "frames": 60, "seed": 11,
    "vary": {"sensorial_radius": [20, 80]},
    "replicates": {"min": 2, "max": 3, "until": {"share_out": 0.0001}},
    "commands": [{"frame": 0, "do": "release_regular", "count": "6"}],
}


def _free_ports(n):
    sockets = [socket.socket() for _ in range(n)]
    for s in sockets:
        s.bind(("127.0.0.1", 0))
    ports = [s.getsockname()[1] for s in sockets]
    for s in sockets:
        s.close()
    return ports


def _tail(path, lines=3):
    try:
        return " / ".join(Path(path).read_text(errors="replace").strip().splitlines()[-lines:])
    except OSError:
        return "no log"


class Cluster:
    """munged, slurmctld and slurmd in one private folder; every daemon it started is
    stopped by `stop`, whatever happened."""

    def __init__(self, root):
        self.root = root
        self.env = dict(os.environ, SLURM_CONF=str(root / "slurm.conf"))
        self.pids = []

    def _start(self, args, pid_file, log):
        done = subprocess.run(args, capture_output=True, text=True, env=self.env, timeout=60)
        for _ in range(100):
            if pid_file.is_file() and pid_file.read_text().strip().isdigit():
                self.pids.append(int(pid_file.read_text()))
                return
            time.sleep(0.05)
        raise RuntimeError(f"{Path(args[0]).name} did not start: "
                           f"{(done.stderr or done.stdout).strip()[:200] or _tail(log)}")

    def start(self):
        r = self.root
        for d in ("munge", "state", "spool", "log"):
            (r / d).mkdir(mode=0o700)
        os.chmod(r, 0o700)  # munged refuses a key or socket others could reach
        subprocess.run(["mungekey", "-c", "-k", str(r / "munge" / "munge.key")], check=True,
                       capture_output=True, timeout=60)
        sock = r / "munge" / "munge.sock"
        self._start(["munged", "--force", f"--socket={sock}", f"--key-file={r / 'munge' / 'munge.key'}",
                     f"--log-file={r / 'log' / 'munged.log'}", f"--pid-file={r / 'munge' / 'munged.pid'}",
                     f"--seed-file={r / 'munge' / 'munged.seed'}"],
                    r / "munge" / "munged.pid", r / "log" / "munged.log")
        self.munge_socket = sock
        user = getpass.getuser()
        ctld, node = _free_ports(2)
        cpus = min(os.cpu_count() or 1, 4)
        (r / "slurm.conf").write_text(f"""ClusterName=trelvotest
SlurmctldHost={socket.gethostname().split('.')[0]}(127.0.0.1)
SlurmctldPort={ctld}
SlurmdPort={node}
SlurmUser={user}
SlurmdUser={user}
AuthType=auth/munge
AuthInfo=socket={sock}
CredType=cred/munge
StateSaveLocation={r / 'state'}
SlurmdSpoolDir={r / 'spool'}
SlurmctldPidFile={r / 'slurmctld.pid'}
SlurmdPidFile={r / 'slurmd.pid'}
SlurmctldLogFile={r / 'log' / 'slurmctld.log'}
SlurmdLogFile={r / 'log' / 'slurmd.log'}
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
ReturnToService=2
NodeName=trelvo1 NodeHostname={socket.gethostname().split('.')[0]} NodeAddr=127.0.0.1 CPUs={cpus} State=UNKNOWN
PartitionName=test Nodes=ALL Default=YES MaxTime=INFINITE State=UP
""")
        self._start(["slurmctld", "-c"], r / "slurmctld.pid", r / "log" / "slurmctld.log")
        self._start(["slurmd", "-N", "trelvo1"], r / "slurmd.pid", r / "log" / "slurmd.log")
        for _ in range(200):
            state = subprocess.run(["sinfo", "-h", "-o", "%t"], capture_output=True, text=True, env=self.env)
            if state.stdout.strip() == "idle":
                return
            time.sleep(0.1)
        raise RuntimeError(f"the node did not come up: {_tail(r / 'log' / 'slurmd.log')}")

    def wait_idle(self, seconds):
        """Until no job is queued or running; False if that takes longer."""
        deadline = time.time() + seconds
        while time.time() < deadline:
            queued = subprocess.run(["squeue", "-h"], capture_output=True, text=True, env=self.env)
            if queued.returncode == 0 and not queued.stdout.strip():
                return True
            time.sleep(0.2)
        return False

    def stop(self):
        subprocess.run(["scontrol", "shutdown"], capture_output=True, env=self.env, timeout=30)
        for pid in reversed(self.pids):
            for sig in (signal.SIGTERM, signal.SIGKILL):
                try:
                    os.kill(pid, sig)
                except ProcessLookupError:
                    break
                for _ in range(50):
                    try:
                        os.kill(pid, 0)
                    except ProcessLookupError:
                        break
                    time.sleep(0.1)
                else:
                    continue
                break


@pytest.fixture
def cluster(tmp_path):
    missing = [d for d in DAEMONS if shutil.which(d) is None]
    if missing:
        pytest.skip(f"Slurm or munge is not installed here (no {', '.join(missing)})")
    c = Cluster(tmp_path / "slurm")
    c.root.mkdir()
    try:
        c.start()
    except (RuntimeError, OSError, subprocess.SubprocessError) as e:
        c.stop()
        pytest.skip(f"a private Slurm could not start here: {e}")
    yield c
    c.stop()


def test_an_experiment_submitted_to_slurm_reports_as_a_local_run(tmp_path, cluster):
    exp = tmp_path / "e.json"
    exp.write_text(json.dumps(EXPERIMENT))
    out = tmp_path / "out"
    done = subprocess.run([str(TOOL), "slurm", str(exp), "-o", str(out), "--chunk", "3", "--submit",
                           "--time=10"], capture_output=True, text=True, env=cluster.env, timeout=120)
    assert done.returncode == 0, done.stderr
    assert "(2 tasks of at most 3 runs, 4 runs)" in done.stdout
    assert "submitted job array " in done.stdout
    # The report job submits the rule's second batch; then a report of that.
    assert cluster.wait_idle(240), "the jobs did not finish in time"
    logs = sorted((tmp_path / "out.slurm" / "logs").iterdir())
    assert len([p for p in logs if p.name.startswith("report-")]) == 2, [p.name for p in logs]
    said = "".join(p.read_text() for p in logs if p.name.startswith("report-"))
    assert "submitted job array" in said and "nothing to submit" in said, said
    local = tmp_path / "local"
    ran = subprocess.run([str(TOOL), "run", str(exp), "-o", str(local), "--no-progress"],
                         capture_output=True, text=True, timeout=300)
    assert ran.returncode == 0, ran.stderr
    assert len(list((out / "runs").glob("p*-r*"))) == 6
    assert (out / "report" / "summary.csv").read_bytes() == (local / "report" / "summary.csv").read_bytes()
