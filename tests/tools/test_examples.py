"""The programs of examples/, built with the library, run against rdr-sim."""
import os
import subprocess

import pytest

from conftest import FIRMWARE_KEY, SIM

EXAMPLES = os.environ.get("RDR_EXAMPLES", "")
KEY0 = "00112233445566778899AABBCCDDEEFF"  # the simulator's development key 0


def example(name, *args):
    path = os.path.join(EXAMPLES, name)
    if not os.access(path, os.X_OK):
        pytest.skip(f"{name} is not built (RDR_EXAMPLES)")
    return subprocess.run([path, *args], capture_output=True, text=True, timeout=60)


@pytest.mark.parametrize("protocol", ["binary", "ascii"])
def test_open_by_probing(sim, protocol):
    s = sim("--protocol", protocol, "--baud", "57600")
    result = example("open_probe", s.port)
    assert result.returncode == 0, result.stderr
    assert "model     Polyband 1.07" in result.stdout
    assert f"link      57600 baud, {protocol} protocol" in result.stdout


def test_open_without_a_reader_exits_1(tmp_path):
    result = example("open_probe", str(tmp_path / "none"))
    assert result.returncode == 1 and "no reader" in result.stderr


def test_send_keyword(sim):
    result = example("send_keyword", sim("--baud", "115200").port)
    assert result.returncode == 0, result.stderr
    assert "iso reqa     00 44 03" in result.stdout


def test_continuous_read(sim):
    result = example("continuous_read", sim("--continuous-ms", "20").port, "3")
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [f"result {n}: 04 52 1C 7A 2B 3D 80" for n in (1, 2, 3)]


def test_desfire_read_with_authentication(sim, tmp_path):
    key = tmp_path / "key0.hex"
    key.write_text(KEY0 + "\n")
    s = sim("--baud", "115200")
    result = example("desfire_read", s.port, "010203", str(key), "1")
    assert result.returncode == 0, result.stderr
    assert '"Hello from the rdr simulator"' in result.stdout
    assert KEY0 not in result.stdout + result.stderr
    wrong = tmp_path / "wrong.hex"
    wrong.write_text("FF" * 16)
    refused = example("desfire_read", s.port, "010203", str(wrong), "1")
    assert refused.returncode == 3 and "authentication refused" in refused.stderr


def test_firmware_update_with_progress(sim, tmp_path):
    image = tmp_path / "fw.bin"
    key = tmp_path / "fw.key"
    key.write_text(FIRMWARE_KEY)
    subprocess.run([SIM, "--make-firmware", str(image), "--firmware-key", FIRMWARE_KEY,
                    "--chunks", "4"], check=True, capture_output=True)
    s = sim("--model", "Bootloader 1.00", "--baud", "115200")
    result = example("firmware_update", s.port, str(image), str(key))
    assert result.returncode == 0, result.stdout + result.stderr
    assert "100%" in result.stdout and "firmware updated: 4 chunks" in result.stdout
