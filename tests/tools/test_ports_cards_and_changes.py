"""rdr ports over a fake sysfs tree and this machine's /dev, rdr scan, rdr card against
cards of every UID size and an empty field, rdr watch --changes as the card leaves and
comes back, and the decoded facts of rdr desfire info."""
import json
import os
import signal
import subprocess
import sys

import pytest

from conftest import TOOL, fixed, run, run_json, wait_for_lines

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import fake_sysfs  # noqa: E402

DEFAULT_UID = "04521C7A2B3D80"


def test_ports_over_a_fake_sysfs_tree(tmp_path):
    root = fake_sysfs.make(tmp_path)
    document = run_json("ports", "--root", root)
    assert document["ok"] is True
    devices = {d["device"]: d for d in document["devices"]}
    assert sorted(devices) == ["/dev/ttyS0", "/dev/ttyUSB0"]
    ftdi = devices["/dev/ttyUSB0"]
    assert ftdi["by_id"] == fake_sysfs.FTDI_BY_ID
    assert (ftdi["driver"], ftdi["subsystem"]) == ("ftdi_sio", "usb-serial")
    assert ftdi["usb"] == {"id": "0403:6001", "vendor_id": 0x0403, "product_id": 0x6001,
                           "serial": "A10K3XYZ", "manufacturer": "FTDI",
                           "product": "FT232R USB UART", "location": "1-1.2:1.0"}
    assert ftdi["access"] == "no such device"  # the copy has no device nodes
    uart = devices["/dev/ttyS0"]
    assert (uart["by_id"], uart["usb"], uart["driver"], uart["subsystem"]) == (None, None, "serial", "pnp")

    text = run("ports", "--root", root)
    assert text.returncode == 0
    assert "by-id    " + fake_sysfs.FTDI_BY_ID in text.stdout
    assert "usb      0403:6001 FTDI FT232R USB UART (serial A10K3XYZ) at 1-1.2:1.0" in text.stdout
    assert "driver   serial (pnp)" in text.stdout


def test_ports_of_this_machine_match_the_plain_names():
    document = run_json("ports")
    plain = {"/dev/" + p for p in document["ports"] if not p.startswith("/dev/serial/by-id/")}
    assert {d["device"] for d in document["devices"]} == plain
    for device in document["devices"]:
        assert device["access"] == "ok" or device["access"] in ("no such device",) or \
            device["access"].startswith("permission denied")


def test_scan_shows_each_port_as_it_goes(sim):
    with_card, without = sim("--baud", "115200"), sim("--card", "none", "--protocol", "ascii")
    result = run("scan", with_card.port, without.port, "/dev/rdr-no-such-port", "--timeout", "150")
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0].startswith(with_card.port + " .") and "Polyband 1.07 at 115200 baud, binary" in lines[0]
    assert "Polyband 1.07 at 9600 baud, ascii" in lines[1]
    assert lines[2] == "/dev/rdr-no-such-port cannot be opened: no such device"
    assert lines[3] == "2 readers found"
    document = run_json("scan", "/dev/rdr-no-such-port", code=1)
    assert document["ok"] is False and document["error"]["code"] == "no_reader"
    assert document["ports"] == [{"port": "/dev/rdr-no-such-port", "access": "no such device",
                                  "found": False}]


@pytest.mark.parametrize("options,uid,levels,sak,ats,desfire", [
    ([], DEFAULT_UID, 2, "20", True, "MIFARE DESFire EV1"),
    (["--card", "iso"], DEFAULT_UID, 2, "20", True, None),
    (["--card", "iso", "--uid", "A1B2C3D4", "--sak", "08", "--atqa", "0400"], "A1B2C3D4", 1,
     "08", False, None),
    (["--uid", "04112233445566"], "04112233445566", 2, "20", True, "MIFARE DESFire EV1"),
    (["--card", "iso", "--uid", "04A1B2C3D4E5F6A7B8C9"], "04A1B2C3D4E5F6A7B8C9", 3, "20", True,
     None),
])
@pytest.mark.parametrize("protocol", ["binary", "ascii"])
def test_card_lists_the_card_like_nfc_list(sim, options, uid, levels, sak, ats, desfire, protocol):
    s = sim("--protocol", protocol, "--baud", "115200", *options)
    document = run_json("card", s.port, *fixed(115200, protocol))
    assert document["ok"] is True
    card = document["card"]
    assert (card["uid"], card["uid_size"], card["cascade_levels"], card["sak"]) == \
        (uid, len(uid) // 2, levels, sak)
    assert card["atqa"] == ("0400" if "--atqa" in options else "4403")
    assert card["iso14443_4"] is ats and bool(card["ats"]) is ats
    if desfire:
        assert card["desfire"]["name"] == desfire
        assert card["desfire"]["storage"] == {"code": 0x18, "bytes": 4096, "exact": True}
    else:
        assert card["desfire"] is None

    text = run("card", s.port, *fixed(115200, protocol))
    assert text.returncode == 0, text.stderr
    spaced = " ".join(uid[i:i + 2] for i in range(0, len(uid), 2))
    assert f"UID (NFCID1): {spaced}  ({len(uid) // 2} bytes, {levels} cascade level" in text.stdout
    assert f"SAK (SEL_RES): {sak}" in text.stdout
    assert ("ATS: 06 75 77 81 02 80" in text.stdout) is ats
    assert (f"card: {desfire}, 4096 bytes" in text.stdout) if desfire else "card:" not in text.stdout


def test_card_in_an_empty_field_is_no_error(sim):
    s = sim("--card", "none", "--baud", "115200")
    text = run("card", s.port, *fixed(115200, "binary"))
    assert (text.returncode, text.stdout) == (0, "no card\n"), text.stderr
    document = run_json("card", s.port, *fixed(115200, "binary"))
    assert document["ok"] is True and document["card"] is None


def test_card_without_a_reader_exits_1_with_an_error_object(sim):
    document = run_json("card", "/dev/rdr-no-such-port", code=1)
    assert document["ok"] is False and document["error"]["code"] == "no_such_port"


def _watch(port, *extra):
    return subprocess.Popen([TOOL, "watch", port, "--changes", *fixed(115200, "binary"), *extra],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def _finish(watch):
    try:
        return watch.communicate(timeout=20)
    finally:
        if watch.poll() is None:
            watch.kill()
            watch.wait()


def test_watch_changes_when_the_card_is_taken_away_and_put_back(sim):
    s = sim("--baud", "115200", "--continuous-ms", "20", "--uid", "04A1B2C3D4E5F6A7B8C9")
    watch = _watch(s.port, "--json", "--leave-ms", "150")
    try:
        first = wait_for_lines(watch.stdout, 1, 20)
        assert [json.loads(line)["event"] for line in first] == ["arrived"], first
        s.proc.send_signal(signal.SIGUSR1)  # the card is taken away
        left = wait_for_lines(watch.stdout, 1, 20)
        s.proc.send_signal(signal.SIGUSR1)  # and put back
        back = wait_for_lines(watch.stdout, 1, 20)
        watch.send_signal(signal.SIGINT)
        _, err = _finish(watch)
    finally:
        if watch.poll() is None:
            watch.kill()
            watch.wait()
    events = [json.loads(line) for line in first + left + back]
    assert [(e["event"], e["uid"]) for e in events] == [
        ("arrived", "04A1B2C3D4E5F6A7B8C9"), ("left", "04A1B2C3D4E5F6A7B8C9"),
        ("arrived", "04A1B2C3D4E5F6A7B8C9")], err
    assert events[0]["seconds"] <= events[1]["seconds"] <= events[2]["seconds"]
    assert watch.returncode == 0, err


def test_watch_changes_ends_after_its_duration_or_count(sim):
    # The simulator itself takes the card away and brings it back every 300 ms.
    s = sim("--baud", "115200", "--continuous-ms", "20", "--card-cycle", "300")
    out, err = _finish(_watch(s.port, "--count", "3", "--leave-ms", "100"))
    events = [line.split()[3] for line in out.splitlines() if " card " in line]
    assert events == ["arrived", "left", "arrived"], out + err
    assert "stopped after 3 events" in out

    quiet = sim("--baud", "115200", "--card", "none")
    out, err = _finish(_watch(quiet.port, "--duration", "0.3"))
    assert " card " not in out and "stopped after 0 events" in out, out + err


def test_desfire_info_decodes_the_card_facts(sim):
    s = sim("--baud", "115200")
    document = run_json("desfire", s.port, "info", *fixed(115200, "binary"))
    version = document["version"]
    assert version["name"] == "MIFARE DESFire EV1"
    assert version["hardware"]["storage"] == {"code": 0x18, "bytes": 4096, "exact": True}
    picc = document["card_key_settings"]
    assert picc == {"settings": "0F", "keys": 1, "master_key_changeable": True,
                    "free_directory_list": True, "free_create_delete": True,
                    "configuration_changeable": True}
    app = document["applications"][0]
    assert app["key_settings"]["change_key"] == "the master key"
    assert app["key_settings"]["key_type"] == "DES/2K3DES"
    files = {f["number"]: f for f in app["files"]}
    assert files[1]["access"] == {"read": "free", "write": "key 1", "read_write": "key 0",
                                  "change": "key 0"}
    assert [files[n]["communication"] for n in (1, 2, 3)] == ["plain", "maced", "enciphered"]

    text = run("desfire", s.port, "info", *fixed(115200, "binary")).stdout
    assert "storage    4096 bytes (size byte 18)" in text
    assert "yes card master key can be changed" in text
    assert "keys changed by the master key" in text
    assert "file 1: standard, plain; read free, write key 1, read+write key 0, change key 0" in text
