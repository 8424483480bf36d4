# Thin wrapper around CMake + Ninja. `make run` and `make test` work on a fresh machine.
BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)
PYTHON ?= /usr/bin/python3
CMAKE_FLAGS ?=

ifdef ZELVON_SANITIZE
CMAKE_FLAGS += -DZELVON_SANITIZE=$(ZELVON_SANITIZE)
endif

# The tests of code that waits on other threads (suites named Threads*, and the solution callbacks
# that lazy constraints and node callbacks reach from worker threads) also run in a thread
# sanitizer build of their own; the rest of the suite runs there only on request.
TSAN_DIR ?= build-tsan
TSAN_TARGETS ?= test_model test_mip test_features test_barrier test_lp test_presolve test_nonlinear test_remote test_runtime
TSAN_TESTS ?= ^Threads|^SolutionCallback\.

.PHONY: all deps configure build run test test-threads bench format clean

all: build

deps:
	./scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/tools/zelvon_cl examples/example.lp
	$(BUILD_DIR)/examples/zelvon_example examples/example.lp
	PYTHONPATH=$(BUILD_DIR)/python $(PYTHON) examples/example.py

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) test-threads
	./scripts/run-pytest $(PYTHON) $(BUILD_DIR)

test-threads: deps
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DZELVON_SANITIZE=thread
	cmake --build $(TSAN_DIR) -j $(JOBS) --target $(TSAN_TARGETS)
	cd $(TSAN_DIR) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  ctest --output-on-failure -j $(JOBS) -R '$(TSAN_TESTS)'

bench: build
	./scripts/run-bench $(BUILD_DIR)

format:
	find include lib tests tools examples bench -name '*.[ch]' -o -name '*.cpp' -o -name '*.h' | \
	  xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR) $(TSAN_DIR)
