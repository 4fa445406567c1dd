"""The Makefile's set-up: each interpreter gets its own build folder and
dependency stamp, also when a virtual environment is active."""

import os
import re
import subprocess
import sys
import venv
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[1]


def planned_install(env_dir=None):
    """The build folder and the stamp `make install` would use (a dry run)."""
    env = {k: v for k, v in os.environ.items() if k not in ("VIRTUAL_ENV", "MAKEFLAGS", "MAKELEVEL")}
    if env_dir is not None:
        env["VIRTUAL_ENV"] = str(env_dir)
    out = subprocess.run(["make", "-n", "-C", str(ROOT), "install"], env=env, capture_output=True, text=True,
                         check=True).stdout
    build = re.search(r"build-dir=(\S+)", out).group(1)
    stamp = re.search(r"touch (\S+/\.deps-stamp)", out)
    return build, stamp.group(1) if stamp else None


@pytest.mark.skipif(sys.platform == "win32", reason="the Makefile is for POSIX shells")
def test_an_active_environment_gets_a_build_folder_and_stamp_of_its_own(tmp_path):
    default_build, _ = planned_install()
    seen = {default_build}
    for name in ("a", "b"):
        venv.create(tmp_path / name, with_pip=False)
        build, stamp = planned_install(tmp_path / name)
        assert build not in seen
        seen.add(build)
        # a new environment has no stamp yet: its dependencies get installed
        assert stamp == f"{build}/.deps-stamp"
