# Thin wrapper around CMake + Ninja.
#   make demo     set up, build Torvex.clap, install it into ~/.clap, render demo WAV files
#   make          release build (build/)
#   make test     sanitizer build (build-asan/) with every test, then the threaded tests under ThreadSanitizer (build-tsan/)
#   make bench    benchmarks (build-bench/)
JOBS ?= $(shell nproc)
CMAKE_GEN = -G Ninja
TSAN_TESTS = \
  torvex_foundation_tests \
  torvex_dsp_tests \
  torvex_plugin_tests \
  torvex_engine_tests \
  torvex_modulation_tests \
  torvex_gui_tests \
  torvex_editor_tests \
  torvex_clap_tests
TSAN_FILTER = Concurrent|Threaded|Stress

.PHONY: all setup build demo test test-asan test-tsan bench clean

all: build

setup:
	bash scripts/setup

build:
	cmake -S . -B build $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j $(JOBS)

demo:
	JOBS=$(JOBS) bash scripts/demo

test: test-asan test-tsan

test-asan:
	cmake -S . -B build-asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DTORVEX_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

# Only the suites with threaded tests are built here; the filter picks the tests
# whose names mark them as exercising several threads.
test-tsan:
	cmake -S . -B build-tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVEX_TSAN=ON
	cmake --build build-tsan -j $(JOBS) --target $(TSAN_TESTS)
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) -R '$(TSAN_FILTER)'

bench:
	cmake -S . -B build-bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DTORVEX_BENCH=ON -DTORVEX_TESTS=OFF
	cmake --build build-bench -j $(JOBS)
	./build-bench/torvex_bench
	bash scripts/compare-speed build-bench

clean:
	rm -rf build build-asan build-tsan build-bench
