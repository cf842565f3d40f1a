"""rdr desfire on DESFire sessions of their own (--key-type, --auth, --apdu and the EV1
subcommands) against rdr-sim, in both wire protocols and both card transports."""
import json

import pytest

from conftest import fixed, run, run_json

KEY0 = "00112233445566778899AABBCCDDEEFF"  # the demo application's key 0, 2K3DES
KEY1 = "0123456789ABCDEF"  # its key 1, single DES
APP = ["--aid", "010203"]
TRANSPORTS = {"native": [], "apdu": ["--apdu"]}


@pytest.fixture(params=["ascii", "binary"])
def protocol(request):
    return request.param


@pytest.fixture(params=sorted(TRANSPORTS))
def transport(request):
    return TRANSPORTS[request.param]


def card_reader(sim, protocol):
    s = sim("--protocol", protocol, "--baud", "115200")
    return s, fixed(115200, protocol)


@pytest.mark.parametrize("args,message", [
    (["--auth", "aes", "--key-type", "des", "--key", KEY1], "--auth aes does not take des keys"),
    (["--auth", "legacy", "--key-type", "3k3des", "--key", KEY0 + KEY1],
     "--auth legacy does not take 3k3des keys"),
    (["--key-type", "aes", "--key", KEY1], "it must have 16"),
    (["--key-type", "3k3des", "--key", KEY0], "it must have 24"),
    (["--key-type", "rc4", "--key", KEY0], "--key-type"),
    (["--auth", "kerberos"], "--auth"),
], ids=["aes-auth-des-key", "legacy-auth-3k3des", "aes-8-bytes", "3k3des-16-bytes",
        "unknown-type", "unknown-auth"])
def test_options_that_do_not_go_together_are_usage_errors(sim, args, message):
    s, opts = card_reader(sim, "binary")
    result = run("desfire", s.port, "read", "1", *APP, *args, *opts, "--json")
    assert result.returncode == 2, result.stdout + result.stderr
    document = json.loads(result.stdout)
    assert document["ok"] is False and document["error"]["code"] == "usage"
    assert message in document["error"]["message"]
    assert KEY0 not in result.stdout + result.stderr and KEY1 not in result.stdout + result.stderr


def test_op_runs_only_the_specified_dispatcher(sim):
    s, opts = card_reader(sim, "binary")
    result = run("desfire", s.port, "op", "8", "--apdu", *opts, "--json")
    assert result.returncode == 2
    assert "RDR_DESFire" in json.loads(result.stdout)["error"]["message"]


def test_reads_writes_books_and_records_in_a_session(sim, protocol, transport):
    s, opts = card_reader(sim, protocol)
    session = [*transport, *opts]
    document = run_json("desfire", s.port, "read", "1", *APP, "--auth", "legacy", *session)
    assert document["text"] == "Hello from the rdr simulator"
    assert document["session"]["transport"] == ("apdu" if transport else "native")

    # Key 1 (DES) writes the plain standard file and reads and writes the MACed backup file.
    des1 = ["--key-no", "1", "--key", KEY1, "--key-type", "des"]
    run_json("desfire", s.port, "write", "1", "--text", "Jello", *APP, *des1, *session)
    assert run_json("desfire", s.port, "read", "1", "--length", "5", *APP, *des1,
                    *session)["text"] == "Jello"
    document = run_json("desfire", s.port, "write", "2", "A1B2C3", "--offset", "3", *APP, *des1,
                        *session)
    assert document["commit"]["ok"] is True
    assert run_json("desfire", s.port, "read", "2", "--offset", "3", "--length", "3", *APP,
                    *des1, *session)["data"] == "A1B2C3"

    # The value file travels enciphered under key 0 (2K3DES).
    key0 = ["--key", KEY0, "--key-type", "2k3des"]
    assert run_json("desfire", s.port, "credit", "3", "25", *APP, *key0, *session)["value"] == 125
    assert run_json("desfire", s.port, "debit", "3", "5", *APP, *key0, *session)["value"] == 120

    run_json("desfire", s.port, "add-record", "4", "0102", *APP, *key0, *session)
    run_json("desfire", s.port, "add-record", "4", "0304", *APP, *key0, *session)
    records = run_json("desfire", s.port, "records", "4", *APP, *session)["records"]
    assert [r[:4] for r in records] == ["0102", "0304"]


@pytest.mark.parametrize("args,status,name", [
    (["read", "2", *APP, "--key-no", "1", "--key", KEY0, "--key-type", "2k3des"], "AE",
     "authentication error"),
    (["value", "7", *APP, "--auth", "legacy"], "F0", "file not found"),
    (["read", "1", "--aid", "0A0B0C", "--auth", "legacy"], "A0", "application not found"),
], ids=["wrong-key", "no-such-file", "no-such-application"])
def test_refusals_name_the_card_status(sim, args, status, name, transport):
    s, opts = card_reader(sim, "binary")
    result = run("desfire", s.port, *args, *transport, *opts, "--json")
    assert result.returncode == 3, result.stdout + result.stderr
    document = json.loads(result.stdout)
    assert document["error"]["code"] == "card_error"
    assert f"card error {status} ({name})" in document["error"]["message"]
    assert f"card error {status} ({name})" in result.stderr
    assert KEY0 not in result.stdout + result.stderr


def test_ev1_subcommands_on_the_demo_card(sim, transport):
    s, opts = card_reader(sim, "binary")
    document = run_json("desfire", s.port, "key-version", "1", *APP, *transport, *opts)
    assert isinstance(document["key_version"], int)
    assert run_json("desfire", s.port, "file-ids", *APP, *transport, *opts)["file_ids"] == [
        1, 2, 3, 4, 5]
    assert run_json("desfire", s.port, "free-memory", *transport, *opts)["free_memory"] > 0
    text = run("desfire", s.port, "file-ids", *APP, *transport, *opts).stdout
    assert "file ids 1 2 3 4 5" in text


def test_ev1_subcommands_fail_with_the_same_document_shape(sim):
    s, opts = card_reader(sim, "binary")
    result = run("desfire", s.port, "key-version", "9", *APP, *opts, "--json")
    assert result.returncode == 3, result.stdout + result.stderr
    document = json.loads(result.stdout)
    assert document["key_version"] is None and document["error"]["code"] == "card_error"
    assert "40 (no such key)" in document["error"]["message"]


# rdr-sim --card desfire-ev1: the demo application with AES keys, an AES card master key.
AES0 = "00112233445566778899AABBCCDDEEFF"
AES1 = "000102030405060708090A0B0C0D0E0F"
PICC_AES = "00" * 16


def ev1_reader(sim, protocol, card="desfire-ev1"):
    s = sim("--protocol", protocol, "--baud", "115200", "--card", card)
    return s, fixed(115200, protocol)


def test_aes_keys_with_ev1_secure_messaging(sim, protocol, transport):
    s, opts = ev1_reader(sim, protocol)
    session = [*transport, *opts]
    aes1 = ["--key-no", "1", "--key", AES1, "--key-type", "aes"]
    document = run_json("desfire", s.port, "read", "1", *APP, *aes1, *session)
    assert document["text"] == "Hello from the rdr simulator"
    assert (document["session"]["key_type"], document["session"]["auth"]) == ("aes", "aes")

    # Plain, MACed and enciphered files after an AES authentication (CMAC on every frame).
    run_json("desfire", s.port, "write", "1", "--text", "Jello", *APP, *aes1, *session)
    assert run_json("desfire", s.port, "read", "1", "--length", "5", *APP, *aes1,
                    *session)["text"] == "Jello"
    assert run_json("desfire", s.port, "write", "2", "A5" * 32, *APP, *aes1,
                    *session)["commit"]["ok"] is True
    past = run("desfire", s.port, "write", "2", "A5" * 33, *APP, *aes1, *session)
    assert past.returncode == 3 and "card error BE (boundary error)" in past.stderr
    assert run_json("desfire", s.port, "read", "2", "--length", "32", *APP, *aes1,
                    *session)["data"] == "A5" * 32
    aes0 = ["--key", AES0, "--auth", "aes"]
    assert run_json("desfire", s.port, "credit", "3", "25", *APP, *aes0, *session)["value"] == 125

    # The real UID comes enciphered, after the card master key's AES authentication.
    document = run_json("desfire", s.port, "uid", "--key", PICC_AES, "--key-type", "aes",
                        *session)
    assert document["uid"] == "04521C7A2B3D80"


def test_wrong_aes_key_is_refused_by_name(sim, transport):
    s, opts = ev1_reader(sim, "binary")
    result = run("desfire", s.port, "read", "2", *APP, "--key-no", "1", "--key", AES0,
                 "--key-type", "aes", *transport, *opts, "--json")
    assert result.returncode == 3, result.stdout + result.stderr
    document = json.loads(result.stdout)
    assert document["error"] == {"code": "card_error",
                                 "message": "authenticate key 1: card error AE "
                                            "(authentication error)"}
    assert document["authenticate"]["status"] == "AE"
    assert AES0 not in result.stdout + result.stderr
    # An EV1 command that needs an ISO or AES authentication first.
    result = run("desfire", s.port, "uid", *transport, *opts, "--json")
    assert result.returncode == 3
    assert json.loads(result.stdout)["error"]["code"] in ("not_authenticated", "card_error")


def test_personalisation_with_aes_keys(sim, tmp_path, transport):
    """A factory-fresh card: an application with AES keys, a key changed with its version,
    the card master key changed from DES to AES."""
    s, opts = ev1_reader(sim, "binary", "desfire-blank")
    session = [*transport, *opts]
    picc_des = ["--key", "00" * 8, "--key-type", "des", "--auth", "iso"]
    run_json("desfire", s.port, "create-application", "112233", "--keys", "2",
             "--app-key-type", "aes", *picc_des, *session)
    new = tmp_path / "new.hex"
    new.write_text("# key 1 of 112233\n" + AES1 + "\n")
    run_json("desfire", s.port, "change-key", "1", "--aid", "112233", "--key", PICC_AES,
             "--key-type", "aes", "--new-key-file", str(new), "--new-version", "7",
             "--old-key", PICC_AES, *session)
    assert run_json("desfire", s.port, "key-version", "1", "--aid", "112233",
                    *session)["key_version"] == 7
    run_json("desfire", s.port, "auth", "--aid", "112233", "--key-no", "1", "--key-file",
             str(new), "--key-type", "aes", *session)

    # The card master key becomes AES (the session adds the type bits to key 0).
    run_json("desfire", s.port, "change-key", "0", "--new-key", AES0, "--new-key-type", "aes",
             "--new-version", "1", *picc_des, *session)
    document = run_json("desfire", s.port, "free-memory", "--key", AES0, "--key-type", "aes",
                        *session)
    assert document["free_memory"] > 0
    result = run("desfire", s.port, "free-memory", *picc_des, *session, "--json")
    assert result.returncode == 3 and json.loads(result.stdout)["error"]["code"] == "card_error"
    text = run("desfire", s.port, "info", "--key", AES0, "--key-type", "aes", *session).stdout
    assert "application 112233" in text and "(AES)" in text


@pytest.mark.parametrize("command,message", [
    (["create-application", "1122"], "AID takes 3 bytes in hex (010203)"),
    (["create-application", "11223G"], "AID takes 3 bytes in hex (010203)"),
    (["create-application", "112233", "--settings", "0F0F"],
     "--settings takes one byte in hex (0F)"),
    (["create-application", "112233", "--iso-file-id", "E1"],
     "--iso-file-id takes two bytes in hex (E110)"),
    (["delete-application", "11223344"], "AID takes 3 bytes in hex (010203)"),
], ids=["short-aid", "not-hex-aid", "long-settings", "short-iso-id", "long-aid"])
def test_application_arguments_are_checked_before_the_card(sim, command, message):
    s, opts = ev1_reader(sim, "binary", "desfire-blank")
    picc_des = ["--key", "00" * 8, "--key-type", "des", "--auth", "iso"]
    result = run("desfire", s.port, *command, *picc_des, *opts, "--json")
    assert result.returncode == 2, result.stdout + result.stderr
    document = json.loads(result.stdout)
    assert document["ok"] is False and document["error"] == {"code": "usage", "message": message}
    # No card session was begun for it.
    assert "card" not in document
