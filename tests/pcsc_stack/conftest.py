"""The real PC/SC stack around the driver: simulated readers (rdr-sim), the distribution's
pcscd run privately (its own mount namespace with a private /run, its own configuration
directory), and the clients pointed at its socket through PCSCLITE_CSOCK_NAME.

scripts/test-pcsc runs these tests with RDR_BUILD naming the build tree.
"""
import gc
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time

import pytest

BUILD = os.path.abspath(os.environ.get("RDR_BUILD", "build/default"))
SIM = os.path.join(BUILD, "sim", "rdr-sim")
DRIVER = os.path.join(BUILD, "pcsc", "libifd-rdr.so")

# Chosen before pyscard is first used: the client library reads the socket name once.
WORK = tempfile.mkdtemp(prefix="rdr-pcsc-")
RUN = os.path.join(WORK, "run")
SOCKET = os.path.join(RUN, "pcscd", "pcscd.comm")
os.environ["PCSCLITE_CSOCK_NAME"] = SOCKET

# The readers, one rdr-sim each: name -> rdr-sim options (None: no reader at pcscd's start).
READERS = {
    "desfire": ["--card", "desfire"],
    "iso": ["--card", "iso", "--uid", "11223344", "--ats", "09788070024A434F50"],
    "empty": ["--card", "none"],
    "moving": ["--card", "desfire"],
    # Killed while a transmit is under way: the card asks for waiting time extensions, and the
    # test kills it when the log shows the first of the driver's S(WTX) responses.
    "killed": ["--card", "desfire", "--wire-time", "--wtx", "20", "--verbose"],
    "late": None,
    # 16-byte frames: a 22-byte command takes two blocks; the card leaves after answering two.
    "leaving": ["--card", "desfire", "--ats", "0570807002", "--leave-after", "2"],
}
BAUD = {"killed": 9600}
# RDR_PCSC_DEBUG=1: pcscd logs every call into pcscd.log.
DEBUG = "-d" if os.environ.get("RDR_PCSC_DEBUG") else ""


class SimReader:
    """One rdr-sim process behind a link that stays the same when it is restarted."""

    def __init__(self, name, options):
        self.name = name
        self.options = options or ["--card", "desfire"]
        self.link = os.path.join(WORK, name)
        self.process = None

    @property
    def friendly(self):
        return "rdr " + self.name

    def device_name(self):
        return "%s:%d:binary" % (self.link, BAUD.get(self.name, 115200))

    def start(self):
        command = [SIM, "--link", self.link, "--baud", str(BAUD.get(self.name, 115200))]
        command += self.options
        verbose = "--verbose" in self.options
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE if verbose else subprocess.DEVNULL,
                                        text=True)
        line = self.process.stdout.readline().strip()
        if line != self.link:
            raise RuntimeError("rdr-sim %s did not start: %r" % (self.name, line))
        self.log = []
        self.logged = threading.Condition()
        if verbose:
            threading.Thread(target=self.collect, args=(self.process.stderr,), daemon=True).start()

    def collect(self, stream):
        for line in stream:
            with self.logged:
                self.log.append(line.rstrip())
                self.logged.notify_all()

    def wait_for_command(self, text, seconds=15):
        """Waits until the --verbose log shows a command that holds `text`."""
        with self.logged:
            return self.logged.wait_for(lambda: any(text in l for l in self.log), seconds)

    def send(self, number):
        os.kill(self.process.pid, number)

    def stop(self, number=signal.SIGTERM):
        if self.process is not None and self.process.poll() is None:
            os.kill(self.process.pid, number)
            self.process.wait(timeout=10)
        self.process = None


class Stack:
    def __init__(self):
        self.readers = {name: SimReader(name, options) for name, options in READERS.items()}
        self.pcscd = None
        self.log = os.path.join(WORK, "pcscd.log")

    def start(self):
        os.makedirs(RUN)
        conf = os.path.join(WORK, "conf")
        os.makedirs(conf)
        for name, reader in self.readers.items():
            if READERS[name] is not None:
                reader.start()
            with open(os.path.join(conf, name), "w") as f:
                f.write('FRIENDLYNAME "%s"\nDEVICENAME %s\nLIBPATH %s\n' %
                        (reader.friendly, reader.device_name(), DRIVER))
        # The paths go in as arguments, never into the script's text.
        namespace = ["unshare", "-m"] if os.geteuid() == 0 else ["unshare", "-Urm"]
        script = 'mount --bind "$0" /run && exec pcscd -f -a -c "$1" $2'
        with open(self.log, "w") as log:
            self.pcscd = subprocess.Popen(namespace + ["sh", "-c", script, RUN, conf, DEBUG],
                                          stdout=log, stderr=subprocess.STDOUT)
        self.wait_for_readers(len(self.readers))

    def wait_for_readers(self, count, seconds=20):
        from smartcard.scard import (SCARD_SCOPE_USER, SCardEstablishContext, SCardListReaders,
                                     SCardReleaseContext)
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.pcscd.poll() is not None:
                raise RuntimeError("pcscd ended: " + open(self.log).read()[-2000:])
            if os.path.exists(SOCKET):
                rc, context = SCardEstablishContext(SCARD_SCOPE_USER)
                if rc == 0:
                    rc, names = SCardListReaders(context, [])
                    SCardReleaseContext(context)
                    if rc == 0 and len(names) >= count:
                        return
            time.sleep(0.1)  # pcscd is still reading its configuration
        raise RuntimeError("pcscd did not list %d readers:\n%s" %
                           (count, open(self.log).read()[-3000:]))

    def stop(self):
        if self.pcscd is not None and self.pcscd.poll() is None:
            # SIGINT: pcscd closes every driver's channel (SIGTERM would skip that).
            os.kill(self.pcscd.pid, signal.SIGINT)
            try:
                self.pcscd.wait(timeout=15)
            except subprocess.TimeoutExpired:
                os.kill(self.pcscd.pid, signal.SIGKILL)
                self.pcscd.wait()
        for reader in self.readers.values():
            reader.stop()


@pytest.fixture(scope="session")
def stack():
    s = Stack()
    try:
        s.start()
        yield s
    finally:
        gc.collect()  # pyscard releases its contexts when its objects go: while pcscd is up
        s.stop()
        shutil.rmtree(WORK, ignore_errors=True)
