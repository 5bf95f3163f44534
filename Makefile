# Entry points; each does its own set-up on a fresh Debian machine.
#   make run    build and run the suite against a kiv home
#   make test   build and run every test
PRESET ?= default
BUILD_DIR := build/$(PRESET)
ARGS ?=

.PHONY: all deps configure build run test clean format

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

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
