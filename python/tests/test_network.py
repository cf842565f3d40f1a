"""A reader on a network port: rdr-sim behind a private ser2net (its own YAML file,
127.0.0.1 only, stopped by its pid), opened as rfc2217:// and socket://."""
import os
import shutil
import signal
import socket
import subprocess
import time
from pathlib import Path
from typing import Callable, Iterator, List

import pytest

import rdr

SER2NET = shutil.which("ser2net") or (
    "/usr/sbin/ser2net" if os.access("/usr/sbin/ser2net", os.X_OK) else None
)


def _free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return int(s.getsockname()[1])


@pytest.fixture
def ser2net(tmp_path: Path) -> Iterator[Callable[[str, bool, int], str]]:
    """Puts ser2net in front of a pty; returns the network port name."""
    if SER2NET is None:
        pytest.skip("ser2net is not installed (scripts/setup installs it)")
    started: List["subprocess.Popen[bytes]"] = []

    def start(device: str, rfc2217: bool, baud: int) -> str:
        port = _free_port()
        accepter = "telnet(rfc2217),tcp(nodelay=true)" if rfc2217 else "tcp(nodelay=true)"
        config = tmp_path / "ser2net.yaml"
        config.write_text(
            "connection: &reader\n"
            f"    accepter: {accepter},127.0.0.1,{port}\n"
            f"    connector: serialdev,{device},{baud}n81,local\n"
            "    options:\n      kickolduser: true\n      chardelay: false\n"
        )
        assert SER2NET is not None
        # Under the sanitizer build the interpreter preloads their runtime; ser2net must not.
        environment = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
        proc = subprocess.Popen(
            [SER2NET, "-n", "-u", "-d", "-c", str(config), "-P", str(tmp_path / "pid")],
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
            env=environment,
        )
        started.append(proc)
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", port), 1).close()
                break
            except OSError:
                time.sleep(0.05)
        return f"{'rfc2217' if rfc2217 else 'socket'}://127.0.0.1:{port}"

    yield start
    for proc in started:
        os.kill(proc.pid, signal.SIGTERM)
        proc.wait(timeout=10)


@pytest.mark.parametrize("rfc2217", [True, False], ids=["rfc2217", "socket"])
def test_probing_finds_the_reader_on_a_network_port(start_sim, ser2net, rfc2217):
    sim = start_sim("--baud", "38400", "--protocol", "ascii")
    url = ser2net(sim.port, rfc2217, 38400)
    with rdr.open(url, timeout=0.1) as reader:
        assert reader.port == url
        assert reader.type_text == "Polyband 1.07"
        if rfc2217:
            assert reader.baud == 38400


def test_a_refused_network_port_raises_open_error():
    with pytest.raises(rdr.OpenError):
        rdr.open(f"rfc2217://127.0.0.1:{_free_port()}", 9600, "binary", timeout=0.1)
