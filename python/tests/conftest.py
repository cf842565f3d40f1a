"""Fixtures: rdr-sim processes on pseudo-terminals, one per test, ended by their PID."""

from __future__ import annotations

import os
import shutil
import signal
import subprocess
import sys
from pathlib import Path
from typing import Callable, Iterator, List

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

import rdr  # noqa: E402

BAUD = 115200
# Room for the simulated card's answers, also under load; a lost answer still ends quickly.
TIMEOUT = 0.15
DEMO_AID = bytes.fromhex("010203")
KEY0 = bytes.fromhex("00112233445566778899AABBCCDDEEFF")
KEY1 = bytes.fromhex("0123456789ABCDEF")
HOST_KEY = bytes.fromhex("404142434445464748494A4B4C4D4E4F")
FIRMWARE_KEY = "000102030405060708090A0B0C0D0E0F"


def _simulator() -> str:
    path = os.environ.get("RDR_SIM") or shutil.which("rdr-sim")
    if not path:
        pytest.skip("rdr-sim not found: set RDR_SIM to the simulator program")
    return path


@pytest.fixture(scope="session")
def sim_program() -> str:
    return _simulator()


class Sim:
    """One running rdr-sim and the port it serves."""

    def __init__(self, process: "subprocess.Popen[str]", port: str) -> None:
        self.process = process
        self.port = port

    def stop(self) -> None:
        if self.process.poll() is None:
            os.kill(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.kill(self.process.pid, signal.SIGKILL)
                self.process.wait()


@pytest.fixture
def start_sim(sim_program: str) -> Iterator[Callable[..., Sim]]:
    """Starts rdr-sim with the given options; every one started is stopped at teardown."""
    started: List[Sim] = []

    def start(*options: str) -> Sim:
        process = subprocess.Popen(
            [sim_program, *options], stdout=subprocess.PIPE, text=True
        )
        assert process.stdout is not None
        port = process.stdout.readline().strip()
        sim = Sim(process, port)
        started.append(sim)
        if not port:
            sim.stop()
            pytest.fail(f"rdr-sim {' '.join(options)} printed no port")
        return sim

    yield start
    for sim in started:
        sim.stop()


@pytest.fixture(params=["binary", "ascii"])
def protocol(request: pytest.FixtureRequest) -> str:
    return str(request.param)


@pytest.fixture
def open_reader(
    start_sim: Callable[..., Sim], protocol: str
) -> Iterator[Callable[..., rdr.Reader]]:
    """Opens a reader at fixed settings on a simulator started with ``options``."""
    readers: List[rdr.Reader] = []

    def opener(*options: str) -> rdr.Reader:
        sim = start_sim("--protocol", protocol, "--baud", str(BAUD), *options)
        reader = rdr.open(sim.port, BAUD, protocol, timeout=TIMEOUT)
        readers.append(reader)
        return reader

    yield opener
    for reader in readers:
        reader.close()


@pytest.fixture
def card(open_reader: Callable[..., rdr.Reader]) -> rdr.DESFire:
    """A session with the activated demo card."""
    return open_reader("--activated").desfire()
