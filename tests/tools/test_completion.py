"""The bash completion of rdr: subcommands, options, desfire operations and ports."""
import os
import shutil
import subprocess

import pytest

COMPLETION = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "rdr", "completion", "rdr")


def complete(*words):
    """The candidates bash offers for the last of `words` (which may be empty)."""
    quoted = " ".join("'" + w + "'" for w in ("rdr",) + words)
    script = (f'source "{COMPLETION}"\nCOMP_WORDS=({quoted})\nCOMP_CWORD={len(words)}\n'
              '_rdr\nprintf "%s\\n" "${COMPREPLY[@]}"\n')
    result = subprocess.run(["bash", "-c", script], capture_output=True, text=True, check=True)
    return [line for line in result.stdout.splitlines() if line]


pytestmark = pytest.mark.skipif(shutil.which("bash") is None, reason="no bash")


@pytest.mark.parametrize("words,expected,absent", [
    (("",), {"ports", "scan", "card", "desfire", "--json"}, set()),
    (("c",), {"card", "config"}, {"probe"}),
    (("watch", "/dev/x", "--ch"), {"--changes"}, set()),
    (("watch", "/dev/x", "--"), {"--duration", "--leave-ms", "--baud", "--json"}, {"--all"}),
    (("--baud", "11"), {"115200"}, set()),
    (("probe", "--protocol", ""), {"ascii", "binary"}, set()),
    (("desfire", "/dev/x", "cr"), {"credit"}, {"read"}),
    (("--baud", "9600", "desfire", "/dev/x", "re"), {"read", "records"}, set()),
    (("desfire", "/dev/x", "fr"), {"free-memory"}, set()),
    (("desfire", "/dev/x", "--key-type", ""), {"aes", "3k3des", "2k3des", "des"}, set()),
    (("desfire", "/dev/x", "read", "1", "--auth", ""), {"iso", "aes", "legacy"}, set()),
    (("desfire", "/dev/x", "--"), {"--key-type", "--auth", "--apdu", "--key-file"}, {"--iso"}),
    (("desfire", "/dev/x", "change-key", "--new"), {"--new-key-file", "--new-version"}, set()),
    (("desfire", "/dev/x", "create-application", "--"), {"--keys", "--app-key-type"}, set()),
    (("desfire", "/dev/x", "f"), {"format", "free-memory", "file-ids"}, set()),
    (("desfire", "/dev/x", "change-key"), {"change-key", "change-key-settings"}, set()),
    (("desfire", "/dev/x", "set-configuration", "--"), {"--disable-format", "--random-uid", "--yes"},
     {"--new-key"}),
    (("desfire", "/dev/x", "format", "--"), {"--yes", "--key-file"}, {"--random-uid"}),
])
def test_completion_offers(words, expected, absent):
    offered = set(complete(*words))
    assert expected <= offered, offered
    assert not absent & offered, offered


def test_ports_are_offered_where_a_port_goes():
    ports = {p for p in complete("probe", "/dev/tty")}
    assert all(p.startswith("/dev/tty") and os.path.exists(p) for p in ports)
    assert ports == {p for p in complete("card", "/dev/tty")}
