#!/usr/bin/env python3
"""The PC/SC row of bench/report: a wrapped DESFire APDU (GetKeySettings, 90 45 00 00 00)
through pyscard -> pcscd -> libifd-rdr.so -> the library -> rdr-sim, against the sum of its two
floors measured in the same run: pcscd's own round trip (pyscard -> pcscd -> a stub driver that
answers at once) and the same exchange through the library directly (the I-block the driver
sends, through "iso apdu" with RDR_SendCommandGetData2, on a second rdr-sim). The three run
in random order, one exchange at a time, so that the machine's load falls on all alike; the
direct figure has the cost of a bare ctypes call (RDR_GetDLLVersion) taken off.

Usage: bench/pcsc_bench.py BUILD_DIR     prints one JSON object
"""
import ctypes
import gc
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "pcsc_stack"))
import private_pcscd  # noqa: E402  (the tests' private pcscd)

EXCHANGES = 1500
APDU = [0x90, 0x45, 0x00, 0x00, 0x00]


def start_sim(sim, link):
    process = subprocess.Popen([sim, "--link", link, "--baud", "115200"], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
    if process.stdout.readline().strip() != link:
        raise RuntimeError("rdr-sim did not start")
    return process


class Direct:
    """The library on the second rdr-sim: the card activated, then the driver's I-blocks."""

    def __init__(self, library, port):
        self.lib = ctypes.CDLL(library)
        lib = self.lib
        lib.RDR_OpenComm.restype = ctypes.c_void_p
        lib.RDR_OpenComm.argtypes = [ctypes.c_char_p, ctypes.c_int32, ctypes.c_void_p]
        lib.RDR_OpenReader.restype = ctypes.c_void_p
        lib.RDR_OpenReader.argtypes = [ctypes.c_void_p, ctypes.c_uint8, ctypes.c_int16]
        lib.RDR_SendCommandGetData2.restype = ctypes.c_void_p
        lib.RDR_SendCommandGetData2.argtypes = [
            ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p,
            ctypes.POINTER(ctypes.c_int32)]
        lib.RDR_GetDLLVersion.restype = ctypes.c_int32
        config = (ctypes.c_uint8 * 8)(*(115200).to_bytes(4, "little"), 1, 0, 0, 0)
        self.comm = lib.RDR_OpenComm(port.encode(), 0, config)
        self.reader = lib.RDR_OpenReader(self.comm, 0xFF, 0) if self.comm else None
        if not self.reader:
            raise RuntimeError("no reader on " + port)
        self.out = (ctypes.c_uint8 * 512)()
        self.size = ctypes.c_int32()
        assert len(self.keyword(b"iso wupa", b"")) == 3
        for level in (b"iso sel1", b"iso sel2"):
            uid = self.keyword(level, b"\x20")
            assert len(uid) == 6
            assert len(self.keyword(level, b"\x70" + uid[1:])) == 2
        assert len(self.keyword(b"iso rats", b"\x00")) > 2
        self.blocks = [(ctypes.c_uint8 * 6)(pcb, *APDU) for pcb in (0x02, 0x03)]
        self.next = 0

    def keyword(self, keyword, data):
        buffer = (ctypes.c_uint8 * max(1, len(data)))(*data)
        self.lib.RDR_SendCommandGetData2(self.reader, keyword, buffer, len(data), self.out,
                                         ctypes.byref(self.size))
        return bytes(self.out[:self.size.value])

    def exchange(self):
        block = self.blocks[self.next]
        self.next ^= 1
        self.lib.RDR_SendCommandGetData2(self.reader, b"iso apdu", block, 6, self.out,
                                         ctypes.byref(self.size))
        # the reader's byte, the card's PCB, key settings, key count, 91 00
        if self.size.value != 6 or self.out[4] != 0x91:
            raise RuntimeError("unexpected answer")

    def nothing(self):
        self.lib.RDR_GetDLLVersion()


def main():
    build = os.path.abspath(sys.argv[1])
    sim = os.path.join(build, "sim", "rdr-sim")
    driver = os.path.join(build, "pcsc", "libifd-rdr.so")
    stub = os.path.join(build, "bench", "libbench_pcsc_stub.so")
    library = os.path.join(build, "src", "librdr.so")
    work = tempfile.mkdtemp(prefix="rdr-pcsc-bench-")
    run = os.path.join(work, "run")
    conf = os.path.join(work, "conf")
    os.makedirs(run)
    os.makedirs(conf)
    os.environ["PCSCLITE_CSOCK_NAME"] = private_pcscd.socket_path(run)
    sims = []
    pcscd = None
    try:
        for name in ("pcsc", "direct"):
            sims.append(start_sim(sim, os.path.join(work, name)))
        private_pcscd.write_reader(conf, "bench", "rdr bench",
                                   os.path.join(work, "pcsc") + ":115200:binary", driver)
        private_pcscd.write_reader(conf, "stub", "rdr stub", "/dev/null", stub)
        log = os.path.join(work, "pcscd.log")
        pcscd = private_pcscd.start(run, conf, log)
        private_pcscd.wait_for_readers(pcscd, run, log, 2)
        from smartcard.System import readers
        by_name = {str(r).split(" 0")[0]: r for r in readers()}
        connections = {}
        for name in ("rdr bench", "rdr stub"):
            connections[name] = by_name[name].createConnection()
            connections[name].connect()
        direct = Direct(library, os.path.join(work, "direct"))

        def transmit(connection):
            data, sw1, sw2 = connection.transmit(APDU)
            if (sw1, sw2) != (0x91, 0x00) or len(data) != 2:
                raise RuntimeError("unexpected answer")

        subjects = {
            "driver": lambda: transmit(connections["rdr bench"]),
            "stub": lambda: transmit(connections["rdr stub"]),
            "direct": direct.exchange,
            "ctypes": direct.nothing,
        }
        times = {name: [] for name in subjects}
        order = list(subjects)
        for i in range(EXCHANGES + 100):
            random.shuffle(order)
            for name in order:
                start = time.perf_counter()
                subjects[name]()
                took = time.perf_counter() - start
                if i >= 100:  # the first hundred warm up
                    times[name].append(took)
        for connection in connections.values():
            connection.disconnect()
        connection = None
        connections = None
        median = {name: statistics.median(t) for name, t in times.items()}
        result = {"driver_s": median["driver"], "stub_s": median["stub"],
                  "direct_s": median["direct"] - median["ctypes"]}
        result["ratio"] = result["driver_s"] / (result["stub_s"] + result["direct_s"])
        print(json.dumps(result))
    finally:
        gc.collect()  # pyscard releases its contexts as its objects go: while pcscd is up
        private_pcscd.stop(pcscd)
        for p in sims:
            p.terminate()
            p.wait()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
