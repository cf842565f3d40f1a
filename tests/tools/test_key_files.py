"""Key files: what is wrong with one is said plainly (and the key never shown); comments and
standard input are accepted."""
import json
import subprocess

import pytest

from conftest import TOOL, fixed, run

KEY0 = "00112233445566778899AABBCCDDEEFF"


@pytest.mark.parametrize("content,words", [
    (None, "No such file"),
    ("", "holds no key"),
    ("# only a comment\n\n", "holds no key"),
    ("not hex at all\n", "not hexadecimal"),
    ("0011223344\n", "has 5 bytes; it must have 16 or 8"),
])
def test_a_bad_key_file_says_what_is_wrong(tmp_path, content, words):
    path = tmp_path / "key"
    if content is not None:
        path.write_text(content)
    result = run("desfire", "/nonexistent", "auth", "--key-file", str(path), "--json")
    assert result.returncode == 2, result.stderr
    assert words in result.stderr
    assert str(path) in result.stderr
    document = json.loads(result.stdout)
    assert document["error"]["code"] == "usage" and words in document["error"]["message"]


def test_comments_and_standard_input(sim, tmp_path):
    s = sim("--baud", "115200")
    opts = fixed(115200, "binary")
    path = tmp_path / "key"
    path.write_text(f"# key 0 of the demo application\n  {KEY0}   # development key\n")
    result = run("desfire", s.port, "value", "3", "--aid", "010203", "--key-file", str(path),
                 *opts, "--json")
    assert result.returncode == 0, result.stderr
    assert json.loads(result.stdout)["value"] == 100
    result = subprocess.run([TOOL, "desfire", s.port, "value", "3", "--aid", "010203",
                             "--key-file", "-", *opts, "--json"], input=KEY0 + "\n",
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    assert KEY0 not in result.stdout + result.stderr
