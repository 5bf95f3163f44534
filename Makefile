# Entry points; each does its own set-up on a fresh Debian machine.
#   make run    build and run the suite against a kiv home
#   make test   build and run every test
PRESET ?= default
BUILD_DIR := build/$(PRESET)
ARGS ?=

.PHONY: all deps configure build run test windows clean format

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET)

run: build
	@scripts/run-suite.sh $(BUILD_DIR)/suite/result_variants $(ARGS)

test: build
	@ctest --preset $(PRESET)

# Cross-builds the Windows executables with MinGW-w64 and runs the tests and
# the suite under Wine.
windows:
	@scripts/install-deps.sh g++-mingw-w64-x86-64 wine64 googletest
	@scripts/fetch-sqlite-amalgamation.sh build/windows-deps/sqlite3
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows
	@ctest --preset windows

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
