# Entry points; each does its own set-up on a fresh Debian machine.
#   make run    build and run the suite against a kiv home
#   make test   build and run every test
#   make bench  build and run the benchmarks, print their table
PRESET ?= default
BUILD_DIR := build/$(PRESET)
ARGS ?=

.PHONY: all deps configure build run test bench windows clean format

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

# Benchmarks on throwaway kiv homes, in a build directory of their own; the
# table of figures and ratios comes from the JSON results
# (docs/PERFORMANCE.md). Extra benchmark options go through BENCH_ARGS, for
# example BENCH_ARGS="--benchmark_filter=list".
BENCH_DIR := build/bench
BENCH_ARGS ?=
bench:
	@scripts/install-deps.sh
	@scripts/install-deps.sh libbenchmark-dev
	@cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DKIV_BUILD_BENCH=ON -DKIV_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(BENCH_DIR) --target kiv_bench bench_table
	@$(BENCH_DIR)/bench/kiv_bench --benchmark_enable_random_interleaving=true \
		--benchmark_display_aggregates_only=true \
		--benchmark_out=$(BENCH_DIR)/results.json --benchmark_out_format=json $(BENCH_ARGS)
	@echo
	@$(BENCH_DIR)/bench/bench_table $(BENCH_DIR)/results.json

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
