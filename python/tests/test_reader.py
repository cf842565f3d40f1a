"""The reader through the Pythonic layer: identity, commands, continuous read, trace, timing
and configuration, in both protocols; probing; the binding itself."""

from __future__ import annotations

from typing import Callable

import pytest

import rdr
from conftest import BAUD, TIMEOUT, Sim


def test_binding_declares_every_export() -> None:
    lib = rdr.binding.load()
    assert len(rdr.binding.EXPORTS) == 59
    for name in rdr.binding.EXPORTS:
        assert getattr(lib, name).argtypes is not None, name
    assert lib.RDR_GetDLLVersion() == 4155
    assert rdr.library_version() == "4.1.5.5"
    # A structure returned by value, and the neutral results of null handles.
    config = lib.RDR_GetReaderConfig(None)
    assert (config.baudRate, config.protocol, config.stationId) == (0, 0, 0)
    assert lib.RDR_GetDebugOutputState(None) == 0xFF


def test_des_known_answer_and_round_trip() -> None:
    # The classic DES test vector: key 133457799BBCDFF1, plaintext 0123456789ABCDEF.
    key = bytes.fromhex("133457799BBCDFF1")
    block = bytes.fromhex("0123456789ABCDEF")
    assert rdr.des_encrypt(key, block, ecb=True).hex().upper() == "85E813540F0AB405"
    triple = bytes(range(16))
    data = bytes(range(24))
    iv = b"\x55" * 8
    # Two-key Triple DES with equal halves is single DES; CBC chains each block into the next.
    assert rdr.des_encrypt(key * 2, block, ecb=True) == rdr.des_encrypt(key, block, ecb=True)
    cipher = rdr.des_encrypt(triple, data, iv=iv)
    chained = iv
    for i in range(0, len(data), 8):
        mixed = bytes(a ^ b for a, b in zip(data[i : i + 8], chained))
        chained = rdr.des_encrypt(triple, mixed, ecb=True)
        assert cipher[i : i + 8] == chained, i
    assert rdr.des_decrypt(triple, cipher, iv=iv) == data
    with pytest.raises(ValueError):
        rdr.des_encrypt(key, b"short")


def test_sam_timeout_keeps_the_low_byte() -> None:
    before = rdr.sam_timeout()
    try:
        assert rdr.set_sam_timeout(300) == 44
        assert rdr.sam_timeout() == 44
    finally:
        rdr.set_sam_timeout(before)


def test_identity_and_settings(open_reader: Callable[..., rdr.Reader], protocol: str) -> None:
    reader = open_reader("--station", "7")
    assert (reader.model, reader.version) == ("Polyband", "1.07")
    assert reader.type_text == "Polyband 1.07"
    assert reader.station == 7
    assert reader.identification == "123456789A"
    assert reader.config == rdr.Config(BAUD, rdr.Protocol[protocol.upper()], 7)
    assert reader.timeout == pytest.approx(TIMEOUT)
    assert reader.is_command_available("continuous read")
    assert not reader.is_command_available("write masterkey")
    assert not reader.is_command_available("no such keyword")


def test_send_keywords_and_raw_commands(open_reader: Callable[..., rdr.Reader], protocol: str) -> None:
    reader = open_reader()
    ok = b"OK" if protocol == "ascii" else b"\x00"
    assert reader.send("antenna on") == ok
    assert reader.send(b"pon") == ok, "the raw command of the keyword"
    assert reader.send("v") == b"Polyband 1.07"
    # Data and answers are bytes in both protocols; exchange shows what the wire carried.
    assert reader.send("read register", b"\x0a") == b"\x01"
    register = b"0A" if protocol == "ascii" else b"\x0a"
    station = b"01" if protocol == "ascii" else b"\x01"
    assert reader.exchange("read register", register) == station
    # The reader's own answer to a command it does not know, through the per-call time-out:
    # a refusal, unless asked to hand it back.
    with pytest.raises(rdr.CommandRefused) as refused:
        reader.send("zz", timeout=TIMEOUT)
    assert refused.value.answer == b"?" and "unknown command" in str(refused.value)
    assert reader.send("zz", timeout=TIMEOUT, check=False) == b"?"
    assert reader.exchange("zz", timeout=TIMEOUT) == b"?"


def test_trace_and_timing(open_reader: Callable[..., rdr.Reader]) -> None:
    reader = open_reader()
    reader.take_trace()
    reader.trace = True
    assert reader.trace
    reader.start_timer()
    reader.send("v")
    trace = reader.take_trace()
    assert ">>" in trace and "<<" in trace
    assert reader.take_trace() == "", "taking the trace empties it"
    # Measured from the estimated end of sending: a pseudo-terminal has no wire time, so
    # only its presence is checked.
    assert isinstance(reader.response_time, float)
    reader.trace = False
    reader.send("v")
    assert reader.take_trace() == ""


def test_configuration_moves_reader_and_host(open_reader: Callable[..., rdr.Reader], protocol: str) -> None:
    reader = open_reader()
    applied = reader.configure(baud=57600, station=3)
    assert applied == rdr.Config(57600, rdr.Protocol[protocol.upper()], 3)
    assert reader.baud == 57600
    assert reader.send("v") == b"Polyband 1.07", "the reader follows at the new rate"
    assert reader.station == 3


def test_continuous_read_iterates_and_stops_cleanly(
    open_reader: Callable[..., rdr.Reader], protocol: str
) -> None:
    reader = open_reader("--continuous-ms", "10")
    uids = []
    with reader.continuous_read() as lines:
        for line in lines:
            uids.append(line)
            if len(uids) == 3:
                break
    assert lines.stopped
    assert len(set(uids)) == 1 and uids[0]
    assert reader.receive_mode == rdr.ReceiveMode.NORMAL
    # Nothing of the stream is left: the next command gets its own answer.
    assert reader.send("v") == b"Polyband 1.07"
    assert reader.receive(timeout=0.05) == b""


def test_continuous_read_ends_after_an_idle_time(
    open_reader: Callable[..., rdr.Reader]
) -> None:
    reader = open_reader("--card", "none", "--continuous-ms", "10")
    lines = reader.continuous_read(idle_timeout=0.1)
    assert list(lines) == [], "no card, no lines"
    assert lines.stopped
    assert reader.send("v") == b"Polyband 1.07"


def test_probing_finds_rate_and_protocol(start_sim: Callable[..., Sim], protocol: str) -> None:
    sim = start_sim("--protocol", protocol, "--baud", "115200")
    with rdr.open(sim.port, quick_probe=True, timeout=0.06) as reader:
        assert reader.baud == 115200
        assert reader.protocol == rdr.Protocol[protocol.upper()]
        assert reader.model == "Polyband"
    assert reader.closed


def test_nothing_to_open() -> None:
    with pytest.raises(rdr.OpenError):
        rdr.open("/nonexistent/port", 9600, "binary")
