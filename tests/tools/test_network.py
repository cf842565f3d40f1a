"""The rdr tool on a network port: rdr-sim behind a private ser2net (its own YAML file,
127.0.0.1 only, started here and stopped by its pid), reached as rfc2217://."""
import os
import shutil
import signal
import socket
import subprocess
import time

import pytest

from conftest import TIMEOUT_MS, run, run_json

SER2NET = shutil.which("ser2net") or ("/usr/sbin/ser2net" if os.access("/usr/sbin/ser2net", os.X_OK)
                                      else None)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.fixture
def ser2net(tmp_path):
    """Puts ser2net in front of a simulator's pty; returns the rfc2217:// name."""
    if SER2NET is None:
        pytest.skip("ser2net is not installed (scripts/setup installs it)")
    started = []

    def start(device):
        port = free_port()
        config = tmp_path / "ser2net.yaml"
        config.write_text(f"""connection: &reader
    accepter: telnet(rfc2217),tcp(nodelay=true),127.0.0.1,{port}
    connector: serialdev,{device},9600n81,local
    options:
      kickolduser: true
      chardelay: false
""")
        log = open(tmp_path / "ser2net.log", "w")
        proc = subprocess.Popen([SER2NET, "-n", "-u", "-d", "-c", str(config),
                                 "-P", str(tmp_path / "ser2net.pid")], stdout=log, stderr=log)
        started.append((proc, log))
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", port), 1).close()
                break
            except OSError:
                time.sleep(0.05)
        return f"rfc2217://127.0.0.1:{port}"

    yield start
    for proc, log in started:
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=10)
        log.close()


def test_probe_over_rfc2217_finds_the_reader(sim, ser2net):
    s = sim("--baud", "57600")
    url = ser2net(s.port)
    document = run_json("probe", url, "--timeout", TIMEOUT_MS)
    reader = document["reader"]
    assert (reader["model"], reader["baud"], reader["protocol"]) == ("Polyband 1.07", 57600,
                                                                      "binary")


def test_refused_network_port_is_no_reader():
    result = run("probe", f"rfc2217://127.0.0.1:{free_port()}", "--timeout", TIMEOUT_MS)
    assert result.returncode == 1, result.stdout + result.stderr
