# hostpulse: the two commands for users are `make run` and `make test`; `make dist`
# packs the release archives for Windows and Linux into dist/.
# Both install what a fresh Debian 12 machine lacks, then configure and build.

SHELL := /bin/bash
ROOT := $(CURDIR)

.PHONY: run test check dist deps-dist fuzz sanitize bench build-release build-debug build-windows deps-run deps-test deps-bench deps-fuzz web-deps clean

run: deps-run web-deps build-release
	@echo "Starting hostpulse in $(ROOT) (Ctrl+C stops it)"
	cd "$(ROOT)" && PATH="$(ROOT)/scripts/bin:$$PATH" exec ./build/hostpulse

test: deps-test web-deps build-debug build-windows build-release
	scripts/check-layers
	scripts/check-format
	scripts/check-tidy
	cd build-debug && ctest --output-on-failure -j2 -E '_wine$$'
	node --test tests/web/
	node --test tests/tray/
	node --test tests/docs/
	scripts/dist
	node --test tests/dist/linux-tarball.test.mjs
	MEASURE_SECONDS=2 scripts/browser-test
	scripts/with-wine bash -c 'cd build-windows && ctest --output-on-failure && cd ../build-debug && ctest --output-on-failure -R "_wine$$" && cd .. && node --test tests/dist/windows-zip.test.mjs && MEASURE_SECONDS=2 scripts/browser-test --wine'
	scripts/wine-win11-check build-windows/test_sysinfo.exe
	scripts/sanitize
	scripts/fuzz 10

# dist/hostpulse-<version>-windows-x64.zip and dist/hostpulse-<version>-linux-x64.tar.gz
# from the release builds; the version is the one in VERSION.
dist: deps-dist web-deps build-release
	scripts/fetch-sqlite
	cmake --preset windows >/dev/null
	cmake --build build-windows --target hostpulse
	scripts/dist

# The quick loop while working: the layer check, layout and clang-tidy on the files
# changed against main, the native suites and the page's unit tests (no Wine, no
# browser, no sanitizers).
check: deps-test web-deps build-debug
	scripts/check-layers
	scripts/check-format --changed
	scripts/check-tidy --changed
	cd build-debug && ctest --output-on-failure -j2 -E '_wine$$'
	node --test tests/web/
	node --test tests/tray/
	node --test tests/docs/

# Each fuzz target for FUZZ_SECONDS (default 60); the corpus grows in build-fuzz/.
FUZZ_SECONDS ?= 60
fuzz: deps-fuzz
	scripts/fuzz $(FUZZ_SECONDS)

sanitize: deps-test
	scripts/sanitize

# Every measurement beside its peer; writes bench/RESULTS.md (about 4 minutes after the build).
bench: deps-bench
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DHOSTPULSE_TESTS=OFF -DHOSTPULSE_BENCH=ON >/dev/null
	cmake --build build-bench -j2
	bench/run.sh build-bench

deps-bench:
	@scripts/install-deps bench

deps-fuzz:
	@scripts/install-deps fuzz

deps-run:
	@scripts/install-deps run

deps-test:
	@scripts/install-deps test

deps-dist:
	@scripts/install-deps dist

# npm packages of the dashboard and the browser test; uPlot into Website/vendor/.
web-deps:
	@scripts/web-deps

build-release:
	cmake --preset release >/dev/null
	cmake --build build

build-debug:
	cmake --preset debug -DHOSTPULSE_WINDOWS_DIR="$(ROOT)/build-windows" >/dev/null
	cmake --build build-debug

# The Windows build compiles SQLite in, from the pinned and verified sources that
# scripts/fetch-sqlite puts into build-deps/ (quick once they are there).
build-windows:
	scripts/fetch-sqlite
	cmake --preset windows >/dev/null
	cmake --build build-windows

clean:
	rm -rf build build-debug build-windows build-asan build-tsan build-fuzz build-bench
