"""The package's table of named numbers is the header's, name for name and value for value."""

from __future__ import annotations

import re
from pathlib import Path

from rdr._constants import VALUES
from rdr.desfire import Op, SamMode
from rdr.reader import Protocol, ReceiveMode

HEADERS = Path(__file__).resolve().parents[2] / "include" / "rdr"
# A named number (decimal, hex or a letter), with or without a trailing /**< ... */ comment.
DEFINE = re.compile(
    r"^#define (RDR_[A-Z0-9_]+) +(\(?-?(?:0x[0-9A-Fa-f]+|\d+)\)?|'.')\s*(?:/\*.*\*/\s*)?$", re.M
)


def header_values() -> dict:
    values = {}
    for header in sorted(HEADERS.glob("*.h")):
        for name, text in DEFINE.findall(header.read_text()):
            number = text.strip("()")
            if text.startswith("'"):
                values[name] = ord(text[1])
            else:
                values[name] = int(number, 16) if "0x" in number else int(number)
    return values


def test_table_is_the_headers():
    header = header_values()
    assert header, "no named numbers found in rdr.h"
    assert VALUES == header


def test_enums_take_their_values_from_the_table():
    assert Op.READ_DATA == VALUES["RDR_DF_READ_DATA"] == 21
    assert Op.SEND_CARD_COMMAND == 68
    assert len(Op) == len([n for n in VALUES if n.startswith("RDR_DF_")])
    assert [int(mode) for mode in SamMode] == [0, 1, 2, 3]
    assert Protocol.BINARY == VALUES["RDR_PROTOCOL_BINARY"]
    assert ReceiveMode.CONTINUOUS == VALUES["RDR_RECEIVE_CONTINUOUS"]


def test_version_is_the_cmake_projects():
    import rdr

    cmake = (Path(__file__).resolve().parents[2] / "CMakeLists.txt").read_text()
    project = re.search(r"project\(rdr VERSION ([0-9.]+)", cmake)
    assert project is not None
    assert rdr.__version__ == project.group(1) == rdr.library_version()


def test_debian_changelog_heads_with_the_cmake_projects_version():
    # The packaging's changelog is history, written by hand; its newest entry must be this version.
    root = Path(__file__).resolve().parents[2]
    cmake = (root / "CMakeLists.txt").read_text()
    project = re.search(r"project\(rdr VERSION ([0-9.]+)", cmake)
    newest = (root / "packaging" / "debian" / "changelog").read_text().splitlines()[0]
    entry = re.match(r"rdr \(([0-9.]+)-\d+\)", newest)
    assert project is not None and entry is not None
    assert entry.group(1) == project.group(1)
