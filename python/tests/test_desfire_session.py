"""An end-to-end DESFire session through the Pythonic layer, in both protocols."""

from __future__ import annotations

from typing import Callable

import pytest

import rdr
from conftest import DEMO_AID, KEY0, KEY1

TEXT = b"Hello from the rdr simulator"
UID = bytes.fromhex("04521C7A2B3D80")


def test_session_reads_writes_records_and_values(card: rdr.DESFire) -> None:
    card.select_application(DEMO_AID)
    card.authenticate(0, KEY0)

    assert card.read_data(1, 0, len(TEXT)) == TEXT
    card.write_data(1, b"Howdy", 0)
    assert card.read_data(1, 0, len(TEXT)) == b"Howdy" + TEXT[5:]

    card.write_record(4, b"first record")
    card.commit()
    card.write_record(4, b"second")
    card.commit()
    assert card.read_records(4, 16, 0, 2) == [
        b"first record".ljust(16, b"\0"),
        b"second".ljust(16, b"\0"),
    ]

    assert card.get_value(3) == 100  # enciphered on the wire
    card.credit(3, 25)
    assert card.get_value(3) == 100, "a credit shows only after the commit"
    card.commit()
    assert card.get_value(3) == 125
    with card.transaction():
        card.debit(3, 5)
    assert card.get_value(3) == 120


def test_transaction_aborts_when_the_block_raises(card: rdr.DESFire) -> None:
    card.select_application(DEMO_AID)
    card.authenticate(0, KEY0)
    with pytest.raises(RuntimeError):
        with card.transaction():
            card.credit(3, 50)
            raise RuntimeError("changed my mind")
    assert card.get_value(3) == 100


def test_maced_backup_file_round_trip_with_a_des_key(card: rdr.DESFire) -> None:
    card.select_application(DEMO_AID)
    card.authenticate(1, KEY1)  # 8-byte DES key, doubled by the layer
    settings = card.file_settings(2)
    assert (settings.file_type, settings.comm, settings.size) == (
        rdr.FileType.BACKUP,
        rdr.CommMode.MACED,
        32,
    )
    card.write_data(2, bytes(range(40, 60)), 4)
    card.commit()
    assert card.read_data(2, 4, 20) == bytes(range(40, 60))


def test_application_and_file_management(card: rdr.DESFire) -> None:
    card.select_application(b"\0\0\0")
    card.authenticate(0, bytes(8))  # the card master key: DES, all zeros
    assert card.application_ids() == [DEMO_AID]
    card.create_application(b"\x11\x22\x33", 0x0F, 1)
    assert card.application_ids() == [DEMO_AID, b"\x11\x22\x33"]

    card.select_application(b"\x11\x22\x33")
    card.authenticate(0, bytes(16))
    rights = rdr.AccessRights(read=rdr.FREE, write=0, read_write=0, change=0)
    card.create_std_file(7, 16, rdr.CommMode.PLAIN, rights)
    card.create_value_file(8, 0, 500, 42, True)
    card.create_cyclic_record_file(9, 4, 3)
    assert card.file_ids() == [7, 8, 9]
    assert card.file_settings(7).rights == rights
    assert card.get_value(8) == 42
    card.write_data(7, b"new file")
    assert card.read_data(7, 0, 8) == b"new file"
    card.delete_file(9)
    assert card.file_ids() == [7, 8]

    card.change_key(0, KEY0)
    card.authenticate(0, KEY0)
    assert card.get_key_settings() == rdr.KeySettings(0x0F, 1)

    card.select_application(b"\0\0\0")
    card.authenticate(0, bytes(8))
    card.delete_application(b"\x11\x22\x33")
    assert card.application_ids() == [DEMO_AID]
    version = card.get_version()
    assert (version.uid, version.batch) == (UID, bytes.fromhex("BA34567890"))


def test_card_refuses_a_wrong_key(card: rdr.DESFire) -> None:
    card.select_application(DEMO_AID)
    with pytest.raises(rdr.CardError) as refused:
        card.authenticate(0, KEY1)
    assert refused.value.status == 0xAE
    assert refused.value.op == 1
    with pytest.raises(rdr.CardError) as no_key:
        card.get_key_version(5)
    assert no_key.value.status == 0x40


def test_activates_the_card_with_keywords(open_reader: Callable[..., rdr.Reader]) -> None:
    reader = open_reader()  # the card lies in the field, not yet activated
    with pytest.raises(rdr.ReaderRefusal):
        reader.desfire().select_application(DEMO_AID)
    assert reader.activate_card() == UID
    card = reader.desfire()
    card.select_application(DEMO_AID)
    card.authenticate(0, KEY0)
    assert card.read_data(1, 0, len(TEXT)) == TEXT
