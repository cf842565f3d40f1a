"""rdr-sim refuses what it cannot honour: --sam on a model without SAM slots, and a --link that
a running simulator holds (unless --force); it plays the DESFire card chosen."""
import os
import re
import subprocess

import pytest

from conftest import SIM, fixed, run


def sim_run(*args):
    return subprocess.run([SIM, *args], capture_output=True, text=True, timeout=30)


def test_sam_needs_a_model_with_sam_slots(sim):
    result = sim_run("--model", "Brio 2.03", "--protocol", "ascii", "--baud", "57600", "--sam")
    assert result.returncode == 2
    assert "has no SAM slots" in result.stderr
    assert "Polyband" in result.stderr and "Vanta" in result.stderr, "names the models that do"
    # The models that have them start.
    for model in ("Brio 2.03 Vanta", "Polyband 1.07"):
        assert sim("--model", model, "--sam").port


def test_a_running_simulators_link_is_left_to_it(sim, tmp_path):
    link = str(tmp_path / "rdr0")
    first = sim("--link", link)
    target = os.readlink(link)
    result = sim_run("--link", link)
    assert result.returncode == 1
    assert "running simulator" in result.stderr and "--force" in result.stderr
    assert os.readlink(link) == target, "the first keeps its link"
    second = sim("--link", link, "--force")
    assert second.port == link and os.readlink(link) != target
    # The first, stopping, leaves the link that is no longer its own.
    assert first.stop() == 0
    assert os.path.islink(link)
    # A stale link (its simulator gone) is taken without --force.
    assert second.stop() == 0
    os.symlink("/dev/pts/nonexistent-rdr", link)
    assert sim("--link", link).port == link


@pytest.mark.parametrize("card,applications,key_type", [
    ("desfire", ["010203"], "DES/2K3DES"),
    ("desfire-ev1", ["010203"], "AES"),
    ("desfire-blank", [], None),
])
def test_the_desfire_card_to_play(sim, card, applications, key_type):
    s = sim("--card", card, "--baud", "115200")
    result = run("desfire", s.port, "info", *fixed(115200, "binary"))
    assert result.returncode == 0, result.stderr
    assert re.findall(r"^application (\w+)", result.stdout, re.M) == applications
    if key_type:
        assert f"2 keys ({key_type})" in result.stdout
