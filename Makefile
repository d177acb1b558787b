# Thin wrapper around CMake + Ninja.
#   make demo     set up, build Torvex.clap, install it into ~/.clap, render demo WAV files
#   make          release build (build/)
#   make test     sanitizer build (build-asan/) with every test, then the threaded tests under ThreadSanitizer (build-tsan/)
#                 (WERROR=ON treats compiler warnings as errors)
#   make bench    benchmarks (build-bench/)
#   make windows  cross build for 64-bit Windows: build-windows/Torvex.clap (mingw-w64, Release)
#   make test-windows
#                 the Windows build's suites under wine, then the Windows Torvex.clap checked
#                 through the offline host beside the Linux one of build-asan/ (make test-asan first)
#   make bench-windows
#                 the Windows and the Linux Torvex.clap side by side on the same benchmark case
JOBS ?= $(shell nproc)
CMAKE_GEN = -G Ninja
# CI sets WERROR=ON: a new warning fails its build, while users with other compilers are spared.
WERROR ?= OFF

.PHONY: all setup build demo test test-asan test-tsan bench windows test-windows bench-windows clean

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
	cmake -S . -B build-asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DTORVEX_SANITIZE=ON -DTORVEX_WERROR=$(WERROR)
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

# The ThreadSanitizer build makes each suite of only its files with threaded tests (found in the
# sources: tests that start threads, every test of a file that opens windows on the tests' X
# server, names with Concurrent, Threaded or Stress) and lists only those tests; look checks
# (suites named ...Looks) stay in the sanitizer build. Mesa's software rasteriser runs
# on the drawing thread (LP_NUM_THREADS=0): its own worker threads synchronise in ways the
# sanitizer cannot see inside the uninstrumented driver, and were reported as races.
test-tsan:
	cmake -S . -B build-tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVEX_TSAN=ON -DTORVEX_WERROR=$(WERROR)
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && LP_NUM_THREADS=0 TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS)

bench:
	cmake -S . -B build-bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DTORVEX_BENCH=ON -DTORVEX_TESTS=OFF
	cmake --build build-bench -j $(JOBS)
	./build-bench/torvex_bench
	bash scripts/compare-speed build-bench

# One Release build serves the library, the tests and the speed comparison.
WINDOWS_CONFIGURE = cmake -S . -B build-windows $(CMAKE_GEN) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	-DCMAKE_BUILD_TYPE=Release -DTORVEX_WERROR=$(WERROR)

windows:
	$(WINDOWS_CONFIGURE)
	cmake --build build-windows -j $(JOBS) --target torvex_product

test-windows:
	$(WINDOWS_CONFIGURE)
	cmake --build build-windows -j $(JOBS)
	cd build-windows && ctest --output-on-failure -j $(JOBS)
	bash scripts/windows-clap-check build-windows build-asan

bench-windows:
	$(WINDOWS_CONFIGURE)
	cmake --build build-windows -j $(JOBS)
	cmake -S . -B build-bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DTORVEX_BENCH=ON -DTORVEX_TESTS=OFF
	cmake --build build-bench -j $(JOBS) --target torvex_product clap_host
	bash scripts/compare-windows-speed build-windows build-bench

clean:
	rm -rf build build-asan build-tsan build-bench build-windows
