"""Native checks of the core's own helpers, compiled with the machine's C++ compiler."""

import os
import shutil
import subprocess
import sys

import pytest

from conftest import SANITIZED

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def _compiler():
    for name in (os.environ.get("CXX"), "c++", "g++", "clang++"):
        if name and shutil.which(name):
            return name
    return None


def _eigen_include():
    """Eigen's headers, from the prefix of the build's own Eigen package."""
    out = subprocess.run([sys.executable, "-m", "cmeel", "cmake"], capture_output=True, text=True)
    path = os.path.join(out.stdout.strip(), "include", "eigen3")
    return path if out.returncode == 0 and os.path.isdir(path) else None


# (test source, core sources it is linked with, whether it needs Eigen)
NATIVE = [
    ("test_parallel.cpp", [], False),
    ("test_statevector_kernels.cpp", [], False),
    ("test_kernels.cpp", ["core/euler.cpp"], True),
]


@pytest.mark.parametrize("source, core, eigen", NATIVE, ids=[n for n, _, _ in NATIVE])
def test_native(source, core, eigen, tmp_path):
    cxx = _compiler()
    if cxx is None:
        pytest.skip("no C++ compiler")
    flags = ["-std=c++17", "-O1", "-pthread", "-I", os.path.join(ROOT, "src")]
    if eigen:
        include = _eigen_include()
        if include is None:
            pytest.skip("Eigen's headers not found")
        flags += ["-isystem", include, "-DEIGEN_NO_DEBUG"]
    exe = tmp_path / "t"
    # Under the sanitizer run the program is instrumented too, and the
    # runtime preloaded into the interpreter is kept out of the compiler.
    if SANITIZED:
        flags += ["-fsanitize=address,undefined", "-fno-sanitize-recover=all"]
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    sources = [os.path.join(ROOT, "tests", "cpp", source)] + [os.path.join(ROOT, "src", c) for c in core]
    subprocess.run([cxx, *flags, *sources, "-o", str(exe)], check=True, env=env)
    out = subprocess.run([str(exe)], capture_output=True, text=True, timeout=120, env=env)
    assert out.returncode == 0, out.stdout + out.stderr
    assert out.stdout.strip().endswith("OK")
