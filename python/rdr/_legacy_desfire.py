"""DESFire through the library's specified dispatcher (RDR_DESFire): one typed method per
operation, the SAM operations included. Its session state is the process's one: run one such
session at a time. `rdr.DESFire` runs on sessions of their own instead.

Every method raises instead of returning a result letter: `CardError` (the card's status),
`SamError` (the SAM's status word), `ReaderRefusal` (the reader's own letter, e.g. no card)
and one exception class per result letter (`InvalidInput`, `ReaderTimeout`,
`AnswerFormatError`, `CheckError`, `LengthRangeError`, `KeyProofError`, `NoSamSessionError`).

Byte fields (application identifiers, keys, data) are ``bytes`` in the card's wire order;
numbers (sizes, offsets, values) are ``int`` and travel low byte first.
"""

from __future__ import annotations

import contextlib
from ctypes import c_uint8
from enum import IntEnum
from typing import Dict, Iterator, List, Optional, Sequence, Tuple

from ._constants import VALUES
from ._desfire_types import (
    AccessRights,
    CardVersion,
    CommMode,
    FileSettings,
    KeySettings,
    Rights,
    _byte,
    _fixed,
    _i32,
    _le,
    _rights,
    _u24,
)
from .errors import (
    AnswerFormatError,
    CardError,
    DESFireError,
    SamError,
    error_for_letter,
)
from .reader import ANSWER_SIZE, Protocol, Reader

__all__ = ["LegacyDESFire", "Op", "SamMode", "decode_result"]

_IN_SIZE = 1100
_MAX_TRANSFER = 230  # bytes one read moves
# Letters the reader itself answers a card frame with; in the binary protocol they reach the
# host behind "D", where no DESFire status has those values.
_READER_LETTERS = b"NFC?"
_SW_OK = 0x9000
_SW_MORE = 0x90AF


class Op(IntEnum):
    """The operation numbers of RDR_DESFire, by their names in rdr.h without RDR_DF_."""

    ACTIVATE_SAM = VALUES["RDR_DF_ACTIVATE_SAM"]
    AUTHENTICATE = VALUES["RDR_DF_AUTHENTICATE"]
    CHANGE_KEY_SETTINGS = VALUES["RDR_DF_CHANGE_KEY_SETTINGS"]
    GET_KEY_SETTINGS = VALUES["RDR_DF_GET_KEY_SETTINGS"]
    CHANGE_KEY = VALUES["RDR_DF_CHANGE_KEY"]
    GET_KEY_VERSION = VALUES["RDR_DF_GET_KEY_VERSION"]
    CREATE_APPLICATION = VALUES["RDR_DF_CREATE_APPLICATION"]
    DELETE_APPLICATION = VALUES["RDR_DF_DELETE_APPLICATION"]
    GET_APPLICATION_IDS = VALUES["RDR_DF_GET_APPLICATION_IDS"]
    SELECT_APPLICATION = VALUES["RDR_DF_SELECT_APPLICATION"]
    FORMAT_CARD = VALUES["RDR_DF_FORMAT_CARD"]
    GET_VERSION = VALUES["RDR_DF_GET_VERSION"]
    GET_FILE_IDS = VALUES["RDR_DF_GET_FILE_IDS"]
    GET_FILE_SETTINGS = VALUES["RDR_DF_GET_FILE_SETTINGS"]
    CHANGE_FILE_SETTINGS = VALUES["RDR_DF_CHANGE_FILE_SETTINGS"]
    CREATE_STD_DATA_FILE = VALUES["RDR_DF_CREATE_STD_DATA_FILE"]
    CREATE_BACKUP_DATA_FILE = VALUES["RDR_DF_CREATE_BACKUP_DATA_FILE"]
    CREATE_VALUE_FILE = VALUES["RDR_DF_CREATE_VALUE_FILE"]
    CREATE_LINEAR_RECORD_FILE = VALUES["RDR_DF_CREATE_LINEAR_RECORD_FILE"]
    CREATE_CYCLIC_RECORD_FILE = VALUES["RDR_DF_CREATE_CYCLIC_RECORD_FILE"]
    DELETE_FILE = VALUES["RDR_DF_DELETE_FILE"]
    READ_DATA = VALUES["RDR_DF_READ_DATA"]
    READ_RECORDS = VALUES["RDR_DF_READ_RECORDS"]
    WRITE_DATA = VALUES["RDR_DF_WRITE_DATA"]
    WRITE_RECORD = VALUES["RDR_DF_WRITE_RECORD"]
    GET_VALUE = VALUES["RDR_DF_GET_VALUE"]
    CREDIT = VALUES["RDR_DF_CREDIT"]
    DEBIT = VALUES["RDR_DF_DEBIT"]
    LIMITED_CREDIT = VALUES["RDR_DF_LIMITED_CREDIT"]
    CLEAR_RECORD_FILE = VALUES["RDR_DF_CLEAR_RECORD_FILE"]
    COMMIT_TRANSACTION = VALUES["RDR_DF_COMMIT_TRANSACTION"]
    ABORT_TRANSACTION = VALUES["RDR_DF_ABORT_TRANSACTION"]
    SET_CURRENT_FILE = VALUES["RDR_DF_SET_CURRENT_FILE"]
    RESET_BLOCK_NUMBER = VALUES["RDR_DF_RESET_BLOCK_NUMBER"]
    SAM_DISABLE_CRYPTO = VALUES["RDR_DF_SAM_DISABLE_CRYPTO"]
    SAM_CHANGE_KEY_ENTRY = VALUES["RDR_DF_SAM_CHANGE_KEY_ENTRY"]
    SAM_GET_KEY_ENTRY = VALUES["RDR_DF_SAM_GET_KEY_ENTRY"]
    SAM_CHANGE_KUC_ENTRY = VALUES["RDR_DF_SAM_CHANGE_KUC_ENTRY"]
    SAM_GET_KUC_ENTRY = VALUES["RDR_DF_SAM_GET_KUC_ENTRY"]
    SAM_CHANGE_KEY_PICC = VALUES["RDR_DF_SAM_CHANGE_KEY_PICC"]
    SAM_GET_VERSION = VALUES["RDR_DF_SAM_GET_VERSION"]
    SAM_AUTHENTICATE_HOST = VALUES["RDR_DF_SAM_AUTHENTICATE_HOST"]
    SAM_SELECT_APPLICATION = VALUES["RDR_DF_SAM_SELECT_APPLICATION"]
    SAM_DUMP_SESSION_KEY = VALUES["RDR_DF_SAM_DUMP_SESSION_KEY"]
    SAM_LOAD_INIT_VECTOR = VALUES["RDR_DF_SAM_LOAD_INIT_VECTOR"]
    SAM_AUTHENTICATE_PICC_FIRST = VALUES["RDR_DF_SAM_AUTHENTICATE_PICC_FIRST"]
    SAM_AUTHENTICATE_PICC_SECOND = VALUES["RDR_DF_SAM_AUTHENTICATE_PICC_SECOND"]
    SAM_VERIFY_MAC = VALUES["RDR_DF_SAM_VERIFY_MAC"]
    SAM_GENERATE_MAC = VALUES["RDR_DF_SAM_GENERATE_MAC"]
    SAM_DECIPHER_DATA = VALUES["RDR_DF_SAM_DECIPHER_DATA"]
    SAM_ENCIPHER_DATA = VALUES["RDR_DF_SAM_ENCIPHER_DATA"]
    SAM_SELECT_SLOT = VALUES["RDR_DF_SAM_SELECT_SLOT"]
    SAM_SPEED = VALUES["RDR_DF_SAM_SPEED"]
    SEND_CARD_COMMAND = VALUES["RDR_DF_SEND_CARD_COMMAND"]


class SamMode(IntEnum):
    """How the SAM of the current slot serves the card session (operation 0)."""

    OFF = VALUES["RDR_SAM_OFF"]  # the slot is powered down, the host does all cryptography
    SAM_SESSION = VALUES["RDR_SAM_SESSION"]  # the SAM authenticates the card and does it all
    SAM_KEY_TO_HOST = VALUES["RDR_SAM_KEY_TO_HOST"]  # it authenticates, hands the key over
    HOST_KEYS = VALUES["RDR_SAM_HOST_KEYS"]  # the SAM is active, card keys come from the host


def _card_key(key: bytes) -> bytes:
    if len(key) == 8:
        return bytes(key) * 2  # single DES: the key given twice
    if len(key) != 16:
        raise ValueError(
            f"a card key has 16 bytes (Triple DES) or 8 (single DES), not {len(key)}"
        )
    return bytes(key)


def decode_result(result: bytes, protocol: Protocol, op: Optional[int] = None) -> bytes:
    """The data of a successful DESFire result, or the exception for any other.

    ``result`` is what the dispatcher wrote: the text without its terminator (ascii) or the
    bytes after the count byte (binary).
    """
    if protocol == Protocol.ASCII:
        text = result.decode("latin-1")
        if not text:
            raise error_for_letter("T", op)
        if len(text) == 1:
            raise error_for_letter(text, op)
        head, body = text[:1], text[1:]
        if text.startswith("00"):
            return _hex(text[2:], op)
        if head == "D":
            payload = _hex(body, op)
            if not payload:
                raise AnswerFormatError("card error without a status", op)
            raise CardError(payload[0], payload[1:], op)
        if head == "S" and len(body) == 4:
            raise SamError(int(body, 16), op=op)
        raise AnswerFormatError(f"unexpected result {text!r}", op)
    if not result:
        raise error_for_letter("T", op)
    if result[0] == 0x00:
        return bytes(result[1:])
    if len(result) == 1:
        raise error_for_letter(chr(result[0]), op)
    if result[0] == ord("D"):
        if len(result) == 2 and result[1] in _READER_LETTERS:
            raise error_for_letter(chr(result[1]), op)
        raise CardError(result[1], bytes(result[2:]), op)
    if result[0] == ord("S") and len(result) == 3:
        raise SamError((result[1] << 8) | result[2], op=op)
    raise AnswerFormatError(f"unexpected result {result.hex()}", op)


def _hex(text: str, op: Optional[int]) -> bytes:
    try:
        return bytes.fromhex(text)
    except ValueError:
        raise AnswerFormatError(f"result {text!r} is not hexadecimal", op) from None


class LegacyDESFire:
    """A DESFire session through RDR_DESFire, the specified dispatcher; the card must be
    activated already.

    The library's DESFire state is shared by the whole process: run one session at a time.
    File operations take the file number; the file's communication setting and access rights
    are read from the card once (or given with `set_file`) and named to the library before
    each operation.
    """

    def __init__(self, reader: Reader, *, reset_block_number: bool = True) -> None:
        self.reader = reader
        self._files: Dict[int, Tuple[CommMode, AccessRights]] = {}
        self._auth_key: Optional[int] = None
        if reset_block_number:
            self.reset_block_number()

    # ---- the dispatcher ---------------------------------------------------------------

    def _call(self, op: int, data: bytes) -> bytes:
        binary = self.reader.protocol == Protocol.BINARY
        inp = (c_uint8 * _IN_SIZE)()
        if binary:
            if len(data) > 255:
                raise ValueError("more than 255 input bytes")
            inp[0] = len(data)
            inp[1 : 1 + len(data)] = list(data)
        else:
            text = data.hex().upper().encode("ascii")
            if len(text) >= _IN_SIZE:
                raise ValueError("input too long")
            inp[0 : len(text)] = list(text)
        out = (c_uint8 * ANSWER_SIZE)()
        self.reader.lib.RDR_DESFire(self.reader._r(), op, inp, out)
        if binary:
            return bytes(out[1 : 1 + out[0]])
        raw = bytes(out)
        return raw[: raw.index(0)] if 0 in raw else raw

    def execute(self, op: int, data: bytes = b"") -> bytes:
        """Runs operation ``op`` with ``data`` as its input bytes; the card's data on success."""
        return decode_result(self._call(op, data), self.reader.protocol, op)

    def _byte_result(self, op: int, data: bytes) -> int:
        # Operations 0, 66 and 67 answer with one byte instead of a status.
        result = self._call(op, data)
        if self.reader.protocol == Protocol.ASCII:
            text = result.decode("latin-1")
            if len(text) == 2:
                return int(text, 16)
            raise error_for_letter(text or "T", op)
        if len(result) == 1 and result[0] <= 3 or op == Op.SAM_SPEED and len(result) == 1:
            return result[0]
        raise error_for_letter(chr(result[0]) if result else "T", op)

    def _sam(self, op: int, data: bytes, accept: Sequence[int] = (_SW_OK,)) -> bytes:
        # SAM commands answer with the SAM's data and status word unchanged.
        result = self._call(op, data)
        if self.reader.protocol == Protocol.ASCII:
            text = result.decode("latin-1")
            if len(text) < 4:
                raise error_for_letter(text or "T", op)
            if text[0] == "S" and len(text) == 5:
                raise SamError(int(text[1:], 16), op=op)
            inf = _hex(text, op)
        else:
            if len(result) < 2:
                raise error_for_letter(chr(result[0]) if result else "T", op)
            inf = result
        sw = (inf[-2] << 8) | inf[-1]
        if sw not in accept:
            raise SamError(sw, inf[:-2], op)
        return inf[:-2]

    # ---- session ------------------------------------------------------------------------

    def reset_block_number(self) -> None:
        """Starts the card frames at block number 0 (after every card activation)."""
        self.execute(Op.RESET_BLOCK_NUMBER)

    def select_application(self, aid: bytes) -> None:
        """Selects an application by its 3-byte identifier (``b"\\x00\\x00\\x00"``: the card)."""
        self._files.clear()
        self._auth_key = None
        self.execute(Op.SELECT_APPLICATION, _fixed(aid, 3, "an application identifier"))

    def authenticate(self, key_no: int, key: bytes) -> None:
        """Authenticates with card key ``key_no``: 16 bytes Triple DES, or 8 bytes DES."""
        self._auth_key = None
        self.execute(Op.AUTHENTICATE, _byte(key_no) + _card_key(key))
        self._auth_key = key_no

    def authenticate_with_sam(
        self,
        key_no: int,
        sam_key_no: int,
        sam_key_version: int,
        diversification: Optional[bytes] = None,
    ) -> None:
        """Authenticates with a key held by the SAM (SAM mode 1 or 2), optionally diversified
        with 7 bytes."""
        self._auth_key = None
        option = 0 if diversification is None else 1
        data = _byte(key_no) + _byte(option) + _byte(sam_key_no) + _byte(sam_key_version)
        if diversification is not None:
            data += _fixed(diversification, 7, "diversification input")
        self.execute(Op.AUTHENTICATE, data)
        self._auth_key = key_no

    # ---- keys, applications, card -------------------------------------------------------

    def get_key_settings(self) -> KeySettings:
        """The selected application's key settings and number of keys."""
        data = self.execute(Op.GET_KEY_SETTINGS)
        if len(data) < 2:
            raise AnswerFormatError("key settings of fewer than 2 bytes", 3)
        return KeySettings(data[0], data[1])

    def change_key_settings(self, settings: int) -> None:
        """Writes new key settings (enciphered under the session)."""
        self.execute(Op.CHANGE_KEY_SETTINGS, _byte(settings))

    def change_key(
        self,
        key_no: int,
        new_key: bytes,
        old_key: Optional[bytes] = None,
        *,
        key_settings: Optional[int] = None,
    ) -> None:
        """Changes card key ``key_no`` to ``new_key`` (16 bytes, or 8 for DES).

        ``old_key`` is needed when another key than the authenticated one changes under key
        settings that call for it; ``key_settings`` is read from the card when not given.
        """
        if key_settings is None:
            key_settings = self.get_key_settings().settings
        old = _card_key(old_key) if old_key is not None else bytes(16)
        self.execute(Op.CHANGE_KEY, _byte(key_no) + _byte(key_settings) + old + _card_key(new_key))
        if key_no != self._auth_key:
            self._auth_key = None

    def change_key_with_sam(
        self,
        key_no: int,
        option: int,
        key_references: bytes,
        diversification: Optional[bytes] = None,
    ) -> None:
        """Changes card key ``key_no`` with a cryptogram from the SAM (SAM mode 1 or 2):
        ``option`` and 4 bytes of SAM key references as for the SAM's change-key command."""
        data = _byte(key_no) + _byte(option) + _fixed(key_references, 4, "key references")
        if diversification is not None:
            data += _fixed(diversification, 7, "diversification input")
        self.execute(Op.CHANGE_KEY, data)

    def get_key_version(self, key_no: int) -> int:
        data = self.execute(Op.GET_KEY_VERSION, _byte(key_no))
        if not data:
            raise AnswerFormatError("no key version", 5)
        return data[0]

    def create_application(self, aid: bytes, key_settings: int, key_count: int) -> None:
        self.execute(Op.CREATE_APPLICATION, _fixed(aid, 3, "an application identifier") + _byte(key_settings)
                     + _byte(key_count))

    def delete_application(self, aid: bytes) -> None:
        self.execute(Op.DELETE_APPLICATION, _fixed(aid, 3, "an application identifier"))

    def application_ids(self) -> List[bytes]:
        """The identifiers of the card's applications."""
        data = self.execute(Op.GET_APPLICATION_IDS)
        return [data[i : i + 3] for i in range(0, len(data) - 2, 3)]

    def format_card(self) -> None:
        """Deletes every application (needs the card master key)."""
        self._files.clear()
        self.execute(Op.FORMAT_CARD)

    def get_version(self) -> CardVersion:
        return CardVersion.parse(self.execute(Op.GET_VERSION))

    # ---- files --------------------------------------------------------------------------

    def file_ids(self) -> List[int]:
        return list(self.execute(Op.GET_FILE_IDS))

    def file_settings(self, file_no: int) -> FileSettings:
        """The card's settings of a file; remembered for the file's later operations."""
        settings = FileSettings.parse(self.execute(Op.GET_FILE_SETTINGS, _byte(file_no)))
        self._files[file_no] = (settings.comm, settings.rights)
        return settings

    def set_file(self, file_no: int, comm: CommMode, rights: Rights) -> None:
        """Names a file's communication setting and access rights, where the card's settings
        cannot or need not be read (``file_settings`` does this from the card)."""
        self._files[file_no] = (CommMode(comm), _rights(rights))
        self._use(file_no)

    def _use(self, file_no: int) -> None:
        if file_no not in self._files:
            self.file_settings(file_no)
        comm, rights = self._files[file_no]
        self.execute(Op.SET_CURRENT_FILE, _byte(file_no) + _byte(comm) + rights.wire())

    def change_file_settings(self, file_no: int, comm: CommMode, rights: Rights) -> None:
        """Changes a file's communication setting and access rights."""
        self._use(file_no)
        new = _rights(rights)
        self.execute(Op.CHANGE_FILE_SETTINGS, _byte(comm) + new.wire())
        self._files[file_no] = (CommMode(comm), new)

    def _create(self, op: int, file_no: int, comm: CommMode, rights: Rights, fields: bytes) -> None:
        self._files[file_no] = (CommMode(comm), _rights(rights))
        self._use(file_no)
        try:
            self.execute(op, fields)
        except DESFireError:
            self._files.pop(file_no, None)
            raise

    def create_std_file(self, file_no: int, size: int, comm: CommMode = CommMode.PLAIN,
                        rights: Rights = 0xEEEE) -> None:
        self._create(Op.CREATE_STD_DATA_FILE, file_no, comm, rights, _u24(size))

    def create_backup_file(self, file_no: int, size: int, comm: CommMode = CommMode.PLAIN,
                           rights: Rights = 0xEEEE) -> None:
        self._create(Op.CREATE_BACKUP_DATA_FILE, file_no, comm, rights, _u24(size))

    def create_value_file(
        self,
        file_no: int,
        lower_limit: int,
        upper_limit: int,
        value: int,
        limited_credit: bool = False,
        comm: CommMode = CommMode.PLAIN,
        rights: Rights = 0xEEEE,
    ) -> None:
        fields = _i32(lower_limit) + _i32(upper_limit) + _i32(value) + _byte(int(limited_credit))
        self._create(Op.CREATE_VALUE_FILE, file_no, comm, rights, fields)

    def create_linear_record_file(self, file_no: int, record_size: int, max_records: int,
                                  comm: CommMode = CommMode.PLAIN,
                                  rights: Rights = 0xEEEE) -> None:
        self._create(Op.CREATE_LINEAR_RECORD_FILE, file_no, comm, rights, _u24(record_size) + _u24(max_records))

    def create_cyclic_record_file(self, file_no: int, record_size: int, max_records: int,
                                  comm: CommMode = CommMode.PLAIN,
                                  rights: Rights = 0xEEEE) -> None:
        self._create(Op.CREATE_CYCLIC_RECORD_FILE, file_no, comm, rights, _u24(record_size) + _u24(max_records))

    def delete_file(self, file_no: int) -> None:
        self.execute(Op.DELETE_FILE, _byte(file_no))
        self._files.pop(file_no, None)

    # ---- data and records ----------------------------------------------------------------

    def read_data(self, file_no: int, offset: int = 0, length: int = 0) -> bytes:
        """Reads ``length`` bytes (at most 230); 0 reads from ``offset`` to the end of the file,
        in pieces the card's communication mode allows."""
        if length:
            self._use(file_no)
            return self.execute(Op.READ_DATA, _u24(offset) + _u24(length))
        size = self.file_settings(file_no).size
        if size is None:
            raise ValueError(f"file {file_no} is no data file")
        self._use(file_no)
        data = b""
        while offset + len(data) < size:
            piece = min(_MAX_TRANSFER, size - offset - len(data))
            data += self.execute(Op.READ_DATA, _u24(offset + len(data)) + _u24(piece))
        return data

    def write_data(self, file_no: int, data: bytes, offset: int = 0) -> None:
        """Writes 1 to 230 bytes at ``offset``."""
        self._use(file_no)
        self.execute(Op.WRITE_DATA, _u24(offset) + bytes(data))

    def read_records(self, file_no: int, record_size: int, offset: int = 0,
                     count: int = 1) -> List[bytes]:
        """Reads ``count`` records of ``record_size`` bytes, from the ``offset``-th newest;
        ``count`` 0 reads all from there (none when there are none)."""
        if count == 0:
            records = self.file_settings(file_no).records
            if records is None:
                raise ValueError(f"file {file_no} is no record file")
            count = max(records - offset, 0)
            if count == 0:
                return []
        self._use(file_no)
        data = self.execute(Op.READ_RECORDS, _u24(record_size) + _u24(offset) + _u24(count))
        size = max(record_size, 1)
        return [data[i : i + size] for i in range(0, len(data), size)]

    def write_record(self, file_no: int, data: bytes, offset: int = 0) -> None:
        """Writes ``data`` into a new record at ``offset`` within it."""
        self._use(file_no)
        self.execute(Op.WRITE_RECORD, _u24(offset) + _u24(len(data)) + bytes(data))

    def clear_record_file(self, file_no: int) -> None:
        self.execute(Op.CLEAR_RECORD_FILE, _byte(file_no))

    # ---- values and transactions -----------------------------------------------------

    def get_value(self, file_no: int) -> int:
        self._use(file_no)
        data = self.execute(Op.GET_VALUE)
        if len(data) != 4:
            raise AnswerFormatError(f"a value of {len(data)} bytes", 25)
        return _le(data, signed=True)

    def credit(self, file_no: int, amount: int) -> None:
        self._use(file_no)
        self.execute(Op.CREDIT, _i32(amount))

    def debit(self, file_no: int, amount: int) -> None:
        self._use(file_no)
        self.execute(Op.DEBIT, _i32(amount))

    def limited_credit(self, file_no: int, amount: int) -> None:
        self._use(file_no)
        self.execute(Op.LIMITED_CREDIT, _i32(amount))

    def commit(self) -> None:
        """Makes the pending changes of backup, value and record files take effect."""
        self.execute(Op.COMMIT_TRANSACTION)

    def abort(self) -> None:
        """Drops the pending changes."""
        self.execute(Op.ABORT_TRANSACTION)

    @contextlib.contextmanager
    def transaction(self) -> Iterator["LegacyDESFire"]:
        """Commits at the end of the block, or aborts when it raises."""
        try:
            yield self
        except BaseException:
            with contextlib.suppress(DESFireError):
                self.abort()
            raise
        self.commit()

    def send_raw(self, command: bytes) -> bytes:
        """Sends a card command given whole (command code and data); the card's data."""
        return self.execute(Op.SEND_CARD_COMMAND, bytes(command))

    # ---- SAM ----------------------------------------------------------------------------

    def select_sam_slot(self, slot: int) -> int:
        """Makes ``slot`` (0 to 3) the SAM slot of every later operation; the slot chosen."""
        return self._byte_result(Op.SAM_SELECT_SLOT, _byte(slot))

    def set_sam_speed(self, speed: int) -> int:
        """The speed byte the next SAM activation adopts (0: none)."""
        return self._byte_result(Op.SAM_SPEED, _byte(speed))

    def activate_sam(self, mode: SamMode) -> SamMode:
        """Powers the slot's SAM up in ``mode`` (or down with `SamMode.OFF`); the mode in
        effect, which is OFF when no SAM answered."""
        return SamMode(self._byte_result(Op.ACTIVATE_SAM, _byte(int(mode))))

    def sam_authenticate_host(
        self,
        key_no: int,
        key_version: int,
        key: bytes,
        *,
        mode: int = 0,
        diversification: Optional[bytes] = None,
    ) -> None:
        """Authenticates the host to the SAM with a 16-byte host key (mode bit 0 with 7
        diversification bytes)."""
        data = _byte(mode) + _byte(key_no) + _byte(key_version) + _fixed(key, 16, "a host key")
        if mode & 1:
            data += _fixed(diversification or b"", 7, "diversification input")
        self._sam(Op.SAM_AUTHENTICATE_HOST, data)

    def sam_authenticate_host_pass_through(self, mode: int, key_no: int, key_version: int) -> bytes:
        """Host authentication with mode bit 2: the SAM's first answer, the host goes on."""
        return self._sam(Op.SAM_AUTHENTICATE_HOST, _byte(mode | 4) + _byte(key_no) + _byte(key_version), (_SW_OK, _SW_MORE))

    def sam_disable_crypto(self, data: bytes) -> None:
        self._sam(Op.SAM_DISABLE_CRYPTO, _fixed(data, 2, "disable crypto data"))

    def sam_change_key_entry(self, mode: int, p1: int, p2: int, entry: bytes) -> None:
        """Writes a key entry; enciphered under the host session unless ``mode`` is 0xFE."""
        self._sam(Op.SAM_CHANGE_KEY_ENTRY, _byte(mode) + _byte(p1) + _byte(p2) + bytes(entry))

    def sam_get_key_entry(self, key_no: int) -> bytes:
        return self._sam(Op.SAM_GET_KEY_ENTRY, _byte(key_no))

    def sam_change_kuc_entry(self, mode: int, p1: int, p2: int, entry: bytes) -> None:
        """Writes a key usage counter entry; enciphered unless ``mode`` is 0xFE."""
        self._sam(Op.SAM_CHANGE_KUC_ENTRY, _byte(mode) + _byte(p1) + _byte(p2) + bytes(entry))

    def sam_get_kuc_entry(self, reference: int) -> bytes:
        return self._sam(Op.SAM_GET_KUC_ENTRY, _byte(reference))

    def sam_change_key_picc(self, option: int, key_references: bytes,
                            diversification: Optional[bytes] = None) -> bytes:
        """The SAM's cryptogram for a card key change."""
        data = _byte(option) + _fixed(key_references, 4, "key references")
        if diversification is not None:
            data += _fixed(diversification, 7, "diversification input")
        return self._sam(Op.SAM_CHANGE_KEY_PICC, data)

    def sam_get_version(self) -> bytes:
        return self._sam(Op.SAM_GET_VERSION, b"")

    def sam_select_application(self, aid: bytes) -> None:
        self._sam(Op.SAM_SELECT_APPLICATION, _fixed(aid, 3, "an application identifier"))

    def sam_dump_session_key(self) -> bytes:
        return self._sam(Op.SAM_DUMP_SESSION_KEY, b"")

    def sam_load_init_vector(self, iv: bytes) -> None:
        self._sam(Op.SAM_LOAD_INIT_VECTOR, _fixed(iv, 8, "an initial vector"))

    def sam_authenticate_picc_first(self, option: int, key_no: int, key_version: int,
                                    cryptogram: bytes,
                                    diversification: Optional[bytes] = None) -> bytes:
        """First SAM step of a card authentication: the 16 bytes for the card."""
        data = (_byte(option) + _byte(key_no) + _byte(key_version)
                + _fixed(cryptogram, 8, "the card's cryptogram"))
        if option & 1:
            data += b"\x88" + _fixed(diversification or b"", 7, "diversification input")
        return self._sam(Op.SAM_AUTHENTICATE_PICC_FIRST, data, (_SW_MORE,))

    def sam_authenticate_picc_second(self, cryptogram: bytes) -> None:
        self._sam(Op.SAM_AUTHENTICATE_PICC_SECOND, _fixed(cryptogram, 8, "the card's cryptogram"))

    def sam_verify_mac(self, data: bytes) -> None:
        self._sam(Op.SAM_VERIFY_MAC, bytes(data))

    def sam_generate_mac(self, data: bytes) -> bytes:
        return self._sam(Op.SAM_GENERATE_MAC, bytes(data))

    def sam_decipher_data(self, length: int, cryptogram: bytes) -> bytes:
        return self._sam(Op.SAM_DECIPHER_DATA, _u24(length) + bytes(cryptogram))

    def sam_encipher_data(self, data: bytes) -> bytes:
        return self._sam(Op.SAM_ENCIPHER_DATA, bytes(data))
