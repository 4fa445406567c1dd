# make demo  - install, then compile a built-in example
# make test  - install, then run the test suite
# make test-sanitize - the test suite on an ASan+UBSan build of its own
#
# Without an active virtual environment, both create one under .venv/, keyed to
# the interpreter $(PYTHON), so a system Python that refuses `pip install`
# (externally managed) works too.  The CMake build folder is keyed the same way,
# so switching interpreters never reuses another one's CMake cache.
# With an active virtual environment its own interpreter is used, and the
# build folder and the dependency stamp are keyed on that interpreter.
PYTHON ?= python3

KEY_OF = $(shell $(1) -c "import sys, hashlib; print(sys.implementation.cache_tag + '-' + hashlib.sha1(sys.executable.encode()).hexdigest()[:8])")
ifdef VIRTUAL_ENV
VPY := $(VIRTUAL_ENV)/bin/python
KEY := $(call KEY_OF,$(VPY))
else
KEY := $(call KEY_OF,$(PYTHON))
VENV := .venv/$(KEY)
VPY := $(VENV)/bin/python
endif
ifeq ($(KEY),)
$(error cannot run $(if $(VIRTUAL_ENV),$(VPY),$(PYTHON)))
endif
BUILD_DIR := build/$(KEY)
STAMP := $(BUILD_DIR)/.deps-stamp
PIP := $(VPY) -m pip --disable-pip-version-check -q

.PHONY: deps install test test-sanitize demo bench clean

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

# The whole suite on a build made with AddressSanitizer and
# UndefinedBehaviorSanitizer.  It has its own build folder and installs into
# its own directory, put first on the module path, so the normal build above
# is left as it is.  The interpreter is not instrumented, so the ASan runtime
# is preloaded; Python's own allocator is switched to malloc so that ASan sees
# every object.  Any report ends the run with a failure.
SAN_DIR := build/$(KEY)-sanitize
SAN_SITE := $(SAN_DIR)/site
SAN_SUPP := $(CURDIR)/.ci/lsan-suppressions.txt
ASAN_LIB := $(shell $(CXX) -print-file-name=libasan.so)
CXXLIB := $(shell $(CXX) -print-file-name=libstdc++.so)

test-sanitize: deps
	$(PIP) install --no-build-isolation --no-deps --upgrade --target $(SAN_SITE) \
	  --config-settings=build-dir=$(SAN_DIR)/cmake \
	  --config-settings=cmake.define.VELQOR_SANITIZE=ON \
	  --config-settings=cmake.build-type=RelWithDebInfo .
	VELQOR_SANITIZED=1 PYTHONPATH=$(CURDIR)/$(SAN_SITE) PYTHONMALLOC=malloc LD_PRELOAD=$(ASAN_LIB):$(CXXLIB) \
	  ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:allocator_may_return_null=1:exitcode=86 \
	  LSAN_OPTIONS=suppressions=$(SAN_SUPP):print_suppressions=0 \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:exitcode=86 \
	  $(VPY) -m pytest -p no:faulthandler --capture=sys tests

demo: install
	$(VPY) -m Velqor.demo

bench: install
	for f in bench/bench_*.py; do $(VPY) $$f || exit 1; done

clean:
	rm -rf build .venv
