"""A fake /sys and /dev for the port list: a USB-serial adapter with its ids and by-id link,
a built-in UART behind the serial core's port device, and a virtual console that is no
serial port. Links are relative, as the kernel and udev make them."""
import os

FTDI_BY_ID = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0"
_USB = "sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1.2"


def _write(root, path, text):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w") as f:
        f.write(text)


def _link(root, path, target):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    os.symlink(os.path.relpath(os.path.join(root, target), os.path.dirname(full)), full)


def make(root):
    """Builds the tree under `root` (a str path) and returns it."""
    root = str(root)
    for name, text in (("idVendor", "0403\n"), ("idProduct", "6001\n"), ("serial", "A10K3XYZ\n"),
                       ("manufacturer", "FTDI\n"), ("product", "FT232R USB UART\n")):
        _write(root, f"{_USB}/{name}", text)
    for driver in ("usb-serial/drivers/ftdi_sio", "pnp/drivers/serial", "serial-base/drivers/port"):
        os.makedirs(os.path.join(root, "sys/bus", driver), exist_ok=True)
    ftdi = f"{_USB}/1-1.2:1.0/ttyUSB0"
    _link(root, f"{ftdi}/subsystem", "sys/bus/usb-serial")
    _link(root, f"{ftdi}/driver", "sys/bus/usb-serial/drivers/ftdi_sio")
    _link(root, "sys/class/tty/ttyUSB0/device", ftdi)
    uart = "sys/devices/pnp0/00:04"
    _link(root, f"{uart}/subsystem", "sys/bus/pnp")
    _link(root, f"{uart}/driver", "sys/bus/pnp/drivers/serial")
    _link(root, f"{uart}/00:04:0/00:04:0.0/subsystem", "sys/bus/serial-base")
    _link(root, f"{uart}/00:04:0/00:04:0.0/driver", "sys/bus/serial-base/drivers/port")
    _link(root, "sys/class/tty/ttyS0/device", f"{uart}/00:04:0/00:04:0.0")
    _write(root, "sys/class/tty/ttyS0/type", "4\n")
    _write(root, "sys/class/tty/tty0/dev", "4:0\n")
    _link(root, FTDI_BY_ID.lstrip("/"), "dev/ttyUSB0")
    return root
