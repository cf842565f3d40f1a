"""ctypes binding of the 59 exports of the rdr library and its extension exports, argument and
result types declared.

The library is looked up, in this order, at the path in the environment variable
``RDR_LIBRARY``, next to this package, and on the system (``ctypes.util.find_library`` and
the versioned name ``librdr.so.4``). On Windows the exports are ``__stdcall``.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
from ctypes import (
    POINTER,
    Structure,
    c_char,
    c_char_p,
    c_float,
    c_int16,
    c_int32,
    c_uint8,
    c_uint16,
    c_uint32,
    c_void_p,
)
from pathlib import Path
from typing import Any, Dict, List, Optional, Sequence, Tuple

__all__ = ["ReaderConfig", "OpenFailure", "PortInfo", "Library", "load", "EXPORTS",
           "EXTENSIONS", "candidate_paths"]


class ReaderConfig(Structure):
    """A reader's link settings, exactly 8 bytes (``ReaderConfig`` in rdr.h)."""

    _fields_ = [
        ("baudRate", c_int32),
        ("protocol", c_uint8),
        ("stationId", c_uint8),
        ("reserved", c_uint8 * 2),
    ]


assert ctypes.sizeof(ReaderConfig) == 8


class OpenFailure(Structure):
    """Why the calling thread's last open failed (``RDR_OpenFailure`` in rdr.h)."""

    _fields_ = [
        ("reason", c_int32),
        ("systemError", c_int32),
        ("holderPid", c_int32),
        ("path", c_char * 160),
    ]


assert ctypes.sizeof(OpenFailure) == 172

_Comm = c_void_p
_Reader = c_void_p
_Session = c_void_p  # RDR_DESFIRE_SESSION
_Bytes = POINTER(c_uint8)  # uint8_t*, in or out
_Chars = POINTER(c_char)  # char* filled by the library
_Text = c_char_p  # const char*

# name: (result type, argument types)
EXPORTS: Dict[str, Tuple[Any, Sequence[Any]]] = {
    # Opening and probing
    "RDR_OpenComm": (_Comm, (_Text, c_int32, POINTER(ReaderConfig))),
    "RDR_OpenComm_HarborBoard": (_Comm, (_Text, c_int32, POINTER(ReaderConfig))),
    "RDR_DetectReader": (c_void_p, (_Comm, _Chars)),
    "RDR_DetectSerialPort": (c_uint8, (_Chars, c_int32)),
    # Channel settings
    "RDR_CloseComm": (None, (_Comm,)),
    "RDR_SleepComm": (None, (_Comm,)),
    "RDR_WakeupComm": (c_uint8, (_Comm,)),
    "RDR_GetCommDeviceHandle": (c_void_p, (_Comm,)),
    "RDR_SetCommProtocol": (c_uint8, (_Comm, c_uint8)),
    "RDR_GetCommProtocol": (c_uint8, (_Comm,)),
    "RDR_SetCommBaudRate": (None, (_Comm, c_int32)),
    "RDR_GetCommBaudRate": (c_int32, (_Comm,)),
    "RDR_SetCommTimeout": (None, (_Comm, c_int32)),
    "RDR_GetCommTimeout": (c_int32, (_Comm,)),
    "RDR_SetCommContRcv": (None, (_Comm, c_uint8)),
    "RDR_GetCommContRcv": (c_uint8, (_Comm,)),
    "RDR_EmptyCommRcvBuffer": (None, (_Comm,)),
    "RDR_CommExtFunction": (None, (_Comm, c_uint32)),
    # Reader objects
    "RDR_OpenReader": (_Reader, (_Comm, c_uint8, c_int16)),
    "RDR_CloseReader": (None, (_Reader,)),
    "RDR_OpenSingle": (
        c_uint8,
        (POINTER(c_void_p), POINTER(c_void_p), _Text, c_int32, c_int32, POINTER(ReaderConfig)),
    ),
    "RDR_GetReaderType": (c_void_p, (_Reader, _Chars)),
    # Command exchange
    "RDR_ResetReader": (c_int32, (_Reader,)),
    "RDR_SendCommand": (c_int32, (_Reader, _Text, _Bytes)),
    "RDR_SendCommand2": (c_int32, (_Reader, _Text, _Bytes, c_int32)),
    "RDR_SendCommandGetData": (c_void_p, (_Reader, _Text, _Bytes, _Bytes)),
    "RDR_SendCommandGetData2": (
        c_void_p,
        (_Reader, _Text, _Bytes, c_int32, _Bytes, POINTER(c_int32)),
    ),
    "RDR_SendCommandGetDataTimeout": (c_void_p, (_Reader, _Text, _Bytes, _Bytes, c_int32)),
    "RDR_SendCommandGetDataTimeout2": (
        c_void_p,
        (_Reader, _Text, _Bytes, c_int32, _Bytes, POINTER(c_int32), c_int32),
    ),
    "RDR_GetData": (c_void_p, (_Reader, _Bytes)),
    "RDR_GetData2": (c_void_p, (_Reader, _Bytes, POINTER(c_int32))),
    "RDR_GetDataTimeout": (c_void_p, (_Reader, _Bytes, c_int32)),
    "RDR_GetDataTimeout2": (c_void_p, (_Reader, _Bytes, POINTER(c_int32), c_int32)),
    "RDR_AbortContinuousRead": (None, (_Comm,)),
    "RDR_AbortContinuousReadExt": (None, (_Reader,)),
    "RDR_IsCommandAvailable": (c_uint8, (_Reader, _Text)),
    # Timing, trace, binary protocol details
    "RDR_StartTimer": (None, (_Reader,)),
    "RDR_GetTiming": (c_float, (_Reader,)),
    "RDR_SetDebugOutputState": (None, (_Reader, c_uint8)),
    "RDR_GetDebugOutputState": (c_uint8, (_Reader,)),
    "RDR_GetDebugOutput": (c_void_p, (_Reader, _Chars)),
    "RDR_GetBinFlag": (c_uint8, (_Reader,)),
    "RDR_GetBinProtocol": (c_uint8, (_Reader,)),
    # Reader configuration
    "RDR_SetReaderConfig": (None, (_Reader, POINTER(ReaderConfig))),
    "RDR_GetReaderConfig": (ReaderConfig, (_Reader,)),
    "RDR_GetStationID": (c_uint8, (_Reader,)),
    "RDR_GetDeviceID": (c_void_p, (_Reader, _Chars)),
    "RDR_SetBroadcast": (None, (_Reader, c_uint8)),
    "RDR_GetBroadcast": (c_uint8, (_Reader,)),
    # Firmware update
    "RDR_LoadFirmware": (c_int32, (_Reader, _Bytes, c_int32, _Bytes, c_uint8)),
    "RDR_InitUpdateFirmware": (None, ()),
    "RDR_UpdateFirmware": (c_uint8, (_Reader,)),
    # Library information
    "RDR_GetDLLVersion": (c_int32, ()),
    "RDR_GetDLLVersionStr": (c_void_p, (_Chars,)),
    # DESFire
    "RDR_DESFire": (c_void_p, (_Reader, c_int32, _Bytes, _Bytes)),
    "RDR_SetDESFireSAMTimeout": (c_uint8, (c_int32,)),
    "RDR_GetDESFireSAMTimeout": (c_uint8, ()),
    # Cryptography
    "RDR_DESEncrypt": (c_void_p, (c_int32, _Bytes, _Bytes, c_int32, _Bytes)),
    "RDR_DESDecrypt": (c_void_p, (c_int32, _Bytes, _Bytes, c_int32, _Bytes)),
}

assert len(EXPORTS) == 59


class PortInfo(Structure):
    """One serial port with its details (``RDR_PortInfo`` in rdr_ports.h)."""

    _fields_ = [
        ("device", c_char * 128),
        ("byId", c_char * 256),
        ("driver", c_char * 32),
        ("subsystem", c_char * 16),
        ("vendorId", c_int32),
        ("productId", c_int32),
        ("serialNumber", c_char * 64),
        ("manufacturer", c_char * 64),
        ("product", c_char * 64),
        ("location", c_char * 32),
    ]


# The exports beside the 59, with the same calling convention.
EXTENSIONS: Dict[str, Tuple[Any, Sequence[Any]]] = {
    "RDR_GetOpenFailure": (c_int32, (POINTER(OpenFailure),)),
    "RDR_GetResponseLength": (c_int32, (_Reader,)),
    "RDR_ListSerialPortsEx": (c_int32, (_Text, POINTER(PortInfo), c_int32)),
    # DESFire sessions (rdr_desfire.h); bound when the library has them.
    "RDR_OpenDESFireSession": (_Session, (_Reader, c_int32, c_int32, POINTER(c_int32))),
    "RDR_CloseDESFireSession": (None, (_Session,)),
    "RDR_DFStatusText": (c_char_p, (c_int32,)),
    "RDR_DFIsAuthenticated": (c_int32, (_Session,)),
    "RDR_DFTransceive": (c_int32, (_Session, _Bytes, c_int32, _Bytes, POINTER(c_int32))),
    "RDR_DFAuthenticate": (c_int32, (_Session, c_int32, c_uint8, c_int32, _Bytes, c_int32)),
    "RDR_DFGetKeySettings": (c_int32, (_Session, _Bytes, _Bytes)),
    "RDR_DFChangeKeySettings": (c_int32, (_Session, c_uint8)),
    "RDR_DFChangeKey": (
        c_int32,
        (_Session, c_uint8, c_int32, _Bytes, c_int32, c_uint8, _Bytes, c_int32),
    ),
    "RDR_DFGetKeyVersion": (c_int32, (_Session, c_uint8, _Bytes)),
    "RDR_DFSelectApplication": (c_int32, (_Session, c_uint32)),
    "RDR_DFCreateApplication": (
        c_int32,
        (_Session, c_uint32, c_uint8, c_uint8, c_int32, c_int32, _Bytes, c_int32),
    ),
    "RDR_DFDeleteApplication": (c_int32, (_Session, c_uint32)),
    "RDR_DFGetApplicationIDs": (c_int32, (_Session, POINTER(c_uint32), POINTER(c_int32))),
    "RDR_DFGetDFNames": (c_int32, (_Session, _Bytes, POINTER(c_int32))),
    "RDR_DFGetVersion": (c_int32, (_Session, _Bytes, POINTER(c_int32))),
    "RDR_DFGetCardUID": (c_int32, (_Session, _Bytes, POINTER(c_int32))),
    "RDR_DFGetFreeMemory": (c_int32, (_Session, POINTER(c_uint32))),
    "RDR_DFFormatPICC": (c_int32, (_Session,)),
    "RDR_DFSetConfiguration": (c_int32, (_Session, c_uint8, _Bytes, c_int32)),
    "RDR_DFGetFileIDs": (c_int32, (_Session, _Bytes, POINTER(c_int32))),
    "RDR_DFGetISOFileIDs": (c_int32, (_Session, POINTER(c_uint16), POINTER(c_int32))),
    "RDR_DFGetFileSettings": (c_int32, (_Session, c_uint8, _Bytes, POINTER(c_int32))),
    "RDR_DFChangeFileSettings": (c_int32, (_Session, c_uint8, c_uint8, c_uint16, c_int32)),
    "RDR_DFCreateStdDataFile": (
        c_int32,
        (_Session, c_uint8, c_int32, c_uint8, c_uint16, c_uint32),
    ),
    "RDR_DFCreateBackupDataFile": (
        c_int32,
        (_Session, c_uint8, c_int32, c_uint8, c_uint16, c_uint32),
    ),
    "RDR_DFCreateValueFile": (
        c_int32,
        (_Session, c_uint8, c_uint8, c_uint16, c_int32, c_int32, c_int32, c_uint8),
    ),
    "RDR_DFCreateLinearRecordFile": (
        c_int32,
        (_Session, c_uint8, c_int32, c_uint8, c_uint16, c_uint32, c_uint32),
    ),
    "RDR_DFCreateCyclicRecordFile": (
        c_int32,
        (_Session, c_uint8, c_int32, c_uint8, c_uint16, c_uint32, c_uint32),
    ),
    "RDR_DFDeleteFile": (c_int32, (_Session, c_uint8)),
    "RDR_DFReadData": (
        c_int32,
        (_Session, c_uint8, c_uint32, c_uint32, c_int32, _Bytes, POINTER(c_int32)),
    ),
    "RDR_DFWriteData": (c_int32, (_Session, c_uint8, c_uint32, _Bytes, c_int32, c_int32)),
    "RDR_DFReadRecords": (
        c_int32,
        (_Session, c_uint8, c_uint32, c_uint32, c_int32, _Bytes, POINTER(c_int32)),
    ),
    "RDR_DFWriteRecord": (c_int32, (_Session, c_uint8, c_uint32, _Bytes, c_int32, c_int32)),
    "RDR_DFClearRecordFile": (c_int32, (_Session, c_uint8)),
    "RDR_DFGetValue": (c_int32, (_Session, c_uint8, c_int32, POINTER(c_int32))),
    "RDR_DFCredit": (c_int32, (_Session, c_uint8, c_int32, c_int32)),
    "RDR_DFDebit": (c_int32, (_Session, c_uint8, c_int32, c_int32)),
    "RDR_DFLimitedCredit": (c_int32, (_Session, c_uint8, c_int32, c_int32)),
    "RDR_DFCommitTransaction": (c_int32, (_Session,)),
    "RDR_DFAbortTransaction": (c_int32, (_Session,)),
}

# Functions that fill a caller's buffer return that same buffer; the binding declares those
# results as plain addresses and the callers read their own buffers.


class Library:
    """The loaded library: every export is an attribute with its types declared."""

    def __init__(self, path: str) -> None:
        loader = ctypes.WinDLL if sys.platform == "win32" else ctypes.CDLL  # type: ignore[attr-defined]
        self.path = path
        self.dll = loader(path)
        for name, (restype, argtypes) in EXPORTS.items():
            function = getattr(self.dll, name)
            function.restype = restype
            function.argtypes = list(argtypes)
            setattr(self, name, function)
        for name, (restype, argtypes) in EXTENSIONS.items():
            function = getattr(self.dll, name, None)
            if function is not None:
                function.restype = restype
                function.argtypes = list(argtypes)
                setattr(self, name, function)

    def __getattr__(self, name: str) -> Any:  # only reached for names not bound above
        raise AttributeError(f"{name} is not an export of the rdr library")


def _library_names() -> List[str]:
    if sys.platform == "win32":
        return ["rdr.dll"]
    if sys.platform == "darwin":
        return ["librdr.dylib", "librdr.4.dylib"]
    return ["librdr.so.4", "librdr.so"]


def candidate_paths() -> List[str]:
    """The places the library is looked for, in order."""
    paths: List[str] = []
    override = os.environ.get("RDR_LIBRARY")
    if override:
        paths.append(override)
    here = Path(__file__).resolve().parent
    paths.extend(str(here / name) for name in _library_names() if (here / name).exists())
    found = ctypes.util.find_library("rdr")
    if found:
        paths.append(found)
    paths.extend(_library_names())  # the loader's own search path
    return paths


_loaded: Optional[Library] = None


def load() -> Library:
    """The library, loaded on first use."""
    global _loaded
    if _loaded is not None:
        return _loaded
    override = os.environ.get("RDR_LIBRARY")
    errors: List[str] = []
    for path in candidate_paths():
        try:
            _loaded = Library(path)
            return _loaded
        except OSError as error:
            errors.append(f"{path}: {error}")
            if override and path == override:
                break  # an explicit choice that fails is not replaced by another library
    raise OSError("rdr library not found (set RDR_LIBRARY to its path):\n  " + "\n  ".join(errors))
