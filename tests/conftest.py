"""Suite-wide settings."""

import os

import pytest

# Set by `make test-sanitize`, which runs the suite on an ASan+UBSan build.
SANITIZED = os.environ.get("VELQOR_SANITIZED") == "1"


def pytest_collection_modifyitems(config, items):
    if not SANITIZED:
        return
    skip = pytest.mark.skip(reason="large random sweep; its paths are covered by the fixed cases under the sanitizer")
    for item in items:
        if item.get_closest_marker("slow_sweep"):
            item.add_marker(skip)
