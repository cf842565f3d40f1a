"""SAM activation and SAM-held sessions through the Pythonic layer, in both protocols."""

from __future__ import annotations

from typing import Callable, Iterator

import pytest

import rdr
from conftest import DEMO_AID, HOST_KEY


@pytest.fixture
def sam_card(open_reader: Callable[..., rdr.Reader]) -> Iterator[rdr.DESFire]:
    card = open_reader("--activated", "--sam").desfire()
    assert card.select_sam_slot(0) == 0
    yield card
    card.activate_sam(rdr.SamMode.OFF)  # the SAM state is process-wide


def test_sam_keeps_the_card_session(sam_card: rdr.DESFire) -> None:
    assert sam_card.activate_sam(rdr.SamMode.SAM_SESSION) == rdr.SamMode.SAM_SESSION
    assert len(sam_card.sam_get_version()) > 0
    sam_card.select_application(DEMO_AID)
    sam_card.authenticate_with_sam(0, sam_key_no=0, sam_key_version=0)
    # MACed and enciphered files: the SAM does every MAC and cipher step.
    sam_card.write_data(2, b"through the SAM", 0)
    sam_card.commit()
    assert sam_card.read_data(2, 0, 15) == b"through the SAM"
    sam_card.credit(3, 7)
    sam_card.commit()
    assert sam_card.get_value(3) == 107


def test_sam_host_authentication(sam_card: rdr.DESFire) -> None:
    assert sam_card.activate_sam(rdr.SamMode.HOST_KEYS) == rdr.SamMode.HOST_KEYS
    sam_card.sam_authenticate_host(5, 0, HOST_KEY)
    with pytest.raises(rdr.SamError) as wrong:
        sam_card.sam_authenticate_host(5, 0, bytes(16))
    assert wrong.value.sw != 0x9000


def test_slot_numbers_above_three_select_slot_zero(sam_card: rdr.DESFire) -> None:
    assert sam_card.select_sam_slot(7) == 0
    assert sam_card.select_sam_slot(2) == 2
    assert sam_card.select_sam_slot(0) == 0
