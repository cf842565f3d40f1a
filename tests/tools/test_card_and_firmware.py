"""rdr desfire, firmware and watch against rdr-sim."""
import json
import signal
import subprocess

import pytest

from conftest import FIRMWARE_KEY, SIM, TOOL, fixed, run, run_json, wait_for_lines

KEY0 = "00112233445566778899AABBCCDDEEFF"
KEY1 = "0123456789ABCDEF"  # single DES, given once
DEMO_TEXT = "Hello from the rdr simulator"
PROTOCOLS = ["ascii", "binary"]


def card_reader(sim, protocol):
    s = sim("--protocol", protocol, "--baud", "115200")
    return s, fixed(115200, protocol)


@pytest.mark.parametrize("protocol", PROTOCOLS)
def test_desfire_info_as_json(sim, protocol):
    s, opts = card_reader(sim, protocol)
    document = run_json("desfire", s.port, "info", *opts)
    assert document["card"]["uid"] == "04521C7A2B3D80"
    assert document["card"]["sak"] == "20"
    assert document["version"]["uid"] == document["card"]["uid"]
    (app,) = document["applications"]
    assert app["aid"] == "010203"
    settings = app["key_settings"]
    assert (settings["settings"], settings["keys"]) == ("0F", 2)
    assert settings["master_key_changeable"] and settings["change_key"] == "the master key"
    files = {f["number"]: f for f in app["files"]}
    assert [(n, f["type"], f["communication"]) for n, f in sorted(files.items())] == [
        (1, "standard", "plain"), (2, "backup", "maced"), (3, "value", "enciphered"),
        (4, "linear record", "plain"), (5, "cyclic record", "maced")]
    assert files[1]["size"] == 32
    assert files[1]["access"] == {"read": "free", "write": "key 1", "read_write": "key 0",
                                  "change": "key 0"}
    assert (files[3]["lower"], files[3]["upper"]) == (0, 1000)
    assert (files[5]["record_size"], files[5]["max_records"]) == (8, 5)


@pytest.mark.parametrize("protocol", PROTOCOLS)
def test_desfire_reads_writes_and_books_in_one_session_each(sim, protocol):
    s, opts = card_reader(sim, protocol)
    app = ["--aid", "010203"]
    document = run_json("desfire", s.port, "read", "1", *app, *opts)
    assert document["text"] == DEMO_TEXT
    assert document["data"].endswith("00000000")

    # Writing the standard file takes key 1; the backup file commits.
    run_json("desfire", s.port, "write", "1", "--text", "Jello", *app, "--key-no", "1",
             "--key", KEY1, *opts)
    assert run_json("desfire", s.port, "read", "1", "--length", "5", *app, *opts)["text"] == "Jello"
    document = run_json("desfire", s.port, "write", "2", "A1B2", "--offset", "2", *app,
                        "--key-no", "1", "--key", KEY1, *opts)
    assert document["commit"]["ok"] is True
    document = run_json("desfire", s.port, "read", "2", "--length", "6", *app, "--key-no", "1",
                        "--key", KEY1, *opts)
    assert document["data"] == "0000A1B20000"  # committed, and at its offset

    assert run_json("desfire", s.port, "credit", "3", "25", *app, "--key", KEY0, *opts)["value"] == 125
    assert run_json("desfire", s.port, "debit", "3", "5", *app, "--key", KEY0, *opts)["value"] == 120

    for record in ("01" * 16, "02" * 16):
        run_json("desfire", s.port, "add-record", "4", record, *app, "--key", KEY0, *opts)
    document = run_json("desfire", s.port, "records", "4", *app, *opts)
    assert document["records"] == ["01" * 16, "02" * 16]  # in the order written


@pytest.mark.parametrize("args,status", [
    (["auth", "--aid", "010203", "--key-no", "1", "--key", KEY0], "AE"),  # wrong key
    (["read", "2", "--aid", "010203"], "AE"),                             # not authenticated
    (["read", "9", "--aid", "010203", "--key", KEY0], "F0"),              # no such file
    (["select", "0A0B0C"], "A0"),                                         # no such application
])
def test_desfire_refusals_exit_3_with_the_card_status(sim, args, status):
    s, opts = card_reader(sim, "binary")
    result = run("desfire", s.port, *args, *opts, "--json")
    assert result.returncode == 3, result.stdout + result.stderr
    document = json.loads(result.stdout)
    failed = [v for v in document.values() if isinstance(v, dict) and v.get("ok") is False]
    assert failed and failed[-1]["status"] == status


def test_desfire_generic_operation(sim):
    s, opts = card_reader(sim, "ascii")
    document = run_json("desfire", s.port, "op", "8", *opts)
    assert document["result"] == {"ok": True, "data": "010203"}
    document = run_json("desfire", s.port, "op", "25", "--file", "3", "--aid", "010203",
                        "--key", KEY0, *opts)
    assert document["data"] == "64000000"
    result = run("desfire", s.port, "op", "33", *opts)
    assert result.returncode == 3  # "?": an unused operation number


def test_desfire_without_card_is_refused(sim):
    s = sim("--card", "none")
    result = run("desfire", s.port, "info", *fixed(9600, "binary"))
    assert result.returncode == 3
    assert "no card" in result.stderr


def test_desfire_key_from_a_file_is_never_shown(sim, tmp_path):
    s, opts = card_reader(sim, "binary")
    key_file = tmp_path / "key"
    key_file.write_text(KEY0 + "\n")
    result = run("desfire", s.port, "value", "3", "--aid", "010203", "--key-file",
                 str(key_file), *opts, "--json")
    assert result.returncode == 0, result.stderr
    assert json.loads(result.stdout)["value"] == 100
    assert KEY0 not in result.stdout + result.stderr


@pytest.fixture
def firmware(tmp_path):
    image = tmp_path / "firmware.bin"
    subprocess.run([SIM, "--make-firmware", str(image), "--firmware-key", FIRMWARE_KEY,
                    "--chunks", "5"], check=True, capture_output=True)
    return image


def test_firmware_update_shows_progress_and_completes(sim, firmware):
    s = sim("--model", "Bootloader 1.00")
    result = run("firmware", s.port, str(firmware), "--key", FIRMWARE_KEY,
                 *fixed(9600, "binary"))
    assert result.returncode == 0, result.stderr
    assert "5 chunks to send" in result.stdout
    assert "firmware update complete: 5 chunks" in result.stdout
    progress = [line for line in result.stderr.splitlines() if "chunks," in line]
    assert progress[0].startswith("[....") and "0/5 chunks" in progress[0]
    assert progress[-1].startswith("[####") and "5/5 chunks, 0.0 s left" in progress[-1]
    document = run_json("firmware", s.port, str(firmware), "--key", FIRMWARE_KEY,
                        *fixed(9600, "binary"))
    assert (document["sent"], document["complete"], document["update_result"]) == (5, True, 1)


@pytest.mark.parametrize("model,key,load,update,message", [
    ("Bootloader 1.00", "FF" * 16, -2, None, "does not decipher"),
    ("Polyband 1.07", FIRMWARE_KEY, 5, 6, "not in its bootloader"),
])
def test_firmware_refusals_exit_3_with_a_message(sim, firmware, model, key, load, update,
                                                 message):
    s = sim("--model", model)
    result = run("firmware", s.port, str(firmware), "--key", key, *fixed(9600, "binary"),
                 "--json")
    assert result.returncode == 3
    document = json.loads(result.stdout)
    assert document["load_result"] == load
    assert document.get("update_result") == update
    assert message in document["message"]
    assert message in result.stderr
    assert key not in result.stdout + result.stderr


@pytest.mark.parametrize("protocol,stop", [("ascii", '"."'), ("binary", '"x"')])
def test_watch_streams_until_sigint_and_stops_the_reader(sim, protocol, stop):
    s = sim("--protocol", protocol, "--continuous-ms", "20", "--verbose")
    watch = subprocess.Popen([TOOL, "watch", s.port, *fixed(9600, protocol)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        lines = wait_for_lines(watch.stdout, 4, 20)
        assert lines and lines[0].startswith("watching")
        assert len(lines) == 4 and all(line.rstrip().endswith("04521C7A2B3D80")
                                       for line in lines[1:]), lines
        watch.send_signal(signal.SIGINT)
        out, err = watch.communicate(timeout=20)
    finally:
        if watch.poll() is None:
            watch.kill()
            watch.wait()
    assert watch.returncode == 0, err
    assert "stopped after" in out
    # The reader heard the stop after the continuous read began (its log may lag a little).
    def stopped(log):
        started = log.rfind('<- "c"')
        return started >= 0 and log.find(stop, started) > started
    assert s.wait_for_log(stopped), s.log_text()[-400:]


def test_watch_stops_after_a_count_as_json_lines(sim):
    s = sim("--continuous-ms", "20")
    result = run("watch", s.port, "--count", "3", *fixed(9600, "binary"), "--json")
    assert result.returncode == 0, result.stderr
    lines = [json.loads(line) for line in result.stdout.splitlines()]
    assert [line["result"] for line in lines[:-1]] == ["04521C7A2B3D80"] * 3
    assert lines[-1]["ok"] is True and lines[-1]["results"] == 3 and lines[-1]["error"] is None
