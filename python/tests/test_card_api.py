"""The DESFire layer as a user first meets it: whole-file reads, key lengths, all records,
named card statuses, the production date."""

from __future__ import annotations

import pytest

import rdr
from conftest import DEMO_AID, KEY0, KEY1

TEXT = b"Hello from the rdr simulator"


def test_a_whole_file_reads_in_every_communication_mode(card: rdr.DESFire) -> None:
    card.select_application(DEMO_AID)
    card.authenticate(1, KEY1)
    assert card.read_data(1) == TEXT.ljust(32, b"\0"), "plain"
    assert card.read_data(1, 6) == TEXT[6:].ljust(26, b"\0"), "from an offset to the end"
    card.write_data(2, bytes(range(32)))
    card.commit()
    assert card.read_data(2) == bytes(range(32)), "MACed, the default length"


def test_a_card_key_of_the_wrong_length_names_both_lengths(card: rdr.DESFire) -> None:
    card.select_application(DEMO_AID)
    with pytest.raises(ValueError) as raised:
        card.authenticate(1, b"short")
    assert "16 bytes" in str(raised.value) and "8" in str(raised.value)
    assert "not 5" in str(raised.value)
    card.authenticate(1, KEY1)  # 8 bytes are a key


def test_count_zero_reads_all_records(card: rdr.DESFire) -> None:
    card.select_application(DEMO_AID)
    card.authenticate(0, KEY0)
    assert card.read_records(4, 16, count=0) == []
    for text in (b"one", b"two", b"three"):
        card.write_record(4, text)
        card.commit()
    assert card.read_records(4, 16, count=0) == [t.ljust(16, b"\0") for t in
                                                   (b"one", b"two", b"three")]
    assert len(card.read_records(4, 16, offset=1, count=0)) == 2


def test_card_errors_name_their_status(card: rdr.DESFire) -> None:
    card.select_application(DEMO_AID)
    with pytest.raises(rdr.CardError) as raised:
        card.authenticate(1, bytes(8))
    assert raised.value.status == 0xAE
    assert raised.value.status_name == "AUTHENTICATION_ERROR"
    assert str(raised.value) == "card status 0xAE (AUTHENTICATION_ERROR)"
    assert rdr.CardError(0x42).status_name == "UNKNOWN_STATUS"


def test_the_production_date_is_decoded(card: rdr.DESFire) -> None:
    version = card.get_version()
    week, year = version.raw[26], version.raw[27]
    assert version.week == int(f"{week:02X}") and version.year == 2000 + int(f"{year:02X}")
    assert 1 <= version.week <= 53 and version.year >= 2000
