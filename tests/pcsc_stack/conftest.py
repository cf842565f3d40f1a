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

import pytest

import private_pcscd

BUILD = os.path.abspath(os.environ.get("RDR_BUILD", "build/default"))
SIM = os.path.join(BUILD, "sim", "rdr-sim")
DRIVER = os.path.join(BUILD, "pcsc", "libifd-rdr.so")

# Chosen before pyscard is first used: the client library reads the socket name once.
WORK = tempfile.mkdtemp(prefix="rdr-pcsc-")
RUN = os.path.join(WORK, "run")
os.environ["PCSCLITE_CSOCK_NAME"] = private_pcscd.socket_path(RUN)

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
DEBUG = bool(os.environ.get("RDR_PCSC_DEBUG"))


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
            private_pcscd.write_reader(conf, name, reader.friendly, reader.device_name(), DRIVER)
        self.pcscd = private_pcscd.start(RUN, conf, self.log, DEBUG)
        private_pcscd.wait_for_readers(self.pcscd, RUN, self.log, len(self.readers))

    def stop(self):
        private_pcscd.stop(self.pcscd)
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
