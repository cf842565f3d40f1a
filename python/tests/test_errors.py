"""Every DESFire result letter and status form becomes its exception."""

from __future__ import annotations

from typing import Callable, Type

import pytest

import rdr
from conftest import DEMO_AID, HOST_KEY, KEY0

LETTERS = [
    ("?", rdr.InvalidInput),
    ("T", rdr.ReaderTimeout),
    ("F", rdr.AnswerFormatError),
    ("C", rdr.CheckError),
    ("R", rdr.LengthRangeError),
    ("X", rdr.KeyProofError),
    ("O", rdr.NoSamSessionError),
    ("N", rdr.ReaderRefusal),
]


@pytest.mark.parametrize("letter,error", LETTERS)
def test_letters_map_to_their_exception_in_both_forms(
    letter: str, error: Type[rdr.DESFireError]
) -> None:
    with pytest.raises(error):
        rdr.decode_result(letter.encode(), rdr.Protocol.ASCII, 1)
    with pytest.raises(error):
        rdr.decode_result(letter.encode(), rdr.Protocol.BINARY, 1)


@pytest.mark.parametrize(
    "ascii,binary,error,field,value,data",
    [
        (b"DAE", b"D\xae", rdr.CardError, "status", 0xAE, b""),
        (b"DBE0102", b"D\xbe\x01\x02", rdr.CardError, "status", 0xBE, b"\x01\x02"),
        (b"S6982", b"S\x69\x82", rdr.SamError, "sw", 0x6982, b""),
    ],
)
def test_status_results_carry_the_status(
    ascii: bytes, binary: bytes, error: type, field: str, value: int, data: bytes
) -> None:
    for result, protocol in ((ascii, rdr.Protocol.ASCII), (binary, rdr.Protocol.BINARY)):
        with pytest.raises(error) as raised:
            rdr.decode_result(result, protocol)
        assert getattr(raised.value, field) == value
        assert raised.value.data == data


def test_success_results_give_the_data() -> None:
    assert rdr.decode_result(b"00", rdr.Protocol.ASCII) == b""
    assert rdr.decode_result(b"0048656C6C6F", rdr.Protocol.ASCII) == b"Hello"
    assert rdr.decode_result(b"\x00Hello", rdr.Protocol.BINARY) == b"Hello"
    with pytest.raises(rdr.ReaderTimeout):
        rdr.decode_result(b"", rdr.Protocol.BINARY)
    # The reader's own letter behind "D" (binary) is the same refusal as in ascii.
    with pytest.raises(rdr.ReaderRefusal) as refusal:
        rdr.decode_result(b"DN", rdr.Protocol.BINARY)
    assert refusal.value.answer == "N"


def _unknown_operation(card: rdr.DESFire) -> None:
    card.execute(33)


def _silent_reader(card: rdr.DESFire) -> None:
    # The library frames in the other protocol: the reader never answers.
    reader = card.reader
    other = 1 - reader.protocol
    lib = reader.lib
    lib.RDR_SetCommProtocol(reader.comm_handle, other)
    try:
        card.execute(3)
    finally:
        lib.RDR_SetCommProtocol(reader.comm_handle, 1 - other)
        reader.clear_input()


def _value_from_no_card(card: rdr.DESFire) -> None:
    card.set_file(3, rdr.CommMode.PLAIN, 0xEEEE)
    card.get_value(3)  # the reader's one-letter answer is too short for a value


def _mac_of_a_plain_file(card: rdr.DESFire) -> None:
    card.select_application(DEMO_AID)
    card.set_file(1, rdr.CommMode.MACED, 0x0000)  # the card sends it plain, without a MAC
    card.read_data(1, 0, 8)


def _read_too_long(card: rdr.DESFire) -> None:
    card.select_application(DEMO_AID)
    card.read_data(1, 0, 231)


def _sam_key_change_without_sam(card: rdr.DESFire) -> None:
    card.select_application(DEMO_AID)
    card.authenticate(0, KEY0)
    card.change_key_with_sam(1, 0, b"\x01\x00\x00\x00")


def _wrong_host_key(card: rdr.DESFire) -> None:
    assert card.activate_sam(rdr.SamMode.HOST_KEYS) == rdr.SamMode.HOST_KEYS
    card.sam_authenticate_host(5, 0, HOST_KEY[::-1])


def _wrong_card_key(card: rdr.DESFire) -> None:
    card.select_application(DEMO_AID)
    card.authenticate(0, bytes(16))


# Each letter provoked by a real situation; "X" needs a card or SAM that answers its check
# with a wrong proof, which the simulator does not do: the mapping test covers it.
SITUATIONS = [
    ("?", rdr.InvalidInput, (), _unknown_operation),
    ("T", rdr.ReaderTimeout, (), _silent_reader),
    ("F", rdr.AnswerFormatError, ("--card", "none"), _value_from_no_card),
    ("C", rdr.CheckError, (), _mac_of_a_plain_file),
    ("R", rdr.LengthRangeError, (), _read_too_long),
    ("O", rdr.NoSamSessionError, (), _sam_key_change_without_sam),
    ("S", rdr.SamError, ("--sam",), _wrong_host_key),
    ("D", rdr.CardError, (), _wrong_card_key),
]


@pytest.mark.parametrize(
    "letter,error,options,provoke", SITUATIONS, ids=[s[0] for s in SITUATIONS]
)
def test_real_situations_raise_their_exception(
    open_reader: Callable[..., rdr.Reader],
    letter: str,
    error: Type[rdr.DESFireError],
    options: tuple,
    provoke: Callable[[rdr.DESFire], None],
) -> None:
    reader = open_reader("--activated", *options)
    card = reader.desfire()
    with pytest.raises(error) as raised:
        provoke(card)
    assert raised.value.letter == letter
    if "--sam" in options:
        card.activate_sam(rdr.SamMode.OFF)  # the SAM state is process-wide
    # The session goes on after the error.
    if "--card" not in options:
        card.select_application(DEMO_AID)
        card.authenticate(0, KEY0)
        assert card.read_data(1, 0, 5) == b"Hello"
