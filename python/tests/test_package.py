"""The package's surface: its namespace, and type hints that mypy accepts."""

from __future__ import annotations

import shutil
import subprocess
from pathlib import Path

import pytest

import rdr

PACKAGE = Path(__file__).resolve().parents[1] / "rdr"


def test_namespace_holds_only_the_package() -> None:
    public = {name for name in vars(rdr) if not name.startswith("_")}
    modules = {"binding", "desfire", "errors", "ports", "reader"}
    assert public - modules == set(rdr.__all__) - {"binding"}
    for leaked in ("Optional", "annotations", "ctypes"):
        assert not hasattr(rdr, leaked), leaked


def test_type_hints_are_mypy_clean() -> None:
    mypy = shutil.which("mypy")
    if mypy is None:
        pytest.skip("mypy not installed (Debian mypy, installed by scripts/setup)")
    result = subprocess.run([mypy, "--strict", "--no-incremental", "--cache-dir=/dev/null",
                             str(PACKAGE)], capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stdout + result.stderr
