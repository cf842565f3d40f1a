"""Why an open failed: OpenError's reason, errno and path for each way a port refuses, port
names with their settings, and the binding of the extension export."""

from __future__ import annotations

import errno
import json
import os
import pty
import subprocess
import sys
from pathlib import Path
from typing import Callable, Dict, Iterator, Optional, Tuple

import pytest

import rdr
from conftest import BAUD, TIMEOUT, Sim

NOBODY = 65534
PACKAGE = str(Path(__file__).resolve().parents[1])

Made = Tuple[str, Dict[str, object]]


def _missing(tmp_path: Path, start_sim: Callable[..., Sim]) -> Made:
    return str(tmp_path / "nonexistent"), {}


def _permission_denied(tmp_path: Path, start_sim: Callable[..., Sim]) -> Made:
    return start_sim("--baud", str(BAUD)).port, {"unprivileged": True}


def _busy(tmp_path: Path, start_sim: Callable[..., Sim]) -> Made:
    port = start_sim("--baud", str(BAUD)).port
    return port, {"holder": rdr.open(port, BAUD, "binary", timeout=TIMEOUT)}


def _plain_file(tmp_path: Path, start_sim: Callable[..., Sim]) -> Made:
    (tmp_path / "file").write_text("not a port\n")
    return str(tmp_path / "file"), {}


def _directory(tmp_path: Path, start_sim: Callable[..., Sim]) -> Made:
    return str(tmp_path), {}


def _dead_reader(tmp_path: Path, start_sim: Callable[..., Sim]) -> Made:
    master, slave = pty.openpty()  # nobody serves it
    name = os.ttyname(slave)
    os.close(slave)
    return name, {"master": master}


def _open_unprivileged(port: str) -> Tuple[str, Optional[int], Optional[str]]:
    """Opens as a user without rights to the port: nobody when we are root, else ourselves
    on a port we took every permission away from."""
    code = (
        "import json, sys, rdr\n"
        "try:\n"
        f"    rdr.open({port!r}, {BAUD}, 'binary', timeout={TIMEOUT})\n"
        "except rdr.OpenError as e:\n"
        "    print(json.dumps([e.reason, e.errno, e.filename]))\n"
    )
    command = [sys.executable, "-c", code]
    if os.geteuid() == 0:
        command = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
                   *command]
    else:
        os.chmod(port, 0)
    env = dict(os.environ, PYTHONPATH=PACKAGE)
    result = subprocess.run(command, capture_output=True, text=True, env=env, timeout=60)
    assert result.stdout, result.stderr
    reason, number, path = json.loads(result.stdout)
    return reason, number, path


CASES = [
    (_missing, "no_such_port", {errno.ENOENT}),
    (_permission_denied, "permission_denied", {errno.EACCES}),
    (_busy, "in_use", {errno.EBUSY, errno.EWOULDBLOCK}),
    (_plain_file, "not_a_serial_port", {errno.ENOTTY}),
    (_directory, "not_a_serial_port", {errno.EISDIR}),
    (_dead_reader, "no_answer", {None}),
]


@pytest.mark.parametrize("make,reason,errnos", CASES, ids=[c[0].__name__[1:] for c in CASES])
def test_open_error_names_the_reason_and_errno(
    tmp_path: Path, start_sim: Callable[..., Sim], make: Callable[..., Made], reason: str,
    errnos: set,
) -> None:
    port, extra = make(tmp_path, start_sim)
    try:
        if extra.get("unprivileged"):
            got = _open_unprivileged(port)
            assert got == (reason, next(iter(errnos)), port)
            return
        with pytest.raises(rdr.OpenError) as raised:
            rdr.open(port, BAUD, "binary", timeout=TIMEOUT)
        error = raised.value
        assert isinstance(error, OSError)
        assert error.reason == reason
        assert error.errno in errnos
        assert error.filename == port
        assert port in str(error)
        holder = extra.get("holder")
        if holder is not None:
            assert error.holder_pid == os.getpid()
            assert f"in use by process {os.getpid()}" in str(error)
    finally:
        holder = extra.get("holder")
        if isinstance(holder, rdr.Reader):
            holder.close()
        master = extra.get("master")
        if isinstance(master, int):
            os.close(master)


def test_a_missing_port_is_not_a_silent_reader() -> None:
    # Probing too: the reason, not "no reader answered".
    with pytest.raises(rdr.OpenError) as raised:
        rdr.open("rdr-no-such-port")
    assert raised.value.reason == "no_such_port"
    assert str(raised.value) == "no such port: /dev/rdr-no-such-port"


def test_port_names_carry_their_settings(start_sim: Callable[..., Sim]) -> None:
    sim = start_sim("--protocol", "ascii", "--baud", "57600")
    with rdr.open(f"{sim.port}:57600:ascii", timeout=TIMEOUT) as reader:
        assert reader.config.baud == 57600 and reader.protocol == rdr.Protocol.ASCII
    assert rdr.parse_port("/dev/ttyUSB0:115200:binary") == ("/dev/ttyUSB0", 115200,
                                                            rdr.Protocol.BINARY)
    assert rdr.parse_port("/dev/ttyUSB0:9600") == ("/dev/ttyUSB0", 9600, None)
    assert rdr.parse_port("socket://127.0.0.1:4012") == ("socket://127.0.0.1:4012", None, None)
    assert rdr.parse_port("COM3") == ("COM3", None, None)
    for bad in ("/dev/ttyUSB0:1234", "/dev/ttyUSB0:ascii"):
        with pytest.raises(ValueError):
            rdr.parse_port(bad)


def test_the_extension_export_is_bound() -> None:
    lib = rdr.binding.load()
    desfire = {name for name in rdr.binding.EXTENSIONS if name.startswith(("RDR_DF",
                                                                          "RDR_OpenDESFire",
                                                                          "RDR_CloseDESFire"))}
    assert len(desfire) == 41
    assert set(rdr.binding.EXTENSIONS) - desfire == {"RDR_GetOpenFailure",
                                                     "RDR_GetResponseLength",
                                                     "RDR_ListSerialPortsEx"}
    assert len(rdr.binding.EXPORTS) == 59
    failure = rdr.binding.OpenFailure()
    import ctypes

    with pytest.raises(rdr.OpenError):
        rdr.open("", 9600, "binary")
    assert lib.RDR_GetOpenFailure(ctypes.byref(failure)) == 8
    assert rdr.OPEN_REASONS[failure.reason] == "bad_port_name"
