"""rdr: contactless card readers on a serial port, from Python.

A ctypes binding of the rdr library (`rdr.binding`) and a Pythonic layer over it::

    import rdr

    with rdr.open("/dev/ttyUSB0") as reader:          # probes rate and protocol
        print(reader.model, reader.version, reader.station)
        card = reader.desfire()
        card.select_application(bytes.fromhex("010203"))
        card.authenticate(0, bytes.fromhex("00112233445566778899AABBCCDDEEFF"))
        print(card.read_data(1, 0, 28))
"""

from . import _native as binding
from ._crypto import des_decrypt, des_encrypt, sam_timeout, set_sam_timeout
from .desfire import (
    FREE,
    NEVER,
    AccessRights,
    Auth,
    CardVersion,
    CommMode,
    DESFire,
    FileSettings,
    FileType,
    KeySettings,
    KeyType,
    LegacyDESFire,
    SamMode,
    decode_result,
)
from .errors import (
    LETTER_ERRORS,
    OPEN_REASONS,
    SESSION_STATUS_NAMES,
    STATUS_NAMES,
    AnswerFormatError,
    CardError,
    CommandRefused,
    CheckError,
    DESFireError,
    FirmwareError,
    IntegrityError,
    InvalidInput,
    KeyProofError,
    LengthRangeError,
    NoSamSessionError,
    NotAuthenticatedError,
    OpenError,
    RdrError,
    ReaderRefusal,
    ReaderTimeout,
    SamError,
    SessionError,
    error_for_letter,
    error_for_status,
)
from .ports import PortDetails, list_port_details
from .reader import (
    Config,
    ContinuousRead,
    Protocol,
    Reader,
    ReceiveMode,
    library_version,
    list_ports,
    open,
    parse_port,
)

__version__ = "4.1.5.5"

__all__ = [
    "binding", "open", "parse_port", "Reader", "ContinuousRead", "Config", "Protocol",
    "ReceiveMode", "list_ports", "list_port_details", "PortDetails", "library_version", "DESFire", "CommMode", "SamMode",
    "FileType", "AccessRights", "KeySettings", "FileSettings", "CardVersion", "FREE", "NEVER",
    "decode_result", "RdrError", "OpenError", "OPEN_REASONS", "CommandRefused",
    "DESFireError", "CardError", "SamError", "ReaderRefusal", "InvalidInput", "ReaderTimeout",
    "AnswerFormatError", "CheckError", "LengthRangeError", "KeyProofError",
    "NoSamSessionError", "FirmwareError", "LETTER_ERRORS", "STATUS_NAMES", "error_for_letter",
    "des_encrypt", "des_decrypt", "sam_timeout", "set_sam_timeout",
    "LegacyDESFire", "KeyType", "Auth", "IntegrityError", "NotAuthenticatedError",
    "SessionError", "SESSION_STATUS_NAMES", "error_for_status",
]
