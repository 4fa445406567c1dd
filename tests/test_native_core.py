"""Native checks of the core's own helpers, compiled with the machine's C++ compiler."""

import os
import shutil
import subprocess

import pytest

from conftest import SANITIZED

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def _compiler():
    for name in (os.environ.get("CXX"), "c++", "g++", "clang++"):
        if name and shutil.which(name):
            return name
    return None


@pytest.mark.parametrize("source", ["test_parallel.cpp", "test_statevector_kernels.cpp"])
def test_native(source, tmp_path):
    cxx = _compiler()
    if cxx is None:
        pytest.skip("no C++ compiler")
    exe = tmp_path / "t"
    # Under the sanitizer run the program is instrumented too, and the
    # runtime preloaded into the interpreter is kept out of the compiler.
    flags = ["-fsanitize=address,undefined", "-fno-sanitize-recover=all"] if SANITIZED else []
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    subprocess.run([cxx, "-std=c++17", "-O1", "-pthread", *flags, "-I", os.path.join(ROOT, "src"),
                    os.path.join(ROOT, "tests", "cpp", source), "-o", str(exe)], check=True, env=env)
    out = subprocess.run([str(exe)], capture_output=True, text=True, timeout=120, env=env)
    assert out.returncode == 0, out.stdout + out.stderr
    assert out.stdout.strip().endswith("OK")
