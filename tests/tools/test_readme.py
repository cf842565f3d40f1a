"""The README's examples run as written: every shell, C and Python block of its example
sections, against rdr-sim. Two things are put in place for them: "/tmp/" is a private
directory (tests run side by side), and "/dev/ttyUSB0", the reader of the C and Python
examples, is a simulator's port."""
import os
import re
import shutil
import signal
import subprocess
from pathlib import Path

import pytest

from conftest import SIM, TOOL

ROOT = Path(__file__).resolve().parents[2]
EXAMPLE_SECTIONS = ("The C interface", "The tools", "Without hardware", "Python")
LIBRARY = os.environ.get("RDR_LIBRARY", "")
PRELOAD = os.environ.get("RDR_PRELOAD", "")  # the sanitizer runtime of a sanitizer build


def examples():
    """(section, language, code) of every block in the example sections."""
    found = []
    for section in re.split(r"^## ", (ROOT / "README.md").read_text(), flags=re.M)[1:]:
        title = section.splitlines()[0]
        if not title.startswith(EXAMPLE_SECTIONS):
            continue
        for language, code in re.findall(r"^```(sh|c|python)\n(.*?)^```", section, re.M | re.S):
            found.append((title, language, code))
    return found


EXAMPLES = examples()


def test_every_language_has_examples():
    assert {language for _, language, _ in EXAMPLES} == {"sh", "c", "python"}


def environment(tmp_path):
    env = dict(os.environ)
    env["PATH"] = f"{Path(TOOL).parent}:{Path(SIM).parent}:{env['PATH']}"
    env["XDG_CACHE_HOME"] = str(tmp_path / "cache")
    env["PYTHONPATH"] = str(ROOT / "python")
    env["RDR_LIBRARY"] = LIBRARY
    return env


def run_block(command, tmp_path, env):
    """Runs one example in a session of its own; whatever it leaves running is ended. The
    output goes to a file: a simulator left running must not hold the test's pipe open."""
    log = tmp_path / "example.log"
    with open(log, "w") as out:
        process = subprocess.Popen(command, cwd=tmp_path, env=env, stdout=out,
                                   stderr=subprocess.STDOUT, start_new_session=True)
        try:
            process.wait(timeout=240)
        finally:
            try:
                os.killpg(process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            process.wait()
    return process.returncode, log.read_text(errors="replace")


@pytest.fixture
def reader(sim):
    """The reader the C and Python examples open: Polyband, binary, 115200 baud."""
    return sim("--baud", "115200").port


@pytest.mark.parametrize("title,language,code", EXAMPLES,
                         ids=[f"{t.split()[-1].strip('`')}-{lang}-{i}" for i, (t, lang, _) in
                              enumerate(EXAMPLES)])
def test_example_runs_as_written(tmp_path, reader, title, language, code):
    env = environment(tmp_path)
    private = f"{tmp_path}/"
    if language == "sh":
        status, out = run_block(["bash", "-e", "-c", code.replace("/tmp/", private)], tmp_path,
                                env)
    elif language == "c":
        source = tmp_path / "example.c"
        source.write_text(code.replace("/dev/ttyUSB0", reader))
        library = Path(LIBRARY)
        flags = []
        if PRELOAD:
            flags = ["-fsanitize=address,undefined"]
        compiler = shutil.which("cc") or shutil.which("gcc")
        build = subprocess.run([compiler, "-std=c11", "-Wall", "-Werror", *flags,
                                f"-I{ROOT / 'include'}", str(source), "-o",
                                str(tmp_path / "example"), f"-L{library.parent}", "-lrdr",
                                f"-Wl,-rpath,{library.parent}"], capture_output=True, text=True)
        assert build.returncode == 0, build.stderr
        status, out = run_block([str(tmp_path / "example")], tmp_path, env)
    else:
        if PRELOAD:
            env["LD_PRELOAD"] = PRELOAD
            env["ASAN_OPTIONS"] = "detect_leaks=0:halt_on_error=1"
        script = tmp_path / "example.py"
        script.write_text(code.replace("/dev/ttyUSB0", reader))
        status, out = run_block(["/usr/bin/python3", str(script)], tmp_path, env)
    assert status == 0, out[-3000:]
