"""The distribution's pcscd, run privately: a mount namespace with a private directory bound
over /run (pcscd keeps its socket at the fixed /run/pcscd/), its own configuration directory,
stopped with SIGINT by its pid. Clients reach it through PCSCLITE_CSOCK_NAME."""
import os
import signal
import subprocess
import time


def socket_path(run):
    return os.path.join(run, "pcscd", "pcscd.comm")


def write_reader(conf, name, friendly, device_name, library):
    with open(os.path.join(conf, name), "w") as f:
        f.write('FRIENDLYNAME "%s"\nDEVICENAME %s\nLIBPATH %s\n' % (friendly, device_name, library))


def start(run, conf, log_path, debug=False):
    namespace = ["unshare", "-m"] if os.geteuid() == 0 else ["unshare", "-Urm"]
    # The paths go in as arguments, never into the script's text.
    script = 'mount --bind "$0" /run && exec pcscd -f -a -c "$1" $2'
    with open(log_path, "w") as log:
        return subprocess.Popen(namespace + ["sh", "-c", script, run, conf, "-d" if debug else ""],
                                stdout=log, stderr=subprocess.STDOUT)


def wait_for_readers(pcscd, run, log_path, count, seconds=20):
    """Waits until pcscd lists `count` readers (PCSCLITE_CSOCK_NAME must name its socket)."""
    from smartcard.scard import (SCARD_SCOPE_USER, SCardEstablishContext, SCardListReaders,
                                 SCardReleaseContext)
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if pcscd.poll() is not None:
            raise RuntimeError("pcscd ended:\n" + open(log_path).read()[-3000:])
        if os.path.exists(socket_path(run)):
            rc, context = SCardEstablishContext(SCARD_SCOPE_USER)
            if rc == 0:
                rc, names = SCardListReaders(context, [])
                SCardReleaseContext(context)
                if rc == 0 and len(names) >= count:
                    return
        time.sleep(0.1)  # pcscd is still reading its configuration
    raise RuntimeError("pcscd did not list %d readers:\n%s" %
                       (count, open(log_path).read()[-3000:]))


def stop(pcscd):
    if pcscd is None or pcscd.poll() is not None:
        return
    # SIGINT: pcscd closes every driver's channel (SIGTERM would skip that).
    os.kill(pcscd.pid, signal.SIGINT)
    try:
        pcscd.wait(timeout=15)
    except subprocess.TimeoutExpired:
        os.kill(pcscd.pid, signal.SIGKILL)
        pcscd.wait()
