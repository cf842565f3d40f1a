"""rdr ports, probe, keywords, send and config, and the exit codes they share."""
import json
import re

import pytest

from conftest import TIMEOUT_MS, fixed, run, run_json


def test_help_documents_the_exit_codes():
    result = run("--help")
    assert result.returncode == 0
    for text in ("Exit codes", "1 no reader", "2 usage error", "3 refused"):
        assert text in result.stdout


@pytest.mark.parametrize("args", [
    [],                                            # no subcommand
    ["nosuch"],                                    # unknown subcommand
    ["probe"],                                     # missing port
    ["send", "/dev/null"],                         # missing command
    ["--baud", "1234", "probe", "/dev/null"],      # a rate no reader has
    ["--protocol", "morse", "probe", "/dev/null"],
    ["send", "/dev/null", "v", "--bogus"],
    ["config", "/dev/null", "--station", "0"],
    ["firmware", "/dev/null", "image.bin"],        # no key
    ["firmware", "/dev/null", "image.bin", "--key", "00", "--key-file", "k"],
    ["desfire", "/dev/null"],                      # no operation
    ["desfire", "/dev/null", "read", "x"],
    ["desfire", "/dev/null", "auth"],              # no key
    ["desfire", "/dev/null", "auth", "--key", "0011"],   # a key of neither length
    ["desfire", "/dev/null", "select", "0102"],    # an AID of two bytes
])
def test_usage_errors_exit_2(args):
    result = run(*args)
    assert result.returncode == 2, result.stdout + result.stderr
    assert result.stderr


def test_bad_data_is_a_usage_error_before_any_port_is_opened():
    result = run("send", "/nonexistent/port", "v", "XYZ", "--hex")
    assert result.returncode == 2
    assert "hexadecimal" in result.stderr


def test_no_reader_exits_1(sim):
    assert run("probe", "/nonexistent/port").returncode == 1
    # A reader at 9600 does not answer a host that only tries 115200.
    s = sim("--baud", "9600")
    result = run("probe", s.port, *fixed(115200, "binary"), "--json")
    assert result.returncode == 1
    document = json.loads(result.stdout)
    assert document["found"] is False
    assert [t["answered"] for t in document["tries"]] == [False]
    assert "no reader" in result.stderr


def test_probe_shows_every_try_and_describes_the_reader(sim):
    s = sim("--baud", "115200", "--flag-byte", "--station", "7")
    document = run_json("probe", s.port, "--timeout", TIMEOUT_MS)
    tries = [(t["baud"], t["protocol"], t["answered"]) for t in document["tries"]]
    assert tries == [(9600, "ascii", False), (9600, "binary", False),
                     (115200, "ascii", False), (115200, "binary", True)]
    reader = document["reader"]
    assert (reader["model"], reader["version"]) == ("Polyband 1.07", "1.07")
    assert (reader["baud"], reader["protocol"], reader["station"]) == (115200, "binary", 7)
    assert reader["device_id"] == "123456789A"
    assert reader["binary_protocol"]["flag_byte"] is True
    assert reader["binary_protocol"]["last_flag"] == 1


def test_probe_text_names_the_tries_and_the_reader(sim):
    s = sim("--protocol", "ascii", "--model", "Tav 1.02")
    result = run("probe", s.port, "--baud", "9600", "--timeout", TIMEOUT_MS)
    assert result.returncode == 0, result.stderr
    assert "9600 baud ascii  answered" in result.stdout
    assert "Tav 1.02" in result.stdout
    assert "identification  123456789A" in result.stdout


@pytest.mark.parametrize("model,present,absent", [
    ("Polyband 1.07", ["use icode uid", "iso reqb"], ["write masterkey", "use tagit"]),
    ("Cobalt 1.00", ["write masterkey", "iso reqa"], ["use iso14443a", "iso reqb", "led red"]),
    ("Bootloader 1.00", ["reset", "version"], ["antenna on", "iso reqa"]),
])
def test_keywords_follow_the_model(sim, model, present, absent):
    s = sim("--model", model)
    document = run_json("keywords", s.port, *fixed(9600, "binary"))
    assert document["model"] == model
    available = {k["keyword"]: k["available"] for k in document["keywords"]}
    assert len(available) == 50
    assert [k["code"] for k in document["keywords"]] == list(range(1, 51))
    for keyword in present:
        assert available[keyword] is True, keyword
    for keyword in absent:
        assert available[keyword] is False, keyword
    assert document["available"] == sum(available.values())


@pytest.mark.parametrize("protocol", ["ascii", "binary"])
def test_send_keyword_and_raw_commands(sim, protocol):
    s = sim("--protocol", protocol, "--baud", "57600")
    opts = fixed(57600, protocol)
    document = run_json("send", s.port, "version", *opts)
    assert document["answer_text"] == "Polyband 1.07"
    assert document["keyword_available"] is True
    # Raw command with hex data: the register of the station address, the same byte in
    # both protocols.
    document = run_json("send", s.port, "rp", "0A", "--hex", *opts)
    assert document["answer_hex"] == "01"
    # The reader's unknown-command answer is a refusal.
    result = run("send", s.port, "zz", *opts)
    assert result.returncode == 3, result.stdout + result.stderr


def test_send_trace_decodes_binary_frames(sim):
    s = sim("--station", "3")
    result = run("send", s.port, "version", "--trace", *fixed(9600, "binary"))
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0] == '-> to station 03, 1 byte: 76  "v"  (check ok)'
    assert lines[1].startswith("<- from 00, 13 bytes: 50 6F")
    assert '"Polyband 1.07"  (check ok)' in lines[1]
    document = run_json("send", s.port, "version", "--trace", *fixed(9600, "binary"))
    sent, received = document["trace"]
    assert sent == {"direction": "sent", "bytes": "020301767403", "address": 3, "payload": "76",
                    "check_ok": True}
    assert received["payload"] == "506F6C7962616E6420312E3037"


def test_send_of_a_keyword_the_model_lacks_is_refused(sim):
    s = sim("--model", "Bootloader 1.00")
    result = run("send", s.port, "antenna on", *fixed(9600, "binary"))
    assert result.returncode == 3
    assert "no command for" in result.stderr


def test_config_moves_the_reader_to_a_new_rate(sim):
    s = sim()
    # The top-level --baud opens; config's own --baud is the new rate.
    document = run_json("--baud", "9600", "--protocol", "binary", "--timeout", TIMEOUT_MS,
                        "config", s.port, "--baud", "115200", "--station", "4")
    assert document["before"] == {"baud": 9600, "protocol": "binary", "station": 1}
    assert document["applied"] == {"baud": 115200, "protocol": "binary", "station": 4}
    assert document["answers"] is True
    document = run_json("probe", s.port, *fixed(115200, "binary"))
    assert document["reader"]["station"] == 4
    # And on to the ascii protocol, found again by probing that protocol's rates.
    run_json("--baud", "115200", "--protocol", "binary", "--timeout", TIMEOUT_MS,
             "config", s.port, "--protocol", "ascii")
    document = run_json("probe", s.port, "--protocol", "ascii", "--timeout", TIMEOUT_MS)
    assert (document["reader"]["baud"], document["reader"]["protocol"]) == (115200, "ascii")


def test_config_needs_a_setting():
    assert run("config", "/dev/null").returncode == 2


def test_ports_lists_as_json():
    document = run_json("ports")
    assert isinstance(document["ports"], list)
    assert all(isinstance(p, str) and p for p in document["ports"])


def test_demo_runs_a_whole_session_without_hardware():
    result = run("demo", timeout=120)
    assert result.returncode == 0, result.stdout[-2000:] + result.stderr[-2000:]
    # What the session did, not only that it ran: each step done, with the results it shows.
    summary = result.stdout[result.stdout.index("Summary"):]
    for step in ("probing", "model and identification", "faster rate", "card activation",
                 "DESFire personalisation", "records and values", "SAM authentication",
                 "firmware update"):
        assert re.search(rf"^\s+{step}\s+done\b", summary, re.M), step
    for shown in (r'read back, deciphered\s+"Personalised by rdr demo"',
                  r"value after the commit\s+115$", r"value after the abort\s+115$",
                  r"value of file 3 \(enciphered\)\s+100$",
                  r"chunks the bootloader accepted\s+16$"):
        assert re.search(shown, result.stdout, re.M), shown
