"""The scripting contract: exit 0 only when every step succeeded, one JSON document with "ok"
and "error" in every case, shaped as on success; the settings cache; port names with their
settings; RDR_PORT."""
import json
import os
import signal
import subprocess
import time

import pytest

from conftest import SIM, TOOL, Sim, fixed, run, run_json

KEY0 = "00112233445566778899AABBCCDDEEFF"

# Every subcommand, as a script would call it; {port} is filled in.
SUBCOMMANDS = [
    ["probe", "{port}"],
    ["send", "{port}", "v"],
    ["keywords", "{port}"],
    ["watch", "{port}", "--count", "1"],
    ["config", "{port}", "--station", "3"],
    ["firmware", "{port}", "{image}", "--key", "000102030405060708090A0B0C0D0E0F"],
    ["desfire", "{port}", "info"],
    ["desfire", "{port}", "select", "010203"],
    ["desfire", "{port}", "auth", "--key", KEY0],
    ["desfire", "{port}", "read", "1"],
    ["desfire", "{port}", "write", "1", "00"],
    ["desfire", "{port}", "value", "3"],
    ["desfire", "{port}", "credit", "3", "1"],
    ["desfire", "{port}", "debit", "3", "1"],
    ["desfire", "{port}", "limited-credit", "3", "1"],
    ["desfire", "{port}", "records", "4"],
    ["desfire", "{port}", "add-record", "4", "00"],
    ["desfire", "{port}", "clear", "4"],
    ["desfire", "{port}", "op", "11"],
    ["desfire", "{port}", "format", "--yes", "--key", KEY0],
    ["desfire", "{port}", "change-key-settings", "0F", "--key", KEY0],
    ["desfire", "{port}", "set-configuration", "--disable-format", "--yes", "--key", KEY0],
]


def words(command, port, image):
    return [w.format(port=port, image=image) for w in command]


def check_failure_document(result, code):
    assert result.returncode == code, result.stdout + result.stderr
    lines = result.stdout.splitlines()
    assert len(lines) == 1, result.stdout
    document = json.loads(lines[0])
    assert document["ok"] is False
    assert set(document["error"]) == {"code", "message"}
    assert document["error"]["code"] and document["error"]["message"]
    return document


@pytest.mark.parametrize("command", SUBCOMMANDS, ids=[" ".join(c[:3]) for c in SUBCOMMANDS])
def test_every_subcommand_fails_with_one_document(tmp_path, command):
    image = tmp_path / "image.bin"
    image.write_bytes(bytes(300))
    result = run(*words(command, str(tmp_path / "missing"), str(image)), "--json")
    document = check_failure_document(result, 1)
    assert document["error"]["code"] == "no_such_port"


@pytest.mark.parametrize("args", [["frob"], ["ports", "--bogus"], ["demo", "extra"],
                                  ["send"], ["desfire", "x", "read", "99"]])
def test_usage_errors_are_documents_too(args):
    result = run(*args, "--json")
    assert check_failure_document(result, 2)["error"]["code"] == "usage"


def test_unknown_subcommand_and_nested_help():
    result = run("frob")
    assert result.returncode == 2
    assert 'unknown subcommand "frob"' in result.stderr and "probe" in result.stderr
    result = run("desfire", "read", "--help")
    assert result.returncode == 0
    assert "Usage: rdr desfire read" in result.stdout


@pytest.mark.parametrize("command", [["send", "{port}", "v"], ["keywords", "{port}"],
                                     ["probe", "{port}"], ["desfire", "{port}", "info"]],
                         ids=["send", "keywords", "probe", "desfire info"])
def test_a_failure_has_the_members_of_a_success(sim, tmp_path, command):
    s = sim("--baud", "9600")
    opts = ["--baud", "9600", "--timeout", "150"]
    good = run_json(*words(command, s.port, ""), *opts)
    assert good["ok"] is True and good["error"] is None
    result = run(*words(command, str(tmp_path / "missing"), ""), *opts, "--json")
    bad = check_failure_document(result, 1)
    assert list(bad) == list(good), "the same members, in the same order"


@pytest.mark.parametrize("after", [4, 12])
def test_reader_dying_mid_command_fails_the_run(tmp_path, after):
    """desfire info while the reader goes away after `after` commands: a failed step is never
    exit 0, and the document keeps its shape."""
    s = Sim(["--baud", "9600", "--wire-time", "--verbose"], tmp_path / "sim.log")
    try:
        info = subprocess.Popen([TOOL, "--json", "--baud", "9600", "--protocol", "binary",
                                 "--timeout", "150", "desfire", s.port, "info"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        assert s.wait_for_log(lambda log: log.count("rdr-sim: <-") >= after, 20)
        s.proc.kill()
        out, err = info.communicate(timeout=60)
    finally:
        s.proc.kill()
        s.proc.wait()
        s.log.close()
    assert info.returncode in (1, 3), err
    document = json.loads(out)
    assert document["ok"] is False
    assert document["error"]["code"] in ("no_answer", "no_card", "refused", "no_reader"), document
    assert isinstance(document["applications"], list)


def test_second_send_uses_the_cached_settings(sim, private_cache):
    s = sim("--baud", "57600", "--verbose")
    begin = time.monotonic()
    first = run("send", s.port, "v", "--timeout", "50")
    first_seconds = time.monotonic() - begin
    assert first.returncode == 0, first.stderr
    assert f"57600 binary {s.port}" in private_cache.read_text()
    assert s.wait_for_log(lambda log: "ignored bytes at 9600 baud" in log), "the first probed"
    probed = len(s.log_text())
    begin = time.monotonic()
    second = run("send", s.port, "v", "--timeout", "50")
    second_seconds = time.monotonic() - begin
    assert second.returncode == 0, second.stderr
    assert second.stdout == first.stdout
    assert s.wait_for_log(lambda log: log.count('<- "v"') >= 4)
    assert "ignored bytes" not in s.log_text()[probed:], "the second did not probe"
    assert second_seconds * 10 <= first_seconds, (first_seconds, second_seconds)


def test_the_cache_gives_way_when_the_reader_moved(sim, private_cache):
    s = sim("--baud", "9600")
    assert run("send", s.port, "v", "--timeout", "50").returncode == 0
    assert f"9600 binary {s.port}" in private_cache.read_text()
    # The reader moves to 115200: the cached try fails, probing finds it, the cache follows.
    run_json("--baud", "9600", "--protocol", "binary", "config", s.port, "--baud", "115200")
    private_cache.write_text(f"9600 binary {s.port}\n")
    assert run("send", s.port, "v", "--timeout", "50").returncode == 0
    assert f"115200 binary {s.port}" in private_cache.read_text()
    # --no-cache neither reads nor writes it.
    private_cache.write_text("")
    assert run("send", s.port, "v", "--timeout", "50", "--no-cache").returncode == 0
    assert private_cache.read_text() == ""


def test_port_names_carry_their_settings(sim):
    s = sim("--baud", "115200", "--protocol", "ascii")
    document = run_json("probe", f"{s.port}:115200:ascii", "--timeout", "150")
    assert [(t["baud"], t["protocol"]) for t in document["tries"]] == [(115200, "ascii")]
    assert document["port"] == s.port
    document = run_json("probe", f"{s.port}:115200", "--timeout", "150")
    assert [(t["baud"], t["protocol"]) for t in document["tries"]] == [(115200, "ascii")]
    for bad in (f"{s.port}:1234", f"{s.port}:fast:ascii"):
        result = run("probe", bad, "--json")
        assert check_failure_document(result, 2)["error"]["code"] == "usage", bad


def test_rdr_port_names_the_default_port(sim, monkeypatch):
    s = sim("--baud", "9600")
    monkeypatch.setenv("RDR_PORT", f"{s.port}:9600:binary")
    document = run_json("send", "v")
    assert document["answer_text"] == "Polyband 1.07"
    assert run_json("keywords")["model"] == "Polyband 1.07"
    assert run_json("desfire", "read", "1", "--aid", "010203")["text"].startswith("Hello")
    monkeypatch.delenv("RDR_PORT")
    result = run("keywords", "--json")
    assert check_failure_document(result, 2)["error"]["message"].startswith("no port")


def test_help_documents_the_contract():
    text = run("--help").stdout
    for words_ in ("exactly one JSON document", '"ok"', '"error"', "RDR_PORT",
                   "PORT:BAUD:PROTOCOL", "--no-cache", "XDG_CACHE_HOME", "0 only when every step"):
        assert words_ in text.replace("\n", " ").replace("  ", " ") or words_ in text, words_


def test_probing_shows_its_progress_on_a_terminal(sim):
    s = sim("--baud", "115200")
    master, slave = os.openpty()
    try:
        result = subprocess.run([TOOL, "send", s.port, "v", "--timeout", "50", "--no-cache"],
                                stdout=subprocess.PIPE, stderr=slave, text=True, timeout=60)
        os.close(slave)
        slave = -1
        shown = b""
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
    finally:
        if slave >= 0:
            os.close(slave)
        os.close(master)
    assert result.returncode == 0
    assert f"probing {s.port}:   9600 baud ascii".encode() in shown
    assert b"115200 baud binary" in shown
    # Not on a pipe: scripts get no progress lines.
    assert "probing" not in run("send", s.port, "v", "--timeout", "50", "--no-cache").stderr


def test_the_demo_under_json_leaves_stdout_to_the_document():
    result = run("demo", "--json", timeout=120)
    assert result.returncode == 0, result.stderr[-2000:]
    assert json.loads(result.stdout) == {"ok": True, "error": None}
    assert "Summary" in result.stderr
