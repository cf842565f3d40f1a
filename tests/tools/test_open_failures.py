"""Why an open failed, as the tool says it: the message names the reason and the path tried,
the exit code is 1, and --json carries the same as {"ok": false, "error": {code, message}}."""
import json
import os
import pty
import subprocess

import pytest

from conftest import TOOL, fixed, run, wait_for_lines

NOBODY = 65534


def unprivileged(args):
    """rdr as a user without rights to the port: nobody when we are root (setpriv), else
    ourselves on a port we took every permission away from."""
    if os.geteuid() == 0:
        return ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", TOOL,
                *args]
    os.chmod(args[1], 0)
    return [TOOL, *args]


def missing(tmp_path, sim):
    return str(tmp_path / "nonexistent"), {}


def permission_denied(tmp_path, sim):
    return sim().port, {"wrap": unprivileged}


def busy(tmp_path, sim):
    s = sim()
    holder = subprocess.Popen([TOOL, "watch", s.port, *fixed(9600, "binary")],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert wait_for_lines(holder.stdout, 1, 10), "watch did not start"
    return s.port, {"holder": holder}


def plain_file(tmp_path, sim):
    path = tmp_path / "file"
    path.write_text("not a port\n")
    return str(path), {}


def directory(tmp_path, sim):
    return str(tmp_path), {}


def dead_reader(tmp_path, sim):
    # A pseudo-terminal that nobody serves: the port opens, nothing answers.
    master, slave = pty.openpty()
    name = os.ttyname(slave)
    os.close(slave)
    return name, {"keep": master}


CASES = [
    # situation, code word, words of the message
    (missing, "no_such_port", ["no such port"]),
    (permission_denied, "permission_denied", ["permission denied", "group", "log in again"]),
    (busy, "in_use", ["in use by process"]),
    (plain_file, "not_a_serial_port", ["not a serial port"]),
    (directory, "not_a_serial_port", ["not a serial port"]),
    (dead_reader, "no_answer", ["no reader answered"]),
]


@pytest.mark.parametrize("make,code,words", CASES, ids=[c[0].__name__ for c in CASES])
def test_open_failure_names_the_reason(tmp_path, sim, make, code, words):
    port, extra = make(tmp_path, sim)
    wrap = extra.get("wrap", lambda args: [TOOL, *args])
    try:
        for output in ("text", "json"):
            args = ["send", port, "v", "--baud", "9600", "--timeout", "50", "--no-cache"]
            if output == "json":
                args.append("--json")
            result = subprocess.run(wrap(args), capture_output=True, text=True, timeout=60)
            assert result.returncode == 1, result.stdout + result.stderr
            for word in words:
                assert word in result.stderr
            assert port in result.stderr, "the message names the path tried"
            if "holder" in extra:
                assert f"in use by process {extra['holder'].pid}" in result.stderr
            if output == "json":
                document = json.loads(result.stdout)
                assert document["ok"] is False
                assert document["error"]["code"] == code
                assert document["error"]["message"] in result.stderr
                assert document["answer_hex"] is None, "the members of a success are there"
            else:
                assert result.stdout == ""
    finally:
        if "holder" in extra:
            extra["holder"].terminate()
            extra["holder"].wait(timeout=10)
        if "keep" in extra:
            os.close(extra["keep"])


def test_a_port_that_cannot_be_opened_is_not_probed(tmp_path):
    # One answer, not a line for each rate and protocol.
    path = tmp_path / "file"
    path.write_text("")
    result = run("probe", str(path), "--json")
    assert result.returncode == 1
    document = json.loads(result.stdout)
    assert document["tries"] == [] and document["found"] is False
    assert document["error"]["code"] == "not_a_serial_port"


def test_names_with_a_slash_or_in_the_current_directory_are_used_as_given(sim, tmp_path):
    s = sim("--baud", "9600")
    os.symlink(s.port, tmp_path / "nu-rel")
    for name in ("nu-rel", "./nu-rel", str(tmp_path / "nu-rel")):
        result = subprocess.run([TOOL, "send", name, "v", *fixed(9600, "binary")],
                                capture_output=True, text=True, cwd=tmp_path, timeout=60)
        assert result.returncode == 0, name + ": " + result.stderr
        assert "Polyband" in result.stdout
    # A name that is neither is taken under /dev, and the message says so.
    result = subprocess.run([TOOL, "send", "nu-rel-missing", "v"], capture_output=True,
                            text=True, cwd=tmp_path, timeout=60)
    assert result.returncode == 1
    assert "no such port: /dev/nu-rel-missing" in result.stderr
