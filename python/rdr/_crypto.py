"""DES through the library, and the process-wide SAM time-out."""

from __future__ import annotations

import ctypes
from typing import Optional

from . import _native as binding
from ._constants import VALUES

__all__ = ["des_encrypt", "des_decrypt", "sam_timeout", "set_sam_timeout"]

DES_ECB = VALUES["RDR_DES_ECB"]
DES_TRIPLE = VALUES["RDR_DES_TRIPLE"]
DES_CHAIN_FROM_OUT = VALUES["RDR_DES_IV"]


def _des(decrypt: bool, key: bytes, data: bytes, ecb: bool, iv: Optional[bytes]) -> bytes:
    if len(key) not in (8, 16):
        raise ValueError("a DES key has 8 bytes, a two-key Triple DES key 16")
    if len(data) % 8:
        raise ValueError("DES works on whole 8-byte blocks")
    flags = (DES_TRIPLE if len(key) == 16 else 0) | (DES_ECB if ecb else 0)
    out = (ctypes.c_uint8 * max(len(data), 8))()
    if iv is not None and not ecb:
        if len(iv) != 8:
            raise ValueError("an initial value has 8 bytes")
        out[0:8] = list(iv)
        flags |= DES_CHAIN_FROM_OUT
    lib = binding.load()
    function = lib.RDR_DESDecrypt if decrypt else lib.RDR_DESEncrypt
    key_in = (ctypes.c_uint8 * len(key)).from_buffer_copy(key)
    data_in = (ctypes.c_uint8 * max(len(data), 1)).from_buffer_copy(data or b"\0")
    function(flags, key_in, data_in, len(data), out)
    return bytes(out[: len(data)])


def des_encrypt(key: bytes, data: bytes, *, ecb: bool = False, iv: Optional[bytes] = None) -> bytes:
    """DES (8-byte key) or two-key Triple DES (16-byte key) encryption, CBC unless ``ecb``."""
    return _des(False, key, data, ecb, iv)


def des_decrypt(key: bytes, data: bytes, *, ecb: bool = False, iv: Optional[bytes] = None) -> bytes:
    """The inverse of `des_encrypt` with the same key and initial value."""
    return _des(True, key, data, ecb, iv)


def sam_timeout() -> int:
    """The time-out byte every SAM command carries (the reader's unit; process-wide)."""
    return int(binding.load().RDR_GetDESFireSAMTimeout())


def set_sam_timeout(value: int) -> int:
    """Sets the SAM time-out byte; returns the byte stored."""
    return int(binding.load().RDR_SetDESFireSAMTimeout(value))
