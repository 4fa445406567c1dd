# make demo  - install, then synthesise a built-in example
# make test  - install, then run the test suite
PYTHON ?= python3
PIP := $(PYTHON) -m pip --disable-pip-version-check

.PHONY: deps install test demo bench clean

deps:
	$(PIP) install -q --root-user-action=ignore "scikit-build-core>=0.10" "nanobind>=2.4" "cmeel-eigen>=3.4" \
	    "cmake>=3.18" ninja "numpy>=2.0" "scipy>=1.11" "networkx>=3.0" pytest

# Incremental: the CMake build tree under build/ is kept between runs.
install: deps
	$(PIP) install -q --root-user-action=ignore --no-build-isolation --no-deps .

test: install
	$(PYTHON) -m pytest tests

demo: install
	$(PYTHON) -m Velqor.demo

bench: install
	for f in bench/bench_*.py; do $(PYTHON) $$f || exit 1; done

clean:
	rm -rf build
