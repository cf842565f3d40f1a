"""The serial ports with what the machine knows of each: the stable by-id name, the USB
vendor and product ids, serial number and maker's texts, and the kernel driver, read from
sysfs by the library (``RDR_ListSerialPortsEx``), as ``serial.tools.list_ports -v`` shows
them."""

from __future__ import annotations

from dataclasses import dataclass
from typing import List, Optional

from . import _native

__all__ = ["PortDetails", "list_port_details"]


@dataclass(frozen=True)
class PortDetails:
    """One serial port. ``vid`` and ``pid`` are None for a port that is not USB."""

    device: str
    by_id: Optional[str]
    driver: str
    subsystem: str
    vid: Optional[int]
    pid: Optional[int]
    serial_number: str
    manufacturer: str
    product: str
    location: str

    @property
    def hwid(self) -> str:
        """pyserial's hardware id text: ``USB VID:PID=0403:6001 SER=A10K3XYZ LOCATION=1-1.2:1.0``."""
        if self.vid is None or self.pid is None:
            return "n/a"
        text = f"USB VID:PID={self.vid:04X}:{self.pid:04X}"
        if self.serial_number:
            text += f" SER={self.serial_number}"
        if self.location:
            text += f" LOCATION={self.location}"
        return text


def _text(raw: bytes) -> str:
    return raw.decode("utf-8", errors="replace")


def _details(info: _native.PortInfo) -> PortDetails:
    usb = info.vendorId >= 0
    return PortDetails(
        device=_text(info.device),
        by_id=_text(info.byId) or None,
        driver=_text(info.driver),
        subsystem=_text(info.subsystem),
        vid=info.vendorId if usb else None,
        pid=info.productId if usb else None,
        serial_number=_text(info.serialNumber),
        manufacturer=_text(info.manufacturer),
        product=_text(info.product),
        location=_text(info.location),
    )


def list_port_details(root: Optional[str] = None) -> List[PortDetails]:
    """The serial ports, sorted by device. ``root``: a folder with a copy of ``sys/`` and
    ``dev/`` to read instead of this machine's. Empty when the list is not available."""
    lib = _native.load()
    if not hasattr(lib.dll, "RDR_ListSerialPortsEx"):
        raise OSError(f"{lib.path} has no RDR_ListSerialPortsEx (an older library)")
    path = root.encode() if root else None
    while True:
        count = lib.RDR_ListSerialPortsEx(path, None, 0)
        if count <= 0:
            return []
        ports = (_native.PortInfo * count)()
        filled = lib.RDR_ListSerialPortsEx(path, ports, count)
        if filled <= count:  # a port plugged in between the two calls: ask again
            return [_details(ports[i]) for i in range(max(filled, 0))]
