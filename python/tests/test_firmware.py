"""Firmware update through the bootloader, with progress callbacks."""

from __future__ import annotations

import subprocess
from pathlib import Path
from typing import Callable, Iterator, List, Tuple

import pytest

import rdr
from conftest import BAUD, FIRMWARE_KEY, TIMEOUT, Sim


def make_image(sim_program: str, path: Path, chunks: int) -> bytes:
    subprocess.run(
        [sim_program, "--make-firmware", str(path), "--firmware-key", FIRMWARE_KEY,
         "--chunks", str(chunks)],
        check=True,
    )
    return path.read_bytes()


@pytest.fixture
def bootloader(start_sim: Callable[..., Sim]) -> Iterator[rdr.Reader]:
    sim = start_sim("--model", "Bootloader 1.00", "--baud", str(BAUD))
    reader = rdr.open(sim.port, BAUD, "binary", timeout=TIMEOUT)
    yield reader
    reader.close()


def test_update_reports_progress_chunk_by_chunk(
    bootloader: rdr.Reader, sim_program: str, tmp_path: Path
) -> None:
    image = make_image(sim_program, tmp_path / "fw.bin", 5)
    assert len(image) == 8 + 5 * 256
    assert bootloader.model == "Bootloader"
    progress: List[Tuple[int, int]] = []
    written = bootloader.update_firmware(
        image, bytes.fromhex(FIRMWARE_KEY), progress=lambda done, total: progress.append((done, total))
    )
    assert written == 5
    assert progress == [(i, 5) for i in range(6)]
    # A second pass starts over from the first chunk.
    assert bootloader.update_firmware(image, bytes.fromhex(FIRMWARE_KEY)) == 5


def test_wrong_key_and_wrong_reader_are_refused(
    bootloader: rdr.Reader, open_reader: Callable[..., rdr.Reader], sim_program: str,
    tmp_path: Path,
) -> None:
    image = make_image(sim_program, tmp_path / "fw.bin", 2)
    with pytest.raises(rdr.FirmwareError) as wrong_key:
        bootloader.update_firmware(image, bytes(16))
    assert wrong_key.value.code == -2

    application = open_reader()  # a reader running its application, not the bootloader
    progress: List[Tuple[int, int]] = []
    with pytest.raises(rdr.FirmwareError) as not_bootloader:
        application.update_firmware(
            image, bytes.fromhex(FIRMWARE_KEY), progress=lambda d, t: progress.append((d, t))
        )
    assert (not_bootloader.value.code, not_bootloader.value.chunk) == (6, 0)
    assert progress == [(0, 2)]
