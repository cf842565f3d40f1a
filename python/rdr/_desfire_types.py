"""The DESFire data both engines share: communication modes, file types, access rights, key
settings, file settings and the card's version, with the little-endian fields they travel in."""

from __future__ import annotations

from dataclasses import dataclass
from enum import IntEnum
from typing import NamedTuple, Optional, Union

from .errors import AnswerFormatError

FREE = 0xE  # a key number in access rights: free access
NEVER = 0xF  # no access


class KeyType(IntEnum):
    """A card key's type (the RDR_DESFIRE_KEY_ values)."""

    DES = 0  # 8 bytes (or 16 with equal halves)
    TDES_2K = 1  # two-key Triple DES, 16 bytes
    TDES_3K = 2  # three-key Triple DES, 24 bytes
    AES = 3  # AES-128, 16 bytes


class Auth(IntEnum):
    """An authentication, by its command byte."""

    LEGACY = 0x0A  # first generation: DES and 2K3DES keys
    ISO = 0x1A  # EV1: DES, 2K3DES and 3K3DES keys, EV1 secure messaging
    AES = 0xAA  # EV1: AES keys, EV1 secure messaging


class CommMode(IntEnum):
    """A file's communication setting."""

    PLAIN = 0
    MACED = 1
    ENCIPHERED = 3


class FileType(IntEnum):
    STANDARD = 0
    BACKUP = 1
    VALUE = 2
    LINEAR_RECORD = 3
    CYCLIC_RECORD = 4


class AccessRights(NamedTuple):
    """The four key numbers of a file's access rights (`FREE` 0xE, `NEVER` 0xF)."""

    read: int
    write: int
    read_write: int
    change: int

    @property
    def value(self) -> int:
        """The 16-bit form: read key in bits 12 to 15 down to the change key in bits 0 to 3."""
        return (self.read << 12) | (self.write << 8) | (self.read_write << 4) | self.change

    @classmethod
    def from_value(cls, value: int) -> "AccessRights":
        return cls((value >> 12) & 15, (value >> 8) & 15, (value >> 4) & 15, value & 15)

    def wire(self) -> bytes:
        """Low byte (read-and-write, change) first, as the card stores them."""
        return self.value.to_bytes(2, "little")


Rights = Union[AccessRights, int]


def _rights(rights: Rights) -> AccessRights:
    return rights if isinstance(rights, AccessRights) else AccessRights.from_value(rights)


class KeySettings(NamedTuple):
    settings: int
    key_count: int


@dataclass(frozen=True)
class FileSettings:
    """A file's settings as the card reports them; the fields that do not apply are None."""

    file_type: FileType
    comm: CommMode
    rights: AccessRights
    size: Optional[int] = None
    lower_limit: Optional[int] = None
    upper_limit: Optional[int] = None
    limited_credit_value: Optional[int] = None
    limited_credit: Optional[bool] = None
    record_size: Optional[int] = None
    max_records: Optional[int] = None
    records: Optional[int] = None
    raw: bytes = b""

    @classmethod
    def parse(cls, raw: bytes) -> "FileSettings":
        if len(raw) < 4:
            raise AnswerFormatError(f"file settings of {len(raw)} bytes")
        kind = FileType(raw[0])
        comm = CommMode(raw[1]) if raw[1] in (0, 1, 3) else CommMode.PLAIN
        rights = AccessRights.from_value(int.from_bytes(raw[2:4], "little"))
        rest = raw[4:]
        if kind in (FileType.STANDARD, FileType.BACKUP) and len(rest) >= 3:
            return cls(kind, comm, rights, size=_le(rest[0:3]), raw=raw)
        if kind == FileType.VALUE and len(rest) >= 13:
            return cls(
                kind, comm, rights,
                lower_limit=_le(rest[0:4], signed=True),
                upper_limit=_le(rest[4:8], signed=True),
                limited_credit_value=_le(rest[8:12], signed=True),
                limited_credit=bool(rest[12] & 1),
                raw=raw,
            )
        if kind in (FileType.LINEAR_RECORD, FileType.CYCLIC_RECORD) and len(rest) >= 9:
            return cls(
                kind, comm, rights,
                record_size=_le(rest[0:3]), max_records=_le(rest[3:6]), records=_le(rest[6:9]),
                raw=raw,
            )
        return cls(kind, comm, rights, raw=raw)


@dataclass(frozen=True)
class CardVersion:
    """The card's version data: hardware and software information, UID, batch, production."""

    hardware: bytes
    software: bytes
    uid: bytes
    batch: bytes
    week: int
    year: int
    raw: bytes

    @classmethod
    def parse(cls, raw: bytes) -> "CardVersion":
        if len(raw) < 28:
            raise AnswerFormatError(f"version data of {len(raw)} bytes")
        # Week and year of production are BCD: 0x21 0x24 is week 21 of 2024.
        week, year = _bcd(raw[26]), _bcd(raw[27])
        return cls(raw[0:7], raw[7:14], raw[14:21], raw[21:26], week, 2000 + year, raw)


def _bcd(value: int) -> int:
    if value >> 4 > 9 or value & 0x0F > 9:
        raise AnswerFormatError(f"production date byte 0x{value:02X} is not BCD")
    return (value >> 4) * 10 + (value & 0x0F)


def _le(data: bytes, signed: bool = False) -> int:
    return int.from_bytes(data, "little", signed=signed)


def _u24(value: int) -> bytes:
    if not 0 <= value < 1 << 24:
        raise ValueError(f"{value} does not fit in three bytes")
    return value.to_bytes(3, "little")


def _i32(value: int) -> bytes:
    if not -(1 << 31) <= value < 1 << 31:
        raise ValueError(f"{value} is not a 32-bit value")
    return value.to_bytes(4, "little", signed=True)


def _byte(value: int) -> bytes:
    if not 0 <= value <= 0xFF:
        raise ValueError(f"{value} is not a byte")
    return bytes([value])


def _fixed(data: bytes, size: int, what: str) -> bytes:
    if len(data) != size:
        raise ValueError(f"{what} has {size} bytes, not {len(data)}")
    return bytes(data)
