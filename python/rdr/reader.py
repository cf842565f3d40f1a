"""The reader: opening a port, commands, continuous read, trace, timing, configuration and
firmware update."""

from __future__ import annotations

import ctypes
import os
import select
import sys
import time
from ctypes import c_int32, c_uint8
from dataclasses import dataclass
from enum import IntEnum
from typing import (
    TYPE_CHECKING,
    Callable,
    Iterator,
    List,
    Literal,
    Optional,
    Tuple,
    Union,
    overload,
)

from . import _native
from ._constants import VALUES
from .errors import OPEN_REASONS, CommandRefused, FirmwareError, OpenError, RdrError

if TYPE_CHECKING:
    from .desfire import DESFire, LegacyDESFire
    from .desfire import AuthLike, KeyTypeLike

__all__ = [
    "Protocol",
    "ReceiveMode",
    "Config",
    "Reader",
    "ContinuousRead",
    "open",
    "parse_port",
    "list_ports",
    "library_version",
]

Command = Union[str, bytes]
Progress = Callable[[int, int], None]

ANSWER_SIZE = 1025  # room for the largest answer of either protocol
TRACE_SIZE = 2048


class Protocol(IntEnum):
    """The two wire protocols."""

    ASCII = VALUES["RDR_PROTOCOL_ASCII"]
    BINARY = VALUES["RDR_PROTOCOL_BINARY"]

    @classmethod
    def of(cls, value: Union["Protocol", str, int]) -> "Protocol":
        if isinstance(value, str):
            return cls[value.upper()]
        return cls(value)


class ReceiveMode(IntEnum):
    """How a receive collects an answer."""

    NORMAL = VALUES["RDR_RECEIVE_NORMAL"]
    RAW = VALUES["RDR_RECEIVE_RAW"]  # return at once with what is buffered
    CONTINUOUS = VALUES["RDR_RECEIVE_CONTINUOUS"]  # assemble answers across polls


@dataclass(frozen=True)
class Config:
    """A reader's link settings."""

    baud: int
    protocol: Protocol
    station: int


def _text(value: Command) -> bytes:
    return value.encode("latin-1") if isinstance(value, str) else bytes(value)


def _bytes_in(data: bytes) -> "ctypes.Array[c_uint8]":
    # One spare zero byte: ascii data doubles as a zero-terminated text.
    return (c_uint8 * (len(data) + 1)).from_buffer_copy(bytes(data) + b"\0")


def _milliseconds(seconds: float) -> int:
    if seconds < 0:
        raise ValueError("a time-out cannot be negative")
    return int(round(seconds * 1000))


def library_version() -> str:
    """The library's version text, e.g. ``"4.1.5.5"``."""
    buffer = ctypes.create_string_buffer(16)
    _native.load().RDR_GetDLLVersionStr(buffer)
    return buffer.value.decode("ascii")


def list_ports() -> List[str]:
    """The machine's serial ports (``ttyS0``, ``ttyUSB0``, ``COM3`` ...)."""
    lib = _native.load()
    capacity = 4096
    while True:
        buffer = ctypes.create_string_buffer(capacity)
        result = lib.RDR_DetectSerialPort(buffer, capacity)
        if result == VALUES["RDR_PORTS_UNAVAILABLE"]:
            return []
        if result != VALUES["RDR_PORTS_TRUNCATED"] or capacity >= 1 << 20:
            break
        capacity *= 4
    return [name.decode("latin-1") for name in buffer.raw.split(b"\0\0", 1)[0].split(b"\0") if name]


_RATES = (9600, 19200, 38400, 57600, 115200, 230400, 460800, 968571)


def parse_port(name: str) -> Tuple[str, Optional[int], Optional[Protocol]]:
    """Splits ``PORT[:BAUD[:PROTOCOL]]`` (``"/dev/ttyUSB0:115200:binary"``) into the port and
    its settings. A name with ``://`` (a network port) is taken as it is, as is one whose last
    field is no number; a rate no reader has or a protocol after no rate is a ValueError."""
    if "://" in name:
        return name, None, None
    head, colon, tail = name.rpartition(":")
    if not colon or not head:
        return name, None, None
    protocol: Optional[Protocol] = None
    if tail in ("ascii", "binary"):
        head, colon, rate = head.rpartition(":")
        if not colon or not head or not rate.isdigit():
            raise ValueError(f"a protocol in a port name follows a rate (PORT:BAUD:PROTOCOL): {name}")
        protocol, tail = Protocol.of(tail), rate
    elif not tail.isdigit():
        return name, None, None
    if int(tail) not in _RATES:
        raise ValueError(f"no reader runs at {tail} baud: {name}")
    return head, int(tail), protocol


def _open_error(lib: "_native.Library", port: str, flags: int) -> OpenError:
    """The OpenError for this thread's last failed open, in the rdr tool's words."""
    failure = _native.OpenFailure()
    reason = int(lib.RDR_GetOpenFailure(ctypes.byref(failure)))
    word = OPEN_REASONS.get(reason, "system_error")
    path = failure.path.decode("latin-1") or port
    errno = int(failure.systemError) or None
    holder = int(failure.holderPid) or None
    if word == "no_such_port":
        message = f"no such port: {path}"
    elif word == "permission_denied":
        message = (f"permission denied: {path}: add your user to the `dialout` group "
                   "(then log in again)")
    elif word == "in_use":
        who = f"process {holder}" if holder else "another program"
        message = f"in use by {who}: {path}"
    elif word == "not_a_serial_port":
        message = f"not a serial port: {path}"
    elif word == "no_answer":
        where = "at any rate and protocol tried" if flags else "at the given settings"
        message = f"no reader answered on {path} {where}"
    elif word == "system_error" and errno:
        message = f"cannot open {path}: {os.strerror(errno)}"
    else:
        message = f"{word.replace('_', ' ')}: {path}"
    return OpenError(message, word, errno, path, holder)


def open(
    port: str,
    baud: Optional[int] = None,
    protocol: Union[Protocol, str, int, None] = None,
    *,
    station: int = 0xFF,
    model: int = 0,
    probe: Optional[int] = None,
    quick_probe: bool = False,
    timeout: Optional[float] = None,
) -> "Reader":
    """Opens a reader on a serial port; use it as a context manager.

    ``port`` may carry the settings, ``"/dev/ttyUSB0:115200:binary"``; the arguments win over
    them. With both ``baud`` and ``protocol`` known the port is opened at those settings, else the
    library probes the rates and both protocols (``quick_probe``: only the five usual rates).
    ``probe`` gives the library's probe flags directly. ``station`` is the station address for
    binary frames, ``model`` the model to assume for a reader that never answers its version
    command (0: such a reader is not opened). ``timeout`` is the response time-out in seconds,
    used while probing and kept for the channel.
    """
    lib = _native.load()
    port, named_baud, named_protocol = parse_port(port)
    baud = baud if baud is not None else named_baud
    protocol = protocol if protocol is not None else named_protocol
    if probe is not None:
        flags = probe
    elif baud is not None and protocol is not None:
        flags = VALUES["RDR_COMM_FIXED"]
    else:
        flags = VALUES["RDR_COMM_PROBE_QUERY"] | (VALUES["RDR_COMM_FIVE_RATES"] if quick_probe else 0)
    config = _native.ReaderConfig(
        baud or 9600, Protocol.of(protocol if protocol is not None else Protocol.BINARY), 0
    )
    previous = lib.RDR_GetCommTimeout(None)
    if timeout is not None:
        lib.RDR_SetCommTimeout(None, _milliseconds(timeout))
    try:
        comm = lib.RDR_OpenComm(_text(port), flags, ctypes.byref(config))
    finally:
        lib.RDR_SetCommTimeout(None, previous)
    if not comm:
        raise _open_error(lib, port, flags)
    if timeout is not None:
        lib.RDR_SetCommTimeout(comm, _milliseconds(timeout))
    reader = lib.RDR_OpenReader(comm, station, model)
    if not reader:
        lib.RDR_CloseComm(comm)
        raise OpenError(f"the reader on {port} did not identify itself", "no_answer", None, port)
    return Reader(lib, comm, reader, port)


# The library keeps a pointer to the loaded firmware image, not a copy: it lives here until
# the next load.
_firmware_image: Optional["ctypes.Array[c_uint8]"] = None


class Reader:
    """A reader on its own channel. Closing the reader closes the port."""

    def __init__(self, lib: _native.Library, comm: int, reader: int, port: str) -> None:
        self.lib = lib
        self.comm_handle: Optional[int] = comm
        self.handle: Optional[int] = reader
        self.port = port

    # ---- life cycle -------------------------------------------------------------------

    def close(self) -> None:
        """Closes the reader and its port; closing twice does nothing."""
        if self.handle:
            self.lib.RDR_CloseReader(self.handle)
        if self.comm_handle:
            self.lib.RDR_CloseComm(self.comm_handle)
        self.handle = None
        self.comm_handle = None

    def __enter__(self) -> "Reader":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        if not self.handle:
            return f"<rdr.Reader {self.port} closed>"
        return f"<rdr.Reader {self.port} {self.type_text!r} {self.baud} {self.protocol.name}>"

    @property
    def closed(self) -> bool:
        return not self.handle

    def _r(self) -> int:
        if not self.handle:
            raise RdrError("the reader is closed")
        return self.handle

    def _c(self) -> int:
        if not self.comm_handle:
            raise RdrError("the reader is closed")
        return self.comm_handle

    # ---- identity -----------------------------------------------------------------------

    @property
    def type_text(self) -> str:
        """The reader's version text, e.g. ``"Polyband 1.07"`` (``"Unknown"`` if unknown)."""
        buffer = ctypes.create_string_buffer(100)
        self.lib.RDR_GetReaderType(self._r(), buffer)
        return buffer.value.decode("latin-1")

    @property
    def model(self) -> str:
        """The model part of the version text (``"Polyband"``)."""
        name, _, number = self.type_text.rpartition(" ")
        return name if name and number[:1].isdigit() else self.type_text

    @property
    def version(self) -> str:
        """The firmware version part of the version text (``"1.07"``), or ``""``."""
        name, _, number = self.type_text.rpartition(" ")
        return number if name and number[:1].isdigit() else ""

    @property
    def station(self) -> int:
        """The station address used in binary frames."""
        return int(self.lib.RDR_GetStationID(self._r()))

    @property
    def identification(self) -> str:
        """The device identification read at open (``"N/A"`` if none)."""
        buffer = ctypes.create_string_buffer(32)
        self.lib.RDR_GetDeviceID(self._r(), buffer)
        return buffer.value.decode("latin-1")

    def detect(self) -> str:
        """The reader's one-character answer to the detection query, ``""`` if none."""
        buffer = ctypes.create_string_buffer(4)
        self.lib.RDR_DetectReader(self._c(), buffer)
        return buffer.value.decode("latin-1")

    # ---- channel ------------------------------------------------------------------------

    @property
    def baud(self) -> int:
        """The host side's line speed."""
        return int(self.lib.RDR_GetCommBaudRate(self._c()))

    @property
    def protocol(self) -> Protocol:
        """The wire protocol the library frames and parses."""
        return Protocol(self.lib.RDR_GetCommProtocol(self._c()))

    @property
    def timeout(self) -> float:
        """Response time-out in seconds."""
        return int(self.lib.RDR_GetCommTimeout(self._c())) / 1000.0

    @timeout.setter
    def timeout(self, seconds: float) -> None:
        self.lib.RDR_SetCommTimeout(self._c(), _milliseconds(seconds))

    @property
    def receive_mode(self) -> ReceiveMode:
        mode = self.lib.RDR_GetCommContRcv(self._c())
        return ReceiveMode(mode) if mode in (1, 2) else ReceiveMode.NORMAL

    @receive_mode.setter
    def receive_mode(self, mode: ReceiveMode) -> None:
        self.lib.RDR_SetCommContRcv(self._c(), int(mode))

    @property
    def device_handle(self) -> Optional[int]:
        """The port's OS handle (POSIX: its file descriptor); None while asleep."""
        return self.lib.RDR_GetCommDeviceHandle(self._c()) or None

    def clear_input(self) -> None:
        """Discards everything pending on the port."""
        self.lib.RDR_EmptyCommRcvBuffer(self._c())

    def sleep(self) -> None:
        """Closes the port only; `wakeup` reopens it with the same settings."""
        self.lib.RDR_SleepComm(self._c())

    def wakeup(self) -> bool:
        """Reopens the port after `sleep` (tracing is off afterwards)."""
        return bool(self.lib.RDR_WakeupComm(self._c()))

    def set_rts(self, on: bool) -> None:
        self.lib.RDR_CommExtFunction(self._c(), 3 if on else 4)

    def set_dtr(self, on: bool) -> None:
        self.lib.RDR_CommExtFunction(self._c(), 5 if on else 6)

    def set_break(self, on: bool) -> None:
        self.lib.RDR_CommExtFunction(self._c(), 8 if on else 9)

    # ---- commands -----------------------------------------------------------------------

    def send(
        self,
        command: Command,
        data: bytes = b"",
        *,
        timeout: Optional[float] = None,
        check: bool = True,
    ) -> bytes:
        """Sends a command keyword (``"antenna on"``) or a raw reader command and returns the
        answer; ``b""`` when none came in time.

        ``data`` and the answer are bytes in both protocols: in the ascii protocol the data
        travels as hexadecimal digits, and an answer in hexadecimal digits comes back as the
        bytes they spell (any other answer, ``b"Polyband 1.07"``, as its text). A refusal, the
        reader's one-letter ``?``, ``N`` or ``F``, raises `CommandRefused` unless ``check`` is
        false (a one-byte register or user port read in the binary protocol is data).
        """
        ascii = self.protocol == Protocol.ASCII
        answer = self.exchange(command, data.hex().upper().encode("ascii") if ascii else data,
                               timeout=timeout)
        name = command if isinstance(command, str) else command.decode("latin-1")
        if check and answer in (b"?", b"N", b"F"):
            if ascii or name.lower() not in ("read register", "read userport"):
                raise CommandRefused(name, answer)
        if ascii and answer:
            try:
                return bytes.fromhex(answer.decode("latin-1"))
            except ValueError:
                pass
        return answer

    def exchange(
        self, command: Command, data: bytes = b"", *, timeout: Optional[float] = None
    ) -> bytes:
        """`send` as the protocol carries it: in the ascii protocol data and answer are texts
        (hexadecimal digits for byte data, e.g. ``b"20"``), in the binary protocol the bytes;
        refusals are answers like any other."""
        out = (c_uint8 * ANSWER_SIZE)()
        length = c_int32(0)
        inp = _bytes_in(data)
        if timeout is None:
            self.lib.RDR_SendCommandGetData2(
                self._r(), _text(command), inp, len(data), out, ctypes.byref(length)
            )
        else:
            self.lib.RDR_SendCommandGetDataTimeout2(
                self._r(), _text(command), inp, len(data), out, ctypes.byref(length),
                _milliseconds(timeout),
            )
        return bytes(out[: max(0, min(length.value, ANSWER_SIZE))])

    def write(self, command: Command, data: bytes = b"") -> int:
        """Sends without waiting for an answer; the number of bytes written."""
        return int(self.lib.RDR_SendCommand2(self._r(), _text(command), _bytes_in(data), len(data)))

    def receive(self, *, timeout: Optional[float] = None) -> bytes:
        """Receives one answer in the channel's receive mode; ``b""`` when none is there."""
        out = (c_uint8 * ANSWER_SIZE)()
        length = c_int32(0)
        if timeout is None:
            self.lib.RDR_GetData2(self._r(), out, ctypes.byref(length))
        else:
            self.lib.RDR_GetDataTimeout2(
                self._r(), out, ctypes.byref(length), _milliseconds(timeout)
            )
        return bytes(out[: max(0, min(length.value, ANSWER_SIZE))])

    def reset(self) -> None:
        """Sends the model's reset command; the answer is not collected."""
        self.lib.RDR_ResetReader(self._r())

    def is_command_available(self, keyword: str) -> bool:
        """Whether ``keyword`` is a command keyword this reader's model has a command for."""
        return bool(self.lib.RDR_IsCommandAvailable(self._r(), _text(keyword)))

    def continuous_read(
        self,
        command: Command = "continuous read",
        data: bytes = b"",
        *,
        idle_timeout: Optional[float] = None,
    ) -> "ContinuousRead":
        """Starts a continuous read; iterate over it for the reader's answers.

        The iteration ends after ``idle_timeout`` seconds without an answer (never when None)
        or when `ContinuousRead.stop` is called; leaving a ``with`` block stops it too::

            with reader.continuous_read(idle_timeout=5) as uids:
                for uid in uids:
                    ...
        """
        return ContinuousRead(self, command, data, idle_timeout)

    # ---- trace and timing --------------------------------------------------------------

    @property
    def trace(self) -> bool:
        """Whether the traffic is recorded as trace text (see `take_trace`)."""
        return int(self.lib.RDR_GetDebugOutputState(self._r())) == 1

    @trace.setter
    def trace(self, on: bool) -> None:
        self.lib.RDR_SetDebugOutputState(self._r(), 1 if on else 0)

    def take_trace(self) -> str:
        """The trace recorded so far (``>>`` sent, ``<<`` received), emptying it."""
        buffer = ctypes.create_string_buffer(TRACE_SIZE)
        self.lib.RDR_GetDebugOutput(self._r(), buffer)
        return buffer.value.decode("latin-1")

    def start_timer(self) -> None:
        """Switches response timing on (it stays on)."""
        self.lib.RDR_StartTimer(self._r())

    @property
    def response_time(self) -> Optional[float]:
        """Seconds from the end of sending the last timed command (estimated from its length
        and the line rate) to its answer's first byte; None while pending."""
        milliseconds = float(self.lib.RDR_GetTiming(self._r()))
        return None if milliseconds == 0.0 else milliseconds / 1000.0

    @property
    def bin_flag(self) -> Optional[int]:
        """The flag byte of the last binary answer, once; None when there is none."""
        flag = int(self.lib.RDR_GetBinFlag(self._r()))
        return None if flag == 0xFF else flag

    @property
    def bin_protocol(self) -> int:
        """0 ascii, 1 binary, 2 binary with a flag byte."""
        return int(self.lib.RDR_GetBinProtocol(self._r()))

    # ---- configuration ----------------------------------------------------------------

    @property
    def config(self) -> Config:
        """The channel's rate and protocol and the reader's station address."""
        raw = self.lib.RDR_GetReaderConfig(self._r())
        return Config(int(raw.baudRate), Protocol(raw.protocol & 1), int(raw.stationId))

    def configure(
        self,
        *,
        baud: Optional[int] = None,
        protocol: Union[Protocol, str, int, None] = None,
        station: Optional[int] = None,
    ) -> Config:
        """Writes new link settings into the reader and follows them on the host side.

        Settings not given stay. Returns the settings as the library normalised them.
        """
        now = self.config
        raw = _native.ReaderConfig(
            baud if baud is not None else now.baud,
            Protocol.of(protocol) if protocol is not None else now.protocol,
            station if station is not None else now.station,
        )
        self.lib.RDR_SetReaderConfig(self._r(), ctypes.byref(raw))
        return Config(int(raw.baudRate), Protocol(raw.protocol & 1), int(raw.stationId))

    @property
    def broadcast(self) -> bool:
        """A flag stored for the host; the library does not act on it."""
        return bool(self.lib.RDR_GetBroadcast(self._r()))

    @broadcast.setter
    def broadcast(self, on: bool) -> None:
        self.lib.RDR_SetBroadcast(self._r(), 1 if on else 0)

    # ---- firmware -------------------------------------------------------------------------

    def update_firmware(
        self,
        image: bytes,
        key: bytes,
        *,
        mark_first_chunk: bool = False,
        progress: Optional[Progress] = None,
    ) -> int:
        """Writes an enciphered firmware image into a reader that runs its bootloader.

        ``key`` is the image's 16-byte key; ``mark_first_chunk`` marks the first chunk 7
        instead of 6. ``progress(done, total)`` is called with 0 first and after every chunk.
        Returns the number of chunks written; raises `FirmwareError` on failure (a later call
        starts again from the first chunk).
        """
        global _firmware_image
        if len(key) != 16:
            raise ValueError("a firmware key has 16 bytes")
        buffer = (c_uint8 * max(len(image), 1)).from_buffer_copy(bytes(image) or b"\0")
        chunks = int(
            self.lib.RDR_LoadFirmware(
                self._r(), buffer, len(image), _bytes_in(key),
                VALUES["RDR_FIRMWARE_FIRST_CHUNK_7"] if mark_first_chunk else 0,
            )
        )
        if chunks < 0:
            raise FirmwareError(chunks)
        if len(image) < 16:
            raise ValueError("a firmware image has at least 16 bytes")
        _firmware_image = buffer
        if progress:
            progress(0, chunks)
        for chunk in range(chunks):
            result = int(self.lib.RDR_UpdateFirmware(self._r()))
            if result != VALUES["RDR_UPDATE_ACCEPTED"]:
                self.lib.RDR_InitUpdateFirmware()
                raise FirmwareError(result, chunk)
            if progress:
                progress(chunk + 1, chunks)
        result = int(self.lib.RDR_UpdateFirmware(self._r()))
        if result != VALUES["RDR_UPDATE_COMPLETE"]:
            self.lib.RDR_InitUpdateFirmware()
            raise FirmwareError(result, chunks)
        return chunks

    # ---- cards ---------------------------------------------------------------------------

    def _iso(self, keyword: str, data: bytes = b"") -> bytes:
        # The ISO keywords carry the reader's status byte in front of the card's answer.
        answer = self.send(keyword, data, check=False)
        if len(answer) == 1 and self.protocol == Protocol.ASCII:
            answer = b""  # a letter, not a status byte
        if not answer or answer[0] != 0:
            raise RdrError(f"no card answered {keyword!r}")
        return answer[1:]

    def activate_card(self) -> bytes:
        """Brings the ISO 14443 type A card in the field into the ISO 14443-4 state (request,
        cascade of selects, RATS) and returns its UID. Start a `desfire` session after it."""
        self._iso("iso reqa")
        uid = b""
        for level in ("iso sel1", "iso sel2", "iso sel3"):
            part = self._iso(level, b"\x20")  # anticollision: UID bytes (or CT 0x88) and BCC
            if len(part) < 5:
                raise RdrError(f"short answer to {level!r}")
            sak = self._iso(level, b"\x70" + part[:5])
            if part[0] == 0x88 and sak and sak[0] & 0x04:
                uid += part[1:4]
                continue
            uid += part[:4]
            break
        self._iso("iso rats", b"\x00")
        return uid

    # ---- DESFire ------------------------------------------------------------------------

    @overload
    def desfire(self, *, reset_block_number: bool = True) -> "LegacyDESFire": ...

    @overload
    def desfire(self, *, engine: Literal["legacy"],
                reset_block_number: bool = True) -> "LegacyDESFire": ...

    @overload
    def desfire(self, *, engine: Literal["session"], key_type: Optional["KeyTypeLike"] = None,
                auth: Optional["AuthLike"] = None, apdu: bool = False,
                activate: bool = False) -> "DESFire": ...

    @overload
    def desfire(self, *, engine: Optional[str] = None, key_type: Optional["KeyTypeLike"] = None,
                auth: Optional["AuthLike"] = None, apdu: bool = False, activate: bool = False,
                reset_block_number: bool = True) -> Union["DESFire", "LegacyDESFire"]: ...

    def desfire(
        self,
        *,
        engine: Optional[str] = None,
        key_type: Optional["KeyTypeLike"] = None,
        auth: Optional["AuthLike"] = None,
        apdu: bool = False,
        activate: bool = False,
        reset_block_number: bool = True,
    ) -> Union["DESFire", "LegacyDESFire"]:
        """A DESFire session with the card in front of this reader.

        ``engine="session"``, or any of ``key_type``, ``auth``, ``apdu`` and ``activate``, gives
        a `DESFire`: a session of its own (EV1 secure messaging, AES keys, wrapped APDUs);
        the card is active already unless ``activate``. Without them, as before, a
        `LegacyDESFire` on the specified RDR_DESFire (the process-wide session, SAM operations;
        the card activated already), which ``engine="legacy"`` also names.
        """
        from .desfire import DESFire, LegacyDESFire

        session = key_type is not None or auth is not None or apdu or activate
        if engine not in (None, "session", "legacy"):
            raise ValueError(f"engine {engine!r}: 'session' or 'legacy'")
        if engine == "legacy" and session:
            raise ValueError("the legacy engine takes no key_type, auth, apdu or activate")
        if engine == "session" or session:
            return DESFire(self, key_type=key_type, auth=auth, apdu=apdu, activate=activate)
        return LegacyDESFire(self, reset_block_number=reset_block_number)


class ContinuousRead(Iterator[bytes]):
    """The answers of a reader's continuous read, one per iteration step.

    Stopping (`stop`, the end of a ``with`` block, or the idle time-out) ends the reader's
    stream: in the ascii protocol by its stop command, in the binary protocol, which has none,
    by a reset. The receive mode is restored and what is still pending is discarded.
    """

    _POLL = 0.05  # longest wait between two polls when the port cannot be watched

    def __init__(
        self, reader: Reader, command: Command, data: bytes, idle_timeout: Optional[float]
    ) -> None:
        self.reader = reader
        self.idle_timeout = idle_timeout
        self._saved = reader.receive_mode
        self._stopped = False
        reader.receive_mode = ReceiveMode.CONTINUOUS
        if reader.write(command, data) <= 0:
            reader.receive_mode = self._saved
            self._stopped = True
            raise RdrError("the continuous read command could not be sent")

    def __iter__(self) -> "ContinuousRead":
        return self

    def __next__(self) -> bytes:
        deadline = None if self.idle_timeout is None else time.monotonic() + self.idle_timeout
        while not self._stopped:
            answer = self.reader.receive()
            if answer:
                return answer
            wait = self._POLL
            if deadline is not None:
                left = deadline - time.monotonic()
                if left <= 0:
                    self.stop()
                    break
                wait = min(wait, left)
            self._wait(wait)
        raise StopIteration

    def _wait(self, seconds: float) -> None:
        # The library returns one answer per poll and keeps what it read ahead, so a poll
        # that found nothing is the moment to wait for the port.
        fd = self.reader.device_handle
        if fd is not None and sys.platform != "win32":
            select.select([fd], [], [], seconds)
        else:
            time.sleep(min(seconds, 0.005))

    @property
    def stopped(self) -> bool:
        return self._stopped

    def stop(self) -> None:
        """Ends the continuous read; stopping twice does nothing."""
        if self._stopped or self.reader.closed:
            self._stopped = True
            return
        self._stopped = True
        reader = self.reader
        reader.lib.RDR_AbortContinuousReadExt(reader._r())
        reader.receive_mode = self._saved
        if reader.protocol == Protocol.BINARY:
            reader.reset()
            # Answers still on their way; each receive ends at the first quiet time-out.
            quiet = min(reader.timeout, 0.1)
            for _ in range(64):
                if not reader.receive(timeout=quiet):
                    break
        reader.clear_input()

    def __enter__(self) -> "ContinuousRead":
        return self

    def __exit__(self, *exc: object) -> None:
        self.stop()
