"""Exceptions of the rdr package and the mapping of DESFire results onto them."""

from __future__ import annotations

from typing import Dict, Optional, Type

from ._constants import VALUES

__all__ = [
    "RdrError",
    "OpenError",
    "OPEN_REASONS",
    "CommandRefused",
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
    "IntegrityError",
    "NotAuthenticatedError",
    "SessionError",
    "LETTER_ERRORS",
    "STATUS_NAMES",
    "SESSION_STATUS_NAMES",
    "error_for_letter",
    "error_for_status",
]


def _letter(name: str) -> str:
    """A result letter of RDR_DESFire by its name in rdr.h, without RDR_RESULT_."""
    return chr(VALUES["RDR_RESULT_" + name])


class RdrError(Exception):
    """Base of every error this package raises."""


# RDR_GetOpenFailure's reasons (the RDR_OPEN_ codes of rdr.h) and the words the rdr tool's
# --json output also uses for them.
OPEN_REASONS: Dict[int, str] = {
    VALUES["RDR_OPEN_OK"]: "ok",
    VALUES["RDR_OPEN_NO_SUCH_PORT"]: "no_such_port",
    VALUES["RDR_OPEN_PERMISSION_DENIED"]: "permission_denied",
    VALUES["RDR_OPEN_IN_USE"]: "in_use",
    VALUES["RDR_OPEN_NOT_SERIAL"]: "not_a_serial_port",
    VALUES["RDR_OPEN_NO_ANSWER"]: "no_answer",
    VALUES["RDR_OPEN_CONNECTION_REFUSED"]: "connection_refused",
    VALUES["RDR_OPEN_TIMED_OUT"]: "timed_out",
    VALUES["RDR_OPEN_BAD_NAME"]: "bad_port_name",
    VALUES["RDR_OPEN_NO_MEMORY"]: "out_of_memory",
    VALUES["RDR_OPEN_SYSTEM_ERROR"]: "system_error",
}


class OpenError(RdrError, OSError):
    """The port could not be opened, or no reader answered on it.

    ``reason`` is a word of `OPEN_REASONS` (``"permission_denied"``, ``"in_use"`` ...),
    ``errno`` the system's error number (None when the port opened and nothing answered),
    ``filename`` the device path that was tried and ``holder_pid`` the process holding a port
    in use, where its lock shows it.
    """

    def __init__(
        self,
        message: str,
        reason: str = "no_answer",
        errno: Optional[int] = None,
        path: Optional[str] = None,
        holder_pid: Optional[int] = None,
    ) -> None:
        super().__init__(message)
        self.message = message
        self.reason = reason
        # None, as OSError's own is when the system gave no number.
        self.errno = errno  # type: ignore[assignment]
        self.strerror = message
        self.filename = path
        self.holder_pid = holder_pid

    def __str__(self) -> str:
        return self.message


class CommandRefused(RdrError):
    """The reader refused a command with a letter of its own: ``?`` it does not know the
    command, ``N`` no card answered, ``F`` the data is of no use to it."""

    def __init__(self, command: str, answer: bytes) -> None:
        letter = answer.decode("latin-1")
        meaning = {"?": "unknown command", "N": "no card", "F": "unusable data"}.get(letter, "")
        super().__init__(f"the reader refused {command!r}: {letter} ({meaning})")
        self.command = command
        self.answer = answer


class DESFireError(RdrError):
    """A DESFire operation did not succeed. ``op`` is the operation number of RDR_DESFire
    (None for a session's operation). From a session (`rdr.DESFire`), ``session_status`` is
    its status (an RDR_DESFIRE_ code) and ``status_name`` its name (``"MAC_FAILED"``)."""

    letter: Optional[str] = None
    session_status: Optional[int] = None
    status_name: str = ""

    def __init__(self, message: str, op: Optional[int] = None) -> None:
        super().__init__(message)
        self.op = op


# The DESFire status bytes a card refuses with, by name.
STATUS_NAMES: Dict[int, str] = {
    0x0C: "NO_CHANGES",
    0x0E: "OUT_OF_EEPROM_ERROR",
    0x1C: "ILLEGAL_COMMAND_CODE",
    0x1E: "INTEGRITY_ERROR",
    0x40: "NO_SUCH_KEY",
    0x7E: "LENGTH_ERROR",
    0x9D: "PERMISSION_DENIED",
    0x9E: "PARAMETER_ERROR",
    0xA0: "APPLICATION_NOT_FOUND",
    0xA1: "APPL_INTEGRITY_ERROR",
    0xAE: "AUTHENTICATION_ERROR",
    0xAF: "ADDITIONAL_FRAME",
    0xBE: "BOUNDARY_ERROR",
    0xC1: "PICC_INTEGRITY_ERROR",
    0xCA: "COMMAND_ABORTED",
    0xCD: "PICC_DISABLED_ERROR",
    0xCE: "COUNT_ERROR",
    0xDE: "DUPLICATE_ERROR",
    0xEE: "EEPROM_ERROR",
    0xF0: "FILE_NOT_FOUND",
    0xF1: "FILE_INTEGRITY_ERROR",
}


class CardError(DESFireError):
    """The card refused: ``status`` is its DESFire status byte, ``status_name`` its name
    (``"AUTHENTICATION_ERROR"``), ``data`` what came with it."""

    letter = _letter("CARD_ERROR")

    def __init__(self, status: int, data: bytes = b"", op: Optional[int] = None) -> None:
        name = STATUS_NAMES.get(status, "UNKNOWN_STATUS")
        super().__init__(f"card status 0x{status:02X} ({name})", op)
        self.status = status
        self.status_name = name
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


class IntegrityError(CheckError):
    """A session's MAC (CMAC) or the CRC inside enciphered data did not check; the session is
    no longer authenticated."""


class NotAuthenticatedError(DESFireError):
    """The session operation needs an authentication first."""


class SessionError(DESFireError):
    """Another status of a DESFire session (no session, no memory ...)."""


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
    return cls(f"DESFire result {letter!r}: {(cls.__doc__ or ':').split(':', 1)[1].strip()}", op)


# A DESFire session's own statuses (RDR_DESFIRE_ in rdr_desfire.h); a status from the card is
# 0x100 plus its code.
SESSION_STATUS_NAMES: Dict[int, str] = {
    0: "OK",
    1: "TIMEOUT",
    2: "READER_FAILURE",
    3: "MAC_FAILED",
    4: "CRC_FAILED",
    5: "BAD_ANSWER",
    6: "BAD_ARGUMENT",
    7: "BUFFER_TOO_SMALL",
    8: "NOT_AUTHENTICATED",
    9: "NULL_HANDLE",
    10: "AUTH_FAILED",
    11: "NO_MEMORY",
    12: "ACTIVATION_FAILED",
}
_CARD_STATUS_BASE = 0x100

_SESSION_ERRORS: Dict[int, Type[DESFireError]] = {
    1: ReaderTimeout,
    2: ReaderRefusal,
    3: IntegrityError,
    4: IntegrityError,
    5: AnswerFormatError,
    6: InvalidInput,
    7: AnswerFormatError,
    8: NotAuthenticatedError,
    10: KeyProofError,
    12: ReaderRefusal,
}

_SESSION_TEXTS: Dict[int, str] = {
    1: "the reader gave no answer in time",
    2: "the reader answered with an error of its own",
    3: "the card's MAC did not check",
    4: "the CRC inside the enciphered data did not check",
    5: "an answer of the wrong form (truncated, overlong, or a chain that changed)",
    6: "an argument out of its range",
    7: "the answer does not fit",
    8: "the operation needs an authentication first",
    9: "no session",
    10: "the card's answer does not prove the key",
    11: "the session could not be allocated",
    12: "no card answered the activation",
}


def error_for_status(status: int, what: str = "") -> DESFireError:
    """The exception for a DESFire session's status (not RDR_DESFIRE_OK): `CardError` for the
    card's own, with its code and name; else the class of the status, with
    ``session_status`` and ``status_name`` set."""
    prefix = f"{what}: " if what else ""
    if _CARD_STATUS_BASE <= status <= _CARD_STATUS_BASE + 0xFF:
        error: DESFireError = CardError(status & 0xFF)
        error.args = (prefix + str(error),)
    else:
        name = SESSION_STATUS_NAMES.get(status, "UNKNOWN_STATUS")
        text = f"{prefix}{_SESSION_TEXTS.get(status, 'failed')} ({name})"
        cls = _SESSION_ERRORS.get(status, SessionError)
        if cls is ReaderRefusal:
            error = ReaderRefusal(name)
            error.args = (text,)
        else:
            error = cls(text)
        error.status_name = name
    error.session_status = status
    return error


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
