"""The detailed port list: over a fake sysfs tree and over this machine's own."""
import os
import sys

import rdr

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "support"))
import fake_sysfs  # noqa: E402


def test_fake_tree_gives_usb_identity_uart_and_by_id(tmp_path):
    ports = rdr.list_port_details(fake_sysfs.make(tmp_path))
    assert [p.device for p in ports] == ["/dev/ttyS0", "/dev/ttyUSB0"]
    uart, ftdi = ports
    assert (uart.subsystem, uart.driver, uart.vid, uart.pid, uart.by_id) == ("pnp", "serial", None, None, None)
    assert uart.hwid == "n/a"
    assert ftdi.by_id == fake_sysfs.FTDI_BY_ID
    assert (ftdi.vid, ftdi.pid) == (0x0403, 0x6001)
    assert (ftdi.serial_number, ftdi.manufacturer, ftdi.product) == ("A10K3XYZ", "FTDI", "FT232R USB UART")
    assert (ftdi.driver, ftdi.subsystem, ftdi.location) == ("ftdi_sio", "usb-serial", "1-1.2:1.0")
    assert ftdi.hwid == "USB VID:PID=0403:6001 SER=A10K3XYZ LOCATION=1-1.2:1.0"


def test_missing_tree_is_an_empty_list(tmp_path):
    assert rdr.list_port_details(str(tmp_path / "missing")) == []


def test_this_machine_matches_the_plain_list():
    devices = {p.device for p in rdr.list_port_details()}
    plain = {"/dev/" + n for n in rdr.list_ports() if not n.startswith("/dev/serial/by-id/")}
    assert devices == plain
