"""libifd-rdr.so in the distribution's pcscd, driven by clients nobody here wrote: pcsc_scan,
opensc-tool and pyscard. Each rdr-sim reader is one row of conftest.READERS."""
import os
import re
import signal
import subprocess
import threading
import time

import pytest
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from smartcard.Exceptions import CardConnectionException, NoCardException
from smartcard.scard import (SCARD_E_NO_SMARTCARD, SCARD_E_NOT_TRANSACTED, SCARD_PCI_T1,
                             SCARD_SCOPE_USER, SCARD_STATE_EMPTY, SCARD_STATE_PRESENT,
                             SCARD_STATE_UNAWARE,
                             SCARD_W_REMOVED_CARD, SCardEstablishContext, SCardGetStatusChange,
                             SCardReleaseContext, SCardTransmit)
from smartcard.System import readers

from conftest import WORK

DESFIRE_ATR = [0x3B, 0x81, 0x80, 0x01, 0x80, 0x80]
DESFIRE_UID = [0x04, 0x52, 0x1C, 0x7A, 0x2B, 0x3D, 0x80]
DEMO_KEY0 = bytes.fromhex("00112233445566778899AABBCCDDEEFF")
DEMO_TEXT = b"Hello from the rdr simulator"


def reader_named(stack, name):
    friendly = stack.readers[name].friendly + " "
    matches = [r for r in readers() if str(r).startswith(friendly)]
    assert len(matches) == 1, [str(r) for r in readers()]
    return matches[0]


def connect(stack, name):
    connection = reader_named(stack, name).createConnection()
    connection.connect()
    return connection


def transmit(connection, hex_apdu):
    data, sw1, sw2 = connection.transmit(list(bytes.fromhex(hex_apdu)))
    return bytes(data), (sw1 << 8) | sw2


def raw_transmit(connection, hex_apdu):
    """The PC/SC result code itself, which pyscard's exceptions leave out for transmit."""
    card = connection.component.hcard  # under pyscard's decorator
    return SCardTransmit(card, SCARD_PCI_T1, list(bytes.fromhex(hex_apdu)))[0]


def wait_for_state(stack, name, wanted, seconds=10):
    """Waits through SCardGetStatusChange until the reader's state has the `wanted` bit."""
    reader = str(reader_named(stack, name))
    rc, context = SCardEstablishContext(SCARD_SCOPE_USER)
    assert rc == 0
    try:
        state = SCARD_STATE_UNAWARE
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            rc, states = SCardGetStatusChange(context, 1000, [(reader, state)])
            if rc == 0:
                state = states[0][1] & ~0xFFFF0000 & ~0x2  # drop the event count and CHANGED
                if state & wanted:
                    return True
        return False
    finally:
        SCardReleaseContext(context)


class TripleDes:
    """Two-key Triple DES in ECB, single blocks, from python3-cryptography."""

    def __init__(self, key):
        self.cipher = Cipher(algorithms.TripleDES(key), modes.ECB())

    def decipher(self, block):
        d = self.cipher.decryptor()
        return d.update(block) + d.finalize()


def authenticate(connection, key_no, key):
    """Legacy DESFire authentication in wrapped APDUs; True when the card proved the key."""
    challenge, sw = transmit(connection, "900A000001%02X00" % key_no)
    assert sw == 0x91AF and len(challenge) == 8
    des = TripleDes(key)
    rnd_b = des.decipher(challenge)
    rnd_a = bytes(range(0x10, 0x18))
    d1 = des.decipher(rnd_a)
    rotated = rnd_b[1:] + rnd_b[:1]
    d2 = des.decipher(bytes(a ^ b for a, b in zip(rotated, d1)))
    proof, sw = transmit(connection, "90AF000010" + (d1 + d2).hex() + "00")
    return sw == 0x9100 and des.decipher(proof) == rnd_a[1:] + rnd_a[:1]


def desfire_session(connection):
    first, sw = transmit(connection, "9060000000")
    assert (len(first), sw) == (7, 0x91AF)
    second, sw = transmit(connection, "90AF000000")
    assert (len(second), sw) == (7, 0x91AF)
    third, sw = transmit(connection, "90AF000000")
    assert sw == 0x9100 and list(third[:7]) == DESFIRE_UID
    assert transmit(connection, "905A00000301020300") == (b"", 0x9100)
    assert authenticate(connection, 0, DEMO_KEY0)
    data, sw = transmit(connection, "90BD0000070100000020000000")
    assert sw == 0x9100 and data[:len(DEMO_TEXT)] == DEMO_TEXT


# ---- pcsc_scan -------------------------------------------------------------------------

class Scan:
    """pcsc_scan running, its output collected line by line (colours taken out)."""

    def __init__(self):
        env = dict(os.environ)
        # ATR_analysis would fetch a fresher card list over the network for an unknown ATR:
        # a private, fresh and empty list keeps it offline.
        cache = os.path.join(WORK, "cache")
        os.makedirs(cache, exist_ok=True)
        open(os.path.join(cache, "smartcard_list.txt"), "w").close()
        env["XDG_CACHE_HOME"] = cache
        self.process = subprocess.Popen(["pcsc_scan", "-t", "60"], stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True, env=env)
        self.lines = []
        self.cond = threading.Condition()
        threading.Thread(target=self.collect, daemon=True).start()

    def collect(self):
        for line in self.process.stdout:
            with self.cond:
                self.lines.append(re.sub(r"\x1b\[[0-9;]*m", "", line.rstrip()))
                self.cond.notify_all()

    def wait_for(self, pattern, start=0, seconds=15):
        """Index of the first line from `start` on that matches."""
        regex = re.compile(pattern)
        with self.cond:
            deadline = time.monotonic() + seconds
            while True:
                for i in range(start, len(self.lines)):
                    if regex.search(self.lines[i]):
                        return i
                left = deadline - time.monotonic()
                if left <= 0 or self.process.poll() is not None:
                    raise AssertionError("pcsc_scan never printed %r:\n%s" %
                                         (pattern, "\n".join(self.lines[-60:])))
                self.cond.wait(left)

    def stop(self):
        self.process.kill()  # our own child, by its pid
        self.process.wait()


def test_pcsc_scan_lists_the_readers(stack):
    out = subprocess.run(["pcsc_scan", "-r"], check=True, capture_output=True, text=True).stdout
    for reader in stack.readers.values():
        assert reader.friendly in out


def test_pcsc_scan_sees_a_card_come_and_go_with_a_correct_tck(stack):
    scan = Scan()
    try:
        moving = re.escape(stack.readers["moving"].friendly)
        at = scan.wait_for(r"Reader \d+: %s" % moving)
        at = scan.wait_for(r"Card state: Card inserted", at)
        at = scan.wait_for(r"ATR: 3B 81 80 01 80 80", at)
        scan.wait_for(r"TCK = 80 \(correct checksum\)", at)
        stack.readers["moving"].send(signal.SIGUSR1)
        at = scan.wait_for(r"Reader \d+: %s" % moving, at)
        at = scan.wait_for(r"Card state: Card removed", at)
        stack.readers["moving"].send(signal.SIGUSR2)
        at = scan.wait_for(r"Reader \d+: %s" % moving, at)
        at = scan.wait_for(r"Card state: Card inserted", at)
        scan.wait_for(r"ATR: 3B 81 80 01 80 80", at)
        iso = re.escape(stack.readers["iso"].friendly)
        at = scan.wait_for(r"Reader \d+: %s" % iso)
        scan.wait_for(r"ATR: 3B 84 80 01 4A 43 4F 50 13", at)
    finally:
        scan.stop()


# ---- opensc-tool ---------------------------------------------------------------------

def opensc(*arguments):
    return subprocess.run(["opensc-tool"] + list(arguments), capture_output=True, text=True,
                          timeout=60)


def opensc_index(stack, name):
    listing = opensc("-l").stdout
    for line in listing.splitlines():
        fields = line.split(None, 2)
        if len(fields) == 3 and fields[0].isdigit() and stack.readers[name].friendly in line:
            return fields[0]
    raise AssertionError("opensc-tool -l does not list %s:\n%s" % (name, listing))


def test_opensc_tool_lists_reads_the_atr_and_sends_an_apdu(stack):
    index = opensc_index(stack, "desfire")
    atr = opensc("-r", index, "-a")
    assert atr.returncode == 0, atr.stderr
    assert "3b:81:80:01:80:80" in atr.stdout
    sent = opensc("-r", index, "-s", "90:60:00:00:00")
    assert sent.returncode == 0, sent.stderr
    assert "Received (SW1=0x91, SW2=0xAF)" in sent.stdout
    uid = opensc("-r", index, "-s", "FF:CA:00:00:00")
    assert "Received (SW1=0x90, SW2=0x00)" in uid.stdout
    assert "04 52 1C 7A 2B 3D 80" in uid.stdout


# ---- pyscard ------------------------------------------------------------------------

def test_ff_ca_gives_the_uid_and_the_historical_bytes(stack):
    connection = connect(stack, "desfire")
    assert connection.getATR() == DESFIRE_ATR
    assert transmit(connection, "FFCA000000") == (bytes(DESFIRE_UID), 0x9000)
    assert transmit(connection, "FFCA010000") == (b"\x80", 0x9000)
    assert transmit(connection, "FFCA000004") == (b"", 0x6C07)
    connection.disconnect()
    iso = connect(stack, "iso")
    assert transmit(iso, "FFCA000000") == (bytes.fromhex("11223344"), 0x9000)
    assert transmit(iso, "FFCA010000") == (b"JCOP", 0x9000)
    iso.disconnect()


def test_desfire_session_in_wrapped_apdus(stack):
    connection = connect(stack, "desfire")
    desfire_session(connection)
    connection.disconnect()


def test_no_card(stack):
    with pytest.raises(NoCardException):
        connect(stack, "empty")
    assert wait_for_state(stack, "empty", SCARD_STATE_EMPTY)


def test_two_readers_at_once(stack):
    errors = []

    def session(name):
        try:
            connection = connect(stack, name)
            for _ in range(5):
                desfire_session(connection)
            connection.disconnect()
        except Exception as e:  # reported below, with the reader's name
            errors.append((name, e))

    threads = [threading.Thread(target=session, args=(n,)) for n in ("desfire", "moving")]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []


# ---- faults: the defined PC/SC result, and pcscd still serving the other reader -------

def serving(stack):
    connection = connect(stack, "desfire")
    assert transmit(connection, "FFCA000000") == (bytes(DESFIRE_UID), 0x9000)
    connection.disconnect()
    return True


def test_simulator_killed_during_a_transmit(stack):
    killed = stack.readers["killed"]
    connection = connect(stack, "killed")
    outcome = {}

    def slow_transmit():
        outcome["result"] = raw_transmit(connection, "9060000000")

    thread = threading.Thread(target=slow_transmit)
    thread.start()
    # "t", count 2, option 0F, then S(WTX) F2 01: the driver is inside the transmit.
    assert killed.wait_for_command("74 02 0F F2 01")
    killed.stop(signal.SIGKILL)
    thread.join(timeout=30)
    assert outcome.get("result") == SCARD_E_NOT_TRANSACTED, outcome
    try:
        connection.disconnect()
    except CardConnectionException:
        pass
    assert serving(stack)
    # The reader comes back at the same name: the driver opens it again.
    killed.start()
    assert wait_for_state(stack, "killed", SCARD_STATE_PRESENT, seconds=15)
    again = connect(stack, "killed")
    assert transmit(again, "FFCA000000") == (bytes(DESFIRE_UID), 0x9000)
    again.disconnect()


def test_port_gone_at_pcscd_start(stack):
    late = stack.readers["late"]
    assert not os.path.exists(late.link)
    assert late.friendly in [str(r)[:len(late.friendly)] for r in readers()], "listed all the same"
    # Listed and empty: SCardConnect says there is no card.
    with pytest.raises(NoCardException) as failure:
        connect(stack, "late")
    assert failure.value.hresult == SCARD_E_NO_SMARTCARD
    assert wait_for_state(stack, "late", SCARD_STATE_EMPTY)
    assert serving(stack)
    late.start()
    assert wait_for_state(stack, "late", SCARD_STATE_PRESENT, seconds=15)
    connection = connect(stack, "late")
    assert connection.getATR() == DESFIRE_ATR
    connection.disconnect()


def test_card_removed_mid_apdu(stack):
    connection = connect(stack, "leaving")
    challenge, sw = transmit(connection, "900A00000100" "00")  # one block: the card's first
    assert sw == 0x91AF
    # Two blocks: the card is gone after the first.
    assert raw_transmit(connection, "90AF000010" + "00" * 16 + "00") == SCARD_E_NOT_TRANSACTED
    assert wait_for_state(stack, "leaving", SCARD_STATE_EMPTY)
    assert raw_transmit(connection, "FFCA000000") == SCARD_W_REMOVED_CARD
    assert serving(stack)
