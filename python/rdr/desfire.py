"""DESFire card sessions: `DESFire` runs on sessions of their own (rdr_desfire.h), with AES,
three-key and two-key Triple DES and DES keys, ISO and AES authentication with EV1 secure
messaging (CMAC, CRC32), native frames or ISO 7816-4 wrapped APDUs. `LegacyDESFire` runs on
the specified dispatcher RDR_DESFire (one process-wide session, the SAM operations).

Every method raises instead of returning a status: `CardError` (the card's status, with its
``status`` code and ``status_name``), `IntegrityError` (a MAC or CRC that did not check),
`NotAuthenticatedError`, `KeyProofError`, `ReaderTimeout` ...; see `rdr.error_for_status`.

Byte fields (application identifiers, keys, data) are ``bytes`` in the card's wire order;
numbers (sizes, offsets, values) are ``int`` and travel low byte first.
"""

from __future__ import annotations

import contextlib
from ctypes import byref, c_int32, c_uint8, c_uint16, c_uint32
from typing import Any, Iterator, List, Optional, Tuple, Union

from ._desfire_types import (
    FREE,
    NEVER,
    AccessRights,
    Auth,
    CardVersion,
    CommMode,
    FileSettings,
    FileType,
    KeySettings,
    KeyType,
    Rights,
    _byte,
    _fixed,
    _rights,
)
from ._legacy_desfire import LegacyDESFire, Op, SamMode, decode_result
from .errors import DESFireError, RdrError, error_for_status
from .reader import Reader

__all__ = [
    "DESFire",
    "LegacyDESFire",
    "Op",
    "KeyType",
    "Auth",
    "CommMode",
    "SamMode",
    "FileType",
    "AccessRights",
    "KeySettings",
    "FileSettings",
    "CardVersion",
    "decode_result",
    "FREE",
    "NEVER",
]

_MAX_DATA = 8192  # RDR_DESFIRE_MAX_DATA: the most one read or write carries
_FROM_FILE = 0xFF  # RDR_DESFIRE_COMM_FROM_FILE
_NO_ISO_ID = -1
_KEY_LENGTHS = {KeyType.DES: (8, 16), KeyType.TDES_2K: (16,), KeyType.TDES_3K: (24,),
                KeyType.AES: (16,)}
_SUITS = {Auth.LEGACY: (KeyType.DES, KeyType.TDES_2K),
          Auth.ISO: (KeyType.DES, KeyType.TDES_2K, KeyType.TDES_3K),
          Auth.AES: (KeyType.AES,)}
_KEY_TYPE_NAMES = {"des": KeyType.DES, "2k3des": KeyType.TDES_2K, "3k3des": KeyType.TDES_3K,
                   "aes": KeyType.AES}
_AUTH_NAMES = {"legacy": Auth.LEGACY, "iso": Auth.ISO, "aes": Auth.AES}

KeyTypeLike = Union[KeyType, str]  # KeyType.AES or "aes", "3k3des", "2k3des", "des"
AuthLike = Union[Auth, str]  # Auth.ISO or "iso", "aes", "legacy"


def _key_type(value: KeyTypeLike) -> KeyType:
    if isinstance(value, str):
        if value.lower() not in _KEY_TYPE_NAMES:
            raise ValueError(f"key type {value!r}: one of {', '.join(_KEY_TYPE_NAMES)}")
        return _KEY_TYPE_NAMES[value.lower()]
    return KeyType(value)


def _auth(value: AuthLike) -> Auth:
    if isinstance(value, str):
        if value.lower() not in _AUTH_NAMES:
            raise ValueError(f"authentication {value!r}: one of {', '.join(_AUTH_NAMES)}")
        return _AUTH_NAMES[value.lower()]
    return Auth(value)


def choose_keys(key: bytes, key_type: Optional[KeyTypeLike] = None,
                auth: Optional[AuthLike] = None) -> Tuple[KeyType, Auth]:
    """The key type and authentication for ``key``: those given, the rest from the key's
    length (8 DES, 16 2K3DES, 24 3K3DES) and the type (AES keys authenticate with AES,
    3K3DES keys with ISO, DES and 2K3DES keys with the legacy command)."""
    mode = _auth(auth) if auth is not None else None
    if key_type is not None:
        kind = _key_type(key_type)
    elif mode == Auth.AES:
        kind = KeyType.AES
    else:
        kind = {8: KeyType.DES, 24: KeyType.TDES_3K}.get(len(key), KeyType.TDES_2K)
    if mode is None:
        mode = {KeyType.AES: Auth.AES, KeyType.TDES_3K: Auth.ISO}.get(kind, Auth.LEGACY)
    if kind not in _SUITS[mode]:
        raise ValueError(f"{mode.name} authentication does not take {kind.name} keys")
    if len(key) not in _KEY_LENGTHS[kind]:
        lengths = " or ".join(str(n) for n in _KEY_LENGTHS[kind])
        raise ValueError(f"a {kind.name} key has {lengths} bytes, not {len(key)}")
    return kind, mode


def _aid(aid: bytes) -> int:
    return int.from_bytes(_fixed(aid, 3, "an application identifier"), "little")


def _buffer(data: bytes) -> Any:
    return (c_uint8 * max(len(data), 1)).from_buffer_copy(bytes(data) or b"\0")


def _iso_id(iso_file_id: Optional[int]) -> int:
    if iso_file_id is None:
        return _NO_ISO_ID
    if not 0 <= iso_file_id <= 0xFFFF:
        raise ValueError(f"ISO file id {iso_file_id} is not two bytes")
    return iso_file_id


def _comm(comm: Optional[CommMode]) -> int:
    return _FROM_FILE if comm is None else int(CommMode(comm))


class DESFire:
    """A DESFire session of its own on a reader (rdr_desfire.h): its block numbering,
    authentication, session key and IV live in it, so sessions on two readers run in two
    threads at once. One thread uses a session at a time; the reader belongs to it while open.

    ``key_type`` and ``auth`` are the defaults of `authenticate` (else they follow the key's
    length); ``apdu`` wraps the card's commands in ISO 7816-4 APDUs; ``activate`` activates
    the card first through the reader's ISO keywords (else it must be active already).
    Data operations take ``comm=None``: the file's own communication mode, read from the card
    (an access the file grants freely travels plain); or a `CommMode` to name it.
    """

    def __init__(
        self,
        reader: Reader,
        *,
        key_type: Optional[KeyTypeLike] = None,
        auth: Optional[AuthLike] = None,
        apdu: bool = False,
        activate: bool = False,
    ) -> None:
        self.reader = reader
        self.key_type = _key_type(key_type) if key_type is not None else None
        self.auth = _auth(auth) if auth is not None else None
        self.apdu = apdu
        self._lib = reader.lib
        if not hasattr(self._lib, "RDR_OpenDESFireSession"):
            raise RdrError(f"{self._lib.path} has no DESFire sessions (RDR_OpenDESFireSession)")
        status = c_int32(0)
        handle = self._lib.RDR_OpenDESFireSession(reader._r(), 1 if apdu else 0,
                                                  1 if activate else 0, byref(status))
        if not handle:
            raise error_for_status(status.value or 9, "open a DESFire session")
        self._handle: Optional[int] = handle

    def close(self) -> None:
        """Wipes the session's keys and ends it (the card stays as it is); twice does nothing."""
        if self._handle:
            self._lib.RDR_CloseDESFireSession(self._handle)
        self._handle = None

    def __enter__(self) -> "DESFire":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        with contextlib.suppress(Exception):
            self.close()

    def _s(self) -> int:
        if not self._handle:
            raise RdrError("the DESFire session is closed")
        return self._handle

    def _check(self, status: int, what: str) -> None:
        if status != 0:
            raise error_for_status(status, what)

    def _filled(self, what: str, room: int, call: Any, *args: Any) -> bytes:
        # Operations that fill a buffer: asked once more with the room the session names.
        for _ in range(2):
            out = (c_uint8 * max(room, 1))()
            length = c_int32(room)
            status = call(self._s(), *args, out, byref(length))
            if status == 7 and length.value > room:  # RDR_DESFIRE_BUFFER_TOO_SMALL
                room = length.value
                continue
            self._check(status, what)
            return bytes(out[: max(0, min(length.value, room))])
        raise error_for_status(7, what)

    @property
    def authenticated(self) -> bool:
        return bool(self._lib.RDR_DFIsAuthenticated(self._s()))

    # ---- authentication and keys --------------------------------------------------------

    def select_application(self, aid: bytes) -> None:
        """Selects an application by its 3-byte identifier (``b"\\x00\\x00\\x00"``: the card);
        ends the authentication."""
        self._check(self._lib.RDR_DFSelectApplication(self._s(), _aid(aid)), "select")

    def authenticate(self, key_no: int, key: bytes, *, key_type: Optional[KeyTypeLike] = None,
                     auth: Optional[AuthLike] = None) -> None:
        """Authenticates with card key ``key_no``; the key type and authentication are those
        given here, else the session's, else they follow the key (see `choose_keys`)."""
        kind, mode = choose_keys(key, key_type if key_type is not None else self.key_type,
                                 auth if auth is not None else self.auth)
        self._check(self._lib.RDR_DFAuthenticate(self._s(), int(mode), _byte(key_no)[0],
                                                 int(kind), _buffer(key), len(key)),
                    "authenticate")

    def get_key_settings(self) -> KeySettings:
        """The selected application's key settings and number of keys."""
        settings, keys = c_uint8(0), c_uint8(0)
        self._check(self._lib.RDR_DFGetKeySettings(self._s(), byref(settings), byref(keys)),
                    "key settings")
        return KeySettings(settings.value, keys.value & 0x3F)

    def application_key_type(self) -> Optional[KeyType]:
        """The type of the selected application's keys where the card tells it: AES, TDES_3K,
        or None (DES and 2K3DES share one card type)."""
        settings, keys = c_uint8(0), c_uint8(0)
        self._check(self._lib.RDR_DFGetKeySettings(self._s(), byref(settings), byref(keys)),
                    "key settings")
        return {0x40: KeyType.TDES_3K, 0x80: KeyType.AES}.get(keys.value & 0xC0)

    def change_key_settings(self, settings: int) -> None:
        self._check(self._lib.RDR_DFChangeKeySettings(self._s(), _byte(settings)[0]),
                    "change key settings")

    def change_key(self, key_no: int, new_key: bytes, old_key: Optional[bytes] = None, *,
                   key_type: Optional[KeyTypeLike] = None, version: int = 0) -> None:
        """Changes card key ``key_no`` to ``new_key`` of ``key_type`` (else the session's, else
        by its length) with its ``version``. ``old_key`` is the key's present value when it is
        not the authenticated key. At the card level key 0 may change its type."""
        kind = _key_type(key_type) if key_type is not None else self.key_type
        if kind is None:
            kind = {8: KeyType.DES, 24: KeyType.TDES_3K}.get(len(new_key), KeyType.TDES_2K)
        if len(new_key) not in _KEY_LENGTHS[kind]:
            lengths = " or ".join(str(n) for n in _KEY_LENGTHS[kind])
            raise ValueError(f"a {kind.name} key has {lengths} bytes, not {len(new_key)}")
        old = _buffer(old_key) if old_key is not None else None
        self._check(self._lib.RDR_DFChangeKey(
            self._s(), _byte(key_no)[0], int(kind), _buffer(new_key), len(new_key),
            _byte(version)[0], old, len(old_key) if old_key is not None else 0), "change key")

    def get_key_version(self, key_no: int) -> int:
        version = c_uint8(0)
        self._check(self._lib.RDR_DFGetKeyVersion(self._s(), _byte(key_no)[0], byref(version)),
                    "key version")
        return version.value

    # ---- card and applications ----------------------------------------------------------

    def create_application(self, aid: bytes, key_settings: int, key_count: int,
                           key_type: KeyTypeLike = KeyType.DES, *,
                           iso_file_id: Optional[int] = None,
                           df_name: Optional[bytes] = None) -> None:
        """Creates an application with ``key_count`` keys of ``key_type``, and optionally an
        ISO file id and DF name (1 to 16 bytes)."""
        name = _buffer(df_name) if df_name else None
        self._check(self._lib.RDR_DFCreateApplication(
            self._s(), _aid(aid), _byte(key_settings)[0], _byte(key_count)[0],
            int(_key_type(key_type)), _iso_id(iso_file_id), name,
            len(df_name) if df_name else 0), "create application")

    def delete_application(self, aid: bytes) -> None:
        self._check(self._lib.RDR_DFDeleteApplication(self._s(), _aid(aid)),
                    "delete application")

    def application_ids(self) -> List[bytes]:
        """The identifiers of the card's applications."""
        aids = (c_uint32 * 64)()
        count = c_int32(64)
        self._check(self._lib.RDR_DFGetApplicationIDs(self._s(), aids, byref(count)),
                    "application ids")
        return [int(aids[i]).to_bytes(3, "little") for i in range(min(count.value, 64))]

    def df_names(self) -> List[Tuple[bytes, int, bytes]]:
        """(application id, ISO file id, DF name) of each application that has a DF name."""
        data = self._filled("DF names", 1024, self._lib.RDR_DFGetDFNames)
        names = []
        at = 0
        while at < len(data) and data[at] >= 5 and at + 1 + data[at] <= len(data):
            record = data[at + 1 : at + 1 + data[at]]
            names.append((record[0:3], int.from_bytes(record[3:5], "little"), record[5:]))
            at += 1 + data[at]
        return names

    def format_card(self) -> None:
        """Deletes every application (needs the card master key)."""
        self._check(self._lib.RDR_DFFormatPICC(self._s()), "format")

    def get_version(self) -> CardVersion:
        return CardVersion.parse(self._filled("version", 64, self._lib.RDR_DFGetVersion))

    def card_uid(self) -> bytes:
        """The card's real UID (GetCardUID, enciphered; after an ISO or AES authentication)."""
        return self._filled("card UID", 16, self._lib.RDR_DFGetCardUID)

    def free_memory(self) -> int:
        """The card's free memory in bytes."""
        free = c_uint32(0)
        self._check(self._lib.RDR_DFGetFreeMemory(self._s(), byref(free)), "free memory")
        return free.value

    def set_configuration(self, option: int, data: bytes) -> None:
        """SetConfiguration (enciphered, under the card master key): option 0 card settings,
        1 default key, 2 ATS ..."""
        self._check(self._lib.RDR_DFSetConfiguration(self._s(), _byte(option)[0],
                                                     _buffer(data), len(data)),
                    "set configuration")

    # ---- files ------------------------------------------------------------------------

    def file_ids(self) -> List[int]:
        ids = (c_uint8 * 32)()
        count = c_int32(32)
        self._check(self._lib.RDR_DFGetFileIDs(self._s(), ids, byref(count)), "file ids")
        return list(ids[: min(count.value, 32)])

    def iso_file_ids(self) -> List[int]:
        ids = (c_uint16 * 32)()
        count = c_int32(32)
        self._check(self._lib.RDR_DFGetISOFileIDs(self._s(), ids, byref(count)),
                    "ISO file ids")
        return list(ids[: min(count.value, 32)])

    def file_settings(self, file_no: int) -> FileSettings:
        return FileSettings.parse(self._filled("file settings", 32,
                                               self._lib.RDR_DFGetFileSettings,
                                               _byte(file_no)[0]))

    def change_file_settings(self, file_no: int, comm: CommMode, rights: Rights, *,
                             travel: Optional[CommMode] = None) -> None:
        """Changes a file's communication setting and access rights; the command travels
        enciphered under the file's change key, or plain when that access is free (read from
        the card unless ``travel`` names it)."""
        if travel is None:
            free = self.file_settings(file_no).rights.change == FREE
            travel = CommMode.PLAIN if free else CommMode.ENCIPHERED
        self._check(self._lib.RDR_DFChangeFileSettings(
            self._s(), _byte(file_no)[0], int(CommMode(comm)), _rights(rights).value,
            int(travel)), "change file settings")

    def create_std_file(self, file_no: int, size: int, comm: CommMode = CommMode.PLAIN,
                        rights: Rights = 0xEEEE, *, iso_file_id: Optional[int] = None) -> None:
        self._check(self._lib.RDR_DFCreateStdDataFile(
            self._s(), _byte(file_no)[0], _iso_id(iso_file_id), int(CommMode(comm)),
            _rights(rights).value, size), "create standard file")

    def create_backup_file(self, file_no: int, size: int, comm: CommMode = CommMode.PLAIN,
                           rights: Rights = 0xEEEE, *,
                           iso_file_id: Optional[int] = None) -> None:
        self._check(self._lib.RDR_DFCreateBackupDataFile(
            self._s(), _byte(file_no)[0], _iso_id(iso_file_id), int(CommMode(comm)),
            _rights(rights).value, size), "create backup file")

    def create_value_file(self, file_no: int, lower_limit: int, upper_limit: int, value: int,
                          limited_credit: bool = False, comm: CommMode = CommMode.PLAIN,
                          rights: Rights = 0xEEEE) -> None:
        self._check(self._lib.RDR_DFCreateValueFile(
            self._s(), _byte(file_no)[0], int(CommMode(comm)), _rights(rights).value,
            lower_limit, upper_limit, value, int(limited_credit)), "create value file")

    def create_linear_record_file(self, file_no: int, record_size: int, max_records: int,
                                  comm: CommMode = CommMode.PLAIN, rights: Rights = 0xEEEE, *,
                                  iso_file_id: Optional[int] = None) -> None:
        self._check(self._lib.RDR_DFCreateLinearRecordFile(
            self._s(), _byte(file_no)[0], _iso_id(iso_file_id), int(CommMode(comm)),
            _rights(rights).value, record_size, max_records), "create linear record file")

    def create_cyclic_record_file(self, file_no: int, record_size: int, max_records: int,
                                  comm: CommMode = CommMode.PLAIN, rights: Rights = 0xEEEE, *,
                                  iso_file_id: Optional[int] = None) -> None:
        self._check(self._lib.RDR_DFCreateCyclicRecordFile(
            self._s(), _byte(file_no)[0], _iso_id(iso_file_id), int(CommMode(comm)),
            _rights(rights).value, record_size, max_records), "create cyclic record file")

    def delete_file(self, file_no: int) -> None:
        self._check(self._lib.RDR_DFDeleteFile(self._s(), _byte(file_no)[0]), "delete file")

    # ---- data and records ---------------------------------------------------------------

    def read_data(self, file_no: int, offset: int = 0, length: int = 0, *,
                  comm: Optional[CommMode] = None) -> bytes:
        """Reads ``length`` bytes (up to 8192); 0 reads from ``offset`` to the file's end."""
        room = length if length else _MAX_DATA
        return self._filled("read", room, self._lib.RDR_DFReadData, _byte(file_no)[0], offset,
                            length, _comm(comm))

    def write_data(self, file_no: int, data: bytes, offset: int = 0, *,
                   comm: Optional[CommMode] = None) -> None:
        """Writes 1 to 8192 bytes at ``offset`` (a backup file takes them at the commit)."""
        self._check(self._lib.RDR_DFWriteData(self._s(), _byte(file_no)[0], offset,
                                              _buffer(data), len(data), _comm(comm)), "write")

    def read_records(self, file_no: int, record_size: Optional[int] = None, offset: int = 0,
                     count: int = 1, *, comm: Optional[CommMode] = None) -> List[bytes]:
        """Reads ``count`` records from the ``offset``-th newest (``count`` 0: all from there),
        split by ``record_size`` (read from the file's settings when not given)."""
        if record_size is None:
            record_size = self.file_settings(file_no).record_size
            if record_size is None:
                raise ValueError(f"file {file_no} is no record file")
        room = record_size * count if count else _MAX_DATA
        data = self._filled("read records", max(room, 1), self._lib.RDR_DFReadRecords,
                            _byte(file_no)[0], offset, count, _comm(comm))
        size = max(record_size, 1)
        return [data[i : i + size] for i in range(0, len(data), size)]

    def write_record(self, file_no: int, data: bytes, offset: int = 0, *,
                     comm: Optional[CommMode] = None) -> None:
        """Writes ``data`` into a new record at ``offset`` within it (counts after the commit)."""
        self._check(self._lib.RDR_DFWriteRecord(self._s(), _byte(file_no)[0], offset,
                                                _buffer(data), len(data), _comm(comm)),
                    "write record")

    def clear_record_file(self, file_no: int) -> None:
        self._check(self._lib.RDR_DFClearRecordFile(self._s(), _byte(file_no)[0]),
                    "clear record file")

    # ---- values and transactions --------------------------------------------------------

    def get_value(self, file_no: int, *, comm: Optional[CommMode] = None) -> int:
        value = c_int32(0)
        self._check(self._lib.RDR_DFGetValue(self._s(), _byte(file_no)[0], _comm(comm),
                                             byref(value)), "value")
        return value.value

    def credit(self, file_no: int, amount: int, *, comm: Optional[CommMode] = None) -> None:
        self._check(self._lib.RDR_DFCredit(self._s(), _byte(file_no)[0], amount, _comm(comm)),
                    "credit")

    def debit(self, file_no: int, amount: int, *, comm: Optional[CommMode] = None) -> None:
        self._check(self._lib.RDR_DFDebit(self._s(), _byte(file_no)[0], amount, _comm(comm)),
                    "debit")

    def limited_credit(self, file_no: int, amount: int, *,
                       comm: Optional[CommMode] = None) -> None:
        self._check(self._lib.RDR_DFLimitedCredit(self._s(), _byte(file_no)[0], amount,
                                                  _comm(comm)), "limited credit")

    def commit(self) -> None:
        """Makes the pending changes of backup, value and record files take effect."""
        self._check(self._lib.RDR_DFCommitTransaction(self._s()), "commit")

    def abort(self) -> None:
        """Drops the pending changes."""
        self._check(self._lib.RDR_DFAbortTransaction(self._s()), "abort")

    @contextlib.contextmanager
    def transaction(self) -> Iterator["DESFire"]:
        """Commits at the end of the block, or aborts when it raises."""
        try:
            yield self
        except BaseException:
            with contextlib.suppress(DESFireError):
                self.abort()
            raise
        self.commit()

    def send_raw(self, command: bytes) -> bytes:
        """Sends a card command given whole (command code and data), plain, and returns the
        card's data; the session's authentication ends. `CardError` for a refusal."""
        answer = self._filled("send", _MAX_DATA + 1, self._lib.RDR_DFTransceive,
                              _buffer(command), len(command))
        if not answer:
            raise error_for_status(5, "send")
        if answer[0] != 0:
            raise error_for_status(0x100 + answer[0], "send")
        return answer[1:]
