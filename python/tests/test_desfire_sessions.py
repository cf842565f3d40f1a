"""rdr.DESFire on DESFire sessions of their own, in both protocols and both card transports;
the choice of key type and authentication; session statuses as named exceptions."""

from __future__ import annotations

from typing import Callable, Iterator, Optional

import pytest

import rdr
from conftest import DEMO_AID, KEY0, KEY1
from rdr.desfire import choose_keys

TEXT = b"Hello from the rdr simulator"
UID = bytes.fromhex("04521C7A2B3D80")


@pytest.mark.parametrize("key,key_type,auth,expected", [
    (bytes(8), None, None, (rdr.KeyType.DES, rdr.Auth.LEGACY)),
    (bytes(16), None, None, (rdr.KeyType.TDES_2K, rdr.Auth.LEGACY)),
    (bytes(24), None, None, (rdr.KeyType.TDES_3K, rdr.Auth.ISO)),
    (bytes(16), None, "aes", (rdr.KeyType.AES, rdr.Auth.AES)),
    (bytes(16), "aes", None, (rdr.KeyType.AES, rdr.Auth.AES)),
    (bytes(16), None, "iso", (rdr.KeyType.TDES_2K, rdr.Auth.ISO)),
    (bytes(8), "des", rdr.Auth.ISO, (rdr.KeyType.DES, rdr.Auth.ISO)),
    (bytes(16), rdr.KeyType.DES, None, (rdr.KeyType.DES, rdr.Auth.LEGACY)),
])
def test_key_type_and_authentication_follow_what_is_given(
        key: bytes, key_type: Optional[str], auth: Optional[str],
        expected: tuple) -> None:  # type: ignore[type-arg]
    assert choose_keys(key, key_type, auth) == expected


@pytest.mark.parametrize("key,key_type,auth,message", [
    (bytes(16), "des", "aes", "AES authentication does not take DES keys"),
    (bytes(24), None, "legacy", "LEGACY authentication does not take TDES_3K keys"),
    (bytes(8), "aes", None, "has 16 bytes, not 8"),
    (bytes(16), "3k3des", None, "has 24 bytes, not 16"),
    (bytes(16), "rc4", None, "key type 'rc4'"),
    (bytes(16), None, "kerberos", "authentication 'kerberos'"),
])
def test_keys_that_do_not_fit_are_refused_before_the_card(
        key: bytes, key_type: Optional[str], auth: Optional[str], message: str) -> None:
    with pytest.raises(ValueError, match=message):
        choose_keys(key, key_type, auth)


@pytest.mark.parametrize("status,cls,name", [
    (0x1AE, rdr.CardError, "AUTHENTICATION_ERROR"),
    (0x1F0, rdr.CardError, "FILE_NOT_FOUND"),
    (3, rdr.IntegrityError, "MAC_FAILED"),
    (4, rdr.IntegrityError, "CRC_FAILED"),
    (1, rdr.ReaderTimeout, "TIMEOUT"),
    (5, rdr.AnswerFormatError, "BAD_ANSWER"),
    (6, rdr.InvalidInput, "BAD_ARGUMENT"),
    (8, rdr.NotAuthenticatedError, "NOT_AUTHENTICATED"),
    (10, rdr.KeyProofError, "AUTH_FAILED"),
    (12, rdr.ReaderRefusal, "ACTIVATION_FAILED"),
    (11, rdr.SessionError, "NO_MEMORY"),
])
def test_session_statuses_are_named_exceptions(status: int, cls: type, name: str) -> None:
    error = rdr.error_for_status(status, "read")
    assert type(error) is cls
    assert error.session_status == status and error.status_name == name
    assert str(error).startswith("read: ") and name in str(error)
    if isinstance(error, rdr.CardError):
        assert error.status == status & 0xFF
    if isinstance(error, rdr.IntegrityError):
        assert isinstance(error, rdr.CheckError)  # where RDR_DESFire gave "C"


def test_reader_desfire_chooses_the_engine(open_reader: Callable[..., rdr.Reader]) -> None:
    reader = open_reader("--activated")
    assert type(reader.desfire()) is rdr.LegacyDESFire
    assert type(reader.desfire(engine="legacy")) is rdr.LegacyDESFire
    with reader.desfire(engine="session") as card:
        assert type(card) is rdr.DESFire
    with reader.desfire(apdu=True) as card:
        assert card.apdu and type(card) is rdr.DESFire
    with pytest.raises(ValueError):
        reader.desfire(engine="legacy", apdu=True)
    with pytest.raises(ValueError):
        reader.desfire(engine="ev2")  # type: ignore[call-overload]


@pytest.fixture(params=[False, True], ids=["native", "apdu"])
def session(request: pytest.FixtureRequest,
            open_reader: Callable[..., rdr.Reader]) -> Iterator[rdr.DESFire]:
    with rdr.DESFire(open_reader("--activated"), apdu=request.param) as card:
        yield card


def test_session_reads_writes_records_and_values(session: rdr.DESFire) -> None:
    card = session
    card.select_application(DEMO_AID)
    card.authenticate(0, KEY0)
    assert card.authenticated
    assert card.read_data(1) == TEXT + bytes(4)  # the whole file
    assert card.read_data(1, 6, 4) == TEXT[6:10]

    card.write_record(4, b"first record")
    card.commit()
    card.write_record(4, b"second")
    card.commit()
    assert card.read_records(4, count=0) == [b"first record".ljust(16, b"\0"),
                                             b"second".ljust(16, b"\0")]

    assert card.get_value(3) == 100  # enciphered on the wire
    card.credit(3, 25)
    assert card.get_value(3) == 100, "a credit shows only after the commit"
    card.commit()
    assert card.get_value(3) == 125
    with card.transaction():
        card.debit(3, 5)
    assert card.get_value(3) == 120
    with pytest.raises(RuntimeError):
        with card.transaction():
            card.credit(3, 50)
            raise RuntimeError("changed my mind")
    assert card.get_value(3) == 120

    # Key 1 is single DES: the standard file's write key and the backup file's MAC key.
    card.authenticate(1, KEY1, key_type="des")
    card.write_data(1, b"Howdy")
    card.write_data(2, bytes(range(40, 60)), 4)
    card.commit()
    assert card.read_data(2, 4, 20) == bytes(range(40, 60))
    assert card.read_data(1, 0, 5, comm=rdr.CommMode.PLAIN) == b"Howdy"


def test_session_refusals_are_named(session: rdr.DESFire) -> None:
    card = session
    card.select_application(DEMO_AID)
    with pytest.raises(rdr.CardError) as refused:
        card.authenticate(0, KEY1)
    assert (refused.value.status, refused.value.status_name) == (0xAE, "AUTHENTICATION_ERROR")
    assert refused.value.session_status == 0x1AE
    assert not card.authenticated
    with pytest.raises(rdr.CardError) as no_key:
        card.get_key_version(5)
    assert no_key.value.status_name == "NO_SUCH_KEY"
    card.authenticate(0, KEY0)
    with pytest.raises(rdr.NotAuthenticatedError) as legacy:
        card.card_uid()  # only after an ISO or AES authentication
    assert legacy.value.status_name == "NOT_AUTHENTICATED"
    with pytest.raises(ValueError):
        card.authenticate(0, KEY0, auth="aes", key_type="des")


def test_session_manages_applications_and_files(session: rdr.DESFire) -> None:
    card = session
    card.select_application(b"\0\0\0")
    card.authenticate(0, bytes(8))  # the card master key: DES, all zeros
    assert card.application_ids() == [DEMO_AID]
    assert card.free_memory() > 0
    version = card.get_version()
    assert (version.uid, version.batch) == (UID, bytes.fromhex("BA34567890"))
    card.create_application(b"\x11\x22\x33", 0x0F, 1)
    assert card.application_ids() == [DEMO_AID, b"\x11\x22\x33"]

    card.select_application(b"\x11\x22\x33")
    card.authenticate(0, bytes(16))
    rights = rdr.AccessRights(read=rdr.FREE, write=0, read_write=0, change=0)
    card.create_std_file(7, 16, rdr.CommMode.PLAIN, rights)
    card.create_value_file(8, 0, 500, 42, True, rdr.CommMode.ENCIPHERED)
    card.create_cyclic_record_file(9, 4, 3, rdr.CommMode.MACED)
    assert card.file_ids() == [7, 8, 9]
    assert card.file_settings(7).rights == rights
    assert card.get_value(8) == 42
    card.write_data(7, b"new file")
    assert card.read_data(7, 0, 8) == b"new file"
    card.delete_file(9)
    assert card.file_ids() == [7, 8]

    card.change_key(0, KEY0, key_type="2k3des", version=1)
    assert not card.authenticated  # changing the authenticated key ends the authentication
    card.authenticate(0, KEY0)
    assert card.get_key_settings() == rdr.KeySettings(0x0F, 1)

    card.select_application(b"\0\0\0")
    card.authenticate(0, bytes(8))
    card.delete_application(b"\x11\x22\x33")
    assert card.application_ids() == [DEMO_AID]


def test_session_activates_the_card_itself(open_reader: Callable[..., rdr.Reader]) -> None:
    reader = open_reader()  # the card lies in the field, not yet activated
    with reader.desfire(activate=True) as card:
        card.select_application(DEMO_AID)
        assert card.read_data(1, 0, len(TEXT)) == TEXT
    with pytest.raises(rdr.RdrError):
        card.read_data(1, 0, 4)  # the session is closed


# rdr-sim --card desfire-ev1: the demo application with AES keys, an AES card master key.
AES0 = bytes.fromhex("00112233445566778899AABBCCDDEEFF")
AES1 = bytes.fromhex("000102030405060708090A0B0C0D0E0F")


@pytest.fixture(params=[False, True], ids=["native", "apdu"])
def ev1(request: pytest.FixtureRequest,
        open_reader: Callable[..., rdr.Reader]) -> Iterator[rdr.DESFire]:
    reader = open_reader("--activated", "--card", "desfire-ev1")
    with reader.desfire(key_type="aes", apdu=request.param) as card:
        yield card


def test_aes_session_with_ev1_secure_messaging(ev1: rdr.DESFire) -> None:
    card = ev1
    card.select_application(DEMO_AID)
    card.authenticate(1, AES1)  # AES (0xAA): the session's key type
    assert card.read_data(1, 0, len(TEXT)) == TEXT  # plain, with CMACs
    payload = bytes(range(32))
    card.write_data(2, payload)  # MACed
    card.commit()
    assert card.read_data(2) == payload
    card.authenticate(0, AES0)
    assert card.get_value(3) == 100  # enciphered, CRC32 inside
    with card.transaction():
        card.credit(3, 11)
    assert card.get_value(3) == 111
    assert card.get_key_settings().key_count == 2
    assert card.application_key_type() == rdr.KeyType.AES
    card.select_application(b"\0\0\0")
    card.authenticate(0, bytes(16))
    assert card.card_uid() == UID  # enciphered


def test_aes_refusals_are_named(ev1: rdr.DESFire) -> None:
    card = ev1
    card.select_application(DEMO_AID)
    with pytest.raises(rdr.CardError) as refused:
        card.authenticate(1, AES0)
    assert refused.value.status_name == "AUTHENTICATION_ERROR"
    assert not card.authenticated
    with pytest.raises(ValueError):
        card.authenticate(1, AES1, auth="legacy")  # no AES key in the legacy authentication
    card.authenticate(1, AES1)
    with pytest.raises(rdr.CardError) as past:
        card.write_data(2, bytes(33))
    assert past.value.status_name == "BOUNDARY_ERROR"
    assert not card.authenticated  # a card status after an EV1 authentication ends it


def test_personalisation_of_a_blank_card(open_reader: Callable[..., rdr.Reader]) -> None:
    reader = open_reader("--activated", "--card", "desfire-blank")
    with reader.desfire(auth="iso") as card:
        card.authenticate(0, bytes(8))  # the factory's DES card master key, ISO
        card.create_application(b"\x44\x55\x66", 0x0F, 2, "aes", iso_file_id=0xE110,
                                df_name=b"rdr.test")
        card.select_application(b"\x44\x55\x66")
        card.authenticate(0, bytes(16), key_type="aes", auth="aes")
        card.create_std_file(1, 64, rdr.CommMode.ENCIPHERED, 0x1110, iso_file_id=0xE104)
        card.create_linear_record_file(2, 8, 4, rdr.CommMode.MACED, 0x1110)
        assert card.file_ids() == [1, 2]
        assert card.iso_file_ids() == [0xE104]
        card.change_key(1, AES1, bytes(16), key_type="aes", version=3)
        assert card.get_key_version(1) == 3
        card.authenticate(1, AES1, key_type="aes", auth="aes")
        card.write_data(1, b"enciphered" * 6)
        assert card.read_data(1, 0, 60) == b"enciphered" * 6
        card.write_record(2, b"12345678")
        card.commit()
        assert card.read_records(2, count=0) == [b"12345678"]

        card.select_application(b"\0\0\0")
        # The application with its ISO file id and DF name, before the card master key.
        assert card.df_names() == [(b"\x44\x55\x66", 0xE110, b"rdr.test")]
        card.authenticate(0, bytes(8))
        card.change_key(0, AES0, key_type="aes", version=1)  # the card master key becomes AES
        card.authenticate(0, AES0, key_type="aes", auth="aes")
        assert card.get_key_version(0) == 1
        assert card.application_ids() == [b"\x44\x55\x66"]
