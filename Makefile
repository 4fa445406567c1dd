# make demo  - install, then compile a built-in example
# make test  - install, then run the test suite
#
# Without an active virtual environment, both create one under .venv/, keyed to
# the interpreter $(PYTHON), so a system Python that refuses `pip install`
# (externally managed) works too.  The CMake build folder is keyed the same way,
# so switching interpreters never reuses another one's CMake cache.
PYTHON ?= python3

KEY := $(shell $(PYTHON) -c "import sys, hashlib; print(sys.implementation.cache_tag + '-' + hashlib.sha1(sys.executable.encode()).hexdigest()[:8])")
ifeq ($(KEY),)
$(error cannot run $(PYTHON))
endif

ifdef VIRTUAL_ENV
VPY := $(VIRTUAL_ENV)/bin/python
else
VENV := .venv/$(KEY)
VPY := $(VENV)/bin/python
endif
BUILD_DIR := build/$(KEY)
STAMP := $(BUILD_DIR)/.deps-stamp
PIP := $(VPY) -m pip --disable-pip-version-check -q

.PHONY: deps install test demo bench clean

$(VPY):
	$(PYTHON) -m venv $(VENV)

# Dependencies are installed again only when requirements-dev.txt changes.
$(STAMP): requirements-dev.txt | $(VPY)
	$(PIP) install -r requirements-dev.txt
	mkdir -p $(BUILD_DIR) && touch $@

deps: $(STAMP)

# Incremental: the CMake build tree under $(BUILD_DIR) is kept between runs.
install: deps
	$(PIP) install --no-build-isolation --no-deps --config-settings=build-dir=$(BUILD_DIR) .

test: install
	$(VPY) -m pytest tests

demo: install
	$(VPY) -m Velqor.demo

bench: install
	for f in bench/bench_*.py; do $(VPY) $$f || exit 1; done

clean:
	rm -rf build .venv
