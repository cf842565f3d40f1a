"""rdr desfire format, change-key-settings and set-configuration against rdr-sim: their
effect read back afterwards, the --yes that what cannot be undone needs (refused before the
card is touched), bad settings bytes, and the document of a success and of a failure."""
import json

import pytest

from conftest import fixed, run, run_json

APP = ["--aid", "010203"]
# rdr-sim --card desfire-ev1: an AES card master key of zeros, the demo application's AES key 0.
PICC_AES = ["--key", "00" * 16, "--key-type", "aes"]
APP_AES = [*APP, "--key", "00112233445566778899AABBCCDDEEFF", "--key-type", "aes"]
# The first-generation and the factory-fresh card: a DES card master key of zeros.
PICC_DES = ["--key", "00" * 8, "--key-type", "des"]
TRANSPORTS = {"native": [], "apdu": ["--apdu"]}


def reader(sim, card="desfire-ev1"):
    s = sim("--protocol", "binary", "--baud", "115200", "--card", card)
    return s, fixed(115200, "binary")


def info(port, opts, *args):
    return run_json("desfire", port, "info", *args, *opts)


def aids(document):
    return [app["aid"] for app in document["applications"]]


# (card, the command, the run that shows its effect, that run's exit code, what it shows)
EFFECTS = {
    "format": ("desfire-ev1", ["format", "--yes", *PICC_AES], ["info"], 0,
               lambda doc: aids(doc) == []),
    "format-first-generation": ("desfire", ["format", "--yes", *PICC_DES], ["info"], 0,
                                lambda doc: aids(doc) == []),
    "card-key-settings": ("desfire-ev1", ["change-key-settings", "0B", *PICC_AES], ["info"], 0,
                          lambda doc: doc["card_key_settings"] == {
                              "settings": "0B", "keys": 1, "master_key_changeable": True,
                              "free_directory_list": True, "free_create_delete": False,
                              "configuration_changeable": True}),
    "application-key-settings": (
        "desfire-ev1", ["change-key-settings", "19", *APP_AES], ["info", *APP_AES], 0,
        lambda doc: {k: doc["applications"][0]["key_settings"][k] for k in
                     ("settings", "change_key", "free_directory_list", "free_create_delete")} ==
        {"settings": "19", "change_key": "key 1", "free_directory_list": False,
         "free_create_delete": False}),
    "settings-frozen": ("desfire-ev1", ["change-key-settings", "07", "--yes", *PICC_AES],
                        ["change-key-settings", "0F", *PICC_AES], 3,
                        lambda doc: doc["change_key_settings"]["status"] == "9D"),
    "format-disabled": ("desfire-ev1", ["set-configuration", "--disable-format", "--yes",
                                        *PICC_AES], ["format", "--yes", *PICC_AES], 3,
                        lambda doc: doc["format"] == {"ok": False, "status": "9D",
                                                      "error": "permission denied"}),
}


@pytest.mark.parametrize("name", sorted(EFFECTS))
@pytest.mark.parametrize("transport", sorted(TRANSPORTS))
def test_the_change_shows_afterwards(sim, name, transport):
    card, command, view, code, shows = EFFECTS[name]
    s, opts = reader(sim, card)
    opts = [*TRANSPORTS[transport], *opts]
    assert aids(info(s.port, opts)) == ["010203"]
    run_json("desfire", s.port, *command, *opts)
    result = run("desfire", s.port, *view, *opts, "--json")
    assert result.returncode == code, result.stdout + result.stderr
    assert shows(json.loads(result.stdout)), result.stdout


def test_key_settings_are_shown_as_read_back(sim):
    s, opts = reader(sim)
    document = run_json("desfire", s.port, "change-key-settings", "0B", *PICC_AES, *opts)
    assert document["change_key_settings"] == {"ok": True, "data": ""}
    assert document["key_settings"]["settings"] == "0B"
    text = run("desfire", s.port, "change-key-settings", "0F", *PICC_AES, *opts).stdout
    assert "change card key settings to 0F ok" in text
    assert "yes applications created without the card master key" in text


# (command, words its refusal must hold)
REFUSALS = {
    "format": (["format", *PICC_AES], ["every application", "for good"]),
    "configuration-frozen": (["change-key-settings", "07", *PICC_AES],
                             ["bit 3 (configuration changeable)", "key settings of the card"]),
    "master-key-frozen": (["change-key-settings", "0E", *PICC_AES],
                          ["bit 0 (master key changeable)", "master key of the card"]),
    "application-locked": (["change-key-settings", "06", *APP_AES],
                           ["bit 3", "bit 0", "of the application"]),
    "disable-format": (["set-configuration", "--disable-format", *PICC_AES],
                       ["format refused for good"]),
    "random-uid": (["set-configuration", "--random-uid", *PICC_AES], ["random UID"]),
}


@pytest.mark.parametrize("name", sorted(REFUSALS))
def test_what_cannot_be_undone_needs_yes(sim, name):
    command, words = REFUSALS[name]
    s, opts = reader(sim)
    before = info(s.port, opts, *APP_AES)
    result = run("desfire", s.port, *command, *opts, "--json")
    assert result.returncode == 2, result.stdout + result.stderr
    document = json.loads(result.stdout)
    message = document["error"]["message"]
    assert document["error"]["code"] == "usage" and document["ok"] is False
    assert message.endswith("; run again with --yes to go on")
    assert all(word in message for word in words), message
    # Refused before any card session: no card was activated, nothing changed.
    assert "card" not in document
    assert info(s.port, opts, *APP_AES) == before
    text = run("desfire", s.port, *command, *opts)
    assert text.returncode == 2 and text.stderr == f"rdr: {message}\n"
    assert "00" * 16 not in result.stdout + result.stderr + text.stdout + text.stderr


@pytest.mark.parametrize("command,message", [
    (["change-key-settings", "0X"], "one byte in hex (0F), not 0X"),
    (["change-key-settings", "F"], "one byte in hex (0F), not F"),
    (["change-key-settings", "0F0F"], "one byte in hex (0F), not 0F0F"),
    (["change-key-settings", ""], "one byte in hex (0F)"),
    (["change-key-settings"], "SETTINGS is required"),
    (["format", "--yes"], "needs the card master key"),
    (["format", "--yes", *APP_AES], "drop --aid"),
    (["set-configuration", "--yes", *PICC_AES], "needs --disable-format or --random-uid"),
], ids=["not-hex", "one-digit", "two-bytes", "empty", "missing", "format-without-key",
        "format-in-an-application", "configuration-without-bits"])
def test_usage_errors_leave_the_card_alone(sim, command, message):
    s, opts = reader(sim)
    result = run("desfire", s.port, *command, *opts, "--json")
    assert result.returncode == 2, result.stdout + result.stderr
    document = json.loads(result.stdout)
    assert document["ok"] is False and document["error"]["code"] == "usage"
    assert message in document["error"]["message"]
    assert "card" not in document
    assert aids(info(s.port, opts)) == ["010203"]


def test_configuration_needs_an_ev1_authentication(sim):
    s, opts = reader(sim, "desfire-blank")
    result = run("desfire", s.port, "set-configuration", "--disable-format", "--yes", *PICC_DES,
                 *opts, "--json")
    assert result.returncode == 2, result.stdout + result.stderr
    assert "--auth iso" in json.loads(result.stdout)["error"]["message"]
    # With the ISO authentication the same key sets it.
    document = run_json("desfire", s.port, "set-configuration", "--disable-format", "--yes",
                        *PICC_DES, "--auth", "iso", *opts)
    assert document["configuration"] == {"byte": "01", "format_disabled": True,
                                         "random_uid": False}


def test_success_and_failure_documents_have_one_shape(sim):
    s, opts = reader(sim)
    ok = run("desfire", s.port, "format", "--yes", *PICC_AES, *opts, "--json")
    assert ok.returncode == 0 and len(ok.stdout.splitlines()) == 1, ok.stdout + ok.stderr
    success = json.loads(ok.stdout)
    assert success["ok"] is True and success["error"] is None
    assert success["format"] == {"ok": True, "data": ""}
    run_json("desfire", s.port, "set-configuration", "--disable-format", "--yes", *PICC_AES, *opts)
    refused = run("desfire", s.port, "format", "--yes", *PICC_AES, *opts, "--json")
    assert refused.returncode == 3 and len(refused.stdout.splitlines()) == 1
    failure = json.loads(refused.stdout)
    assert failure["ok"] is False
    assert failure["error"] == {"code": "card_error",
                                "message": "format card: card error 9D (permission denied)"}
    assert "format card: card error 9D (permission denied)" in refused.stderr
    assert set(failure) == set(success)
