"""Exceptions of the rdr package and the mapping of DESFire results onto them."""

from __future__ import annotations

from typing import Dict, Optional, Type

from .constants import VALUES

__all__ = [
    "RdrError",
    "OpenError",
    "DESFireError",
    "CardError",
    "SamError",
    "ReaderRefusal",
    "InvalidInput",
    "ReaderTimeout",
    "AnswerFormatError",
    "CheckError",
    "LengthRangeError",
    "KeyProofError",
    "NoSamSessionError",
    "FirmwareError",
    "LETTER_ERRORS",
    "error_for_letter",
]


def _letter(name: str) -> str:
    """A result letter of RDR_DESFire by its name in rdr.h, without RDR_RESULT_."""
    return chr(VALUES["RDR_RESULT_" + name])


class RdrError(Exception):
    """Base of every error this package raises."""


class OpenError(RdrError, OSError):
    """The port could not be opened, or no reader answered on it."""


class DESFireError(RdrError):
    """A DESFire operation did not succeed. ``op`` is the operation number."""

    letter: Optional[str] = None

    def __init__(self, message: str, op: Optional[int] = None) -> None:
        super().__init__(message)
        self.op = op


class CardError(DESFireError):
    """The card refused: ``status`` is its DESFire status byte, ``data`` what came with it."""

    letter = _letter("CARD_ERROR")

    def __init__(self, status: int, data: bytes = b"", op: Optional[int] = None) -> None:
        super().__init__(f"card status 0x{status:02X}", op)
        self.status = status
        self.data = data


class SamError(DESFireError):
    """The SAM answered with the status word ``sw`` (for example 0x6982) instead of 0x9000."""

    letter = _letter("SAM_ERROR")

    def __init__(self, sw: int, data: bytes = b"", op: Optional[int] = None) -> None:
        super().__init__(f"SAM status word 0x{sw:04X}", op)
        self.sw = sw
        self.data = data


class ReaderRefusal(DESFireError):
    """The reader answered a card frame with a letter of its own (``N``: no card answered)."""

    def __init__(self, answer: str, op: Optional[int] = None) -> None:
        super().__init__(f"the reader answered {answer!r}", op)
        self.answer = answer


class InvalidInput(DESFireError, ValueError):
    """``?``: an unknown operation, or an input of a length the operation does not take."""

    letter = _letter("INVALID_INPUT")


class ReaderTimeout(DESFireError, TimeoutError):
    """``T``: the reader gave no answer in time."""

    letter = _letter("NO_ANSWER")


class AnswerFormatError(DESFireError):
    """``F``: an answer of the wrong form or length."""

    letter = _letter("WRONG_FORM")


class CheckError(DESFireError):
    """``C``: a MAC, CRC or T=1 block check failed."""

    letter = _letter("CHECK_FAILED")


class LengthRangeError(DESFireError, ValueError):
    """``R``: a length out of range (reads and writes take up to 230 bytes)."""

    letter = _letter("OUT_OF_RANGE")


class KeyProofError(DESFireError):
    """``X``: the card's or the SAM's answer does not prove knowledge of the key."""

    letter = _letter("NO_PROOF")


class NoSamSessionError(DESFireError):
    """``O``: a key change in its SAM form without a SAM that holds the card session."""

    letter = _letter("NO_SAM_SESSION")


LETTER_ERRORS: Dict[str, Type[DESFireError]] = {
    cls.letter: cls  # type: ignore[misc]
    for cls in (
        InvalidInput,
        ReaderTimeout,
        AnswerFormatError,
        CheckError,
        LengthRangeError,
        KeyProofError,
        NoSamSessionError,
    )
}


def error_for_letter(letter: str, op: Optional[int] = None) -> DESFireError:
    """The exception for a single-letter result of the DESFire dispatcher."""
    cls = LETTER_ERRORS.get(letter)
    if cls is None:
        return ReaderRefusal(letter, op)
    return cls(f"DESFire result {letter!r}: {cls.__doc__.split(':', 1)[1].strip()}", op)


class FirmwareError(RdrError):
    """A firmware update failed. ``code`` is the library's result, ``chunk`` the chunk index."""

    _MEANINGS = {
        -2: "the image does not decipher with this key",
        -1: "no reader",
        2: "the bootloader answered E",
        3: "the bootloader answered F",
        4: "the bootloader answered X",
        5: "no answer to six sendings of the chunk",
        6: "the reader is not in its bootloader",
        7: "no reader",
        8: "an unexpected answer from the bootloader",
        255: "the bootloader answered W",
    }

    def __init__(self, code: int, chunk: Optional[int] = None) -> None:
        meaning = self._MEANINGS.get(code, "unknown result")
        where = "" if chunk is None else f" at chunk {chunk}"
        super().__init__(f"firmware update failed{where}: {meaning} ({code})")
        self.code = code
        self.chunk = chunk
