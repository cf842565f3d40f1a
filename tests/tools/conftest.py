"""Runs the rdr tool as a user would: as a process against rdr-sim processes.

RDR_TOOL and RDR_SIM name the built programs (CTest sets them)."""
import json
import os
import select
import signal
import subprocess
import time

import pytest

TOOL = os.environ.get("RDR_TOOL", "")
SIM = os.environ.get("RDR_SIM", "")

# Short response time-outs keep failed tries quick; generous enough for sanitizer builds.
TIMEOUT_MS = "150"

# Key and image of the simulator's test firmware.
FIRMWARE_KEY = "000102030405060708090A0B0C0D0E0F"


def pytest_collection_modifyitems(config, items):
    if not (os.access(TOOL, os.X_OK) and os.access(SIM, os.X_OK)):
        skip = pytest.mark.skip(reason="RDR_TOOL and RDR_SIM must name the built programs")
        for item in items:
            item.add_marker(skip)


class Sim:
    """One rdr-sim process; its port is the first line it prints."""

    def __init__(self, args, log_path):
        self.log_path = log_path
        self.log = open(log_path, "w")
        self.proc = subprocess.Popen([SIM, *args], stdout=subprocess.PIPE, stderr=self.log,
                                     text=True)
        ready, _, _ = select.select([self.proc.stdout], [], [], 10)
        assert ready, "rdr-sim printed no port"
        self.port = self.proc.stdout.readline().strip()
        assert self.port, "rdr-sim printed an empty line"

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()
        return self.proc.returncode

    def wait_for_log(self, condition, seconds=5):
        """Whether the log came to satisfy `condition` within `seconds`."""
        deadline = time.monotonic() + seconds
        while not condition(self.log_text()):
            if time.monotonic() > deadline:
                return False
            time.sleep(0.05)
        return True

    def log_text(self):
        self.log.flush()
        with open(self.log_path) as f:
            return f.read()


@pytest.fixture(autouse=True)
def private_cache(tmp_path, monkeypatch):
    """Each test has a settings cache of its own, and no default port from outside."""
    monkeypatch.setenv("XDG_CACHE_HOME", str(tmp_path / "cache"))
    monkeypatch.delenv("RDR_PORT", raising=False)
    return tmp_path / "cache" / "rdr" / "ports"


@pytest.fixture
def sim(tmp_path):
    """Starts rdr-sim with the given options; every one started is stopped (SIGTERM, exit 0)."""
    started = []

    def start(*args):
        s = Sim(list(args), tmp_path / f"sim{len(started)}.log")
        started.append(s)
        return s

    yield start
    for s in started:
        assert s.stop() == 0, "rdr-sim did not end cleanly"


def run(*args, timeout=60):
    """Runs rdr; returns the completed process (text stdout and stderr)."""
    return subprocess.run([TOOL, *args], capture_output=True, text=True, timeout=timeout)


def fixed(baud, protocol):
    """Common options for fixed settings instead of probing."""
    return ["--baud", str(baud), "--protocol", protocol, "--timeout", TIMEOUT_MS]


def run_json(*args, code=0):
    result = run(*args, "--json")
    assert result.returncode == code, result.stdout + result.stderr
    return json.loads(result.stdout)


def wait_for_lines(stream, count, seconds):
    """Reads until `count` lines came from `stream` or `seconds` passed; returns them."""
    lines = []
    deadline = time.monotonic() + seconds
    while len(lines) < count and time.monotonic() < deadline:
        ready, _, _ = select.select([stream], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            break
        line = stream.readline()
        if not line:
            break
        lines.append(line)
    return lines
