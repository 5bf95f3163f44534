# Entry points; each does its own set-up on a fresh Debian machine.
#   make run    build and run the suite against a kiv home
#   make test   build and run every test
#   make asan   every test under AddressSanitizer + UBSan
#   make tsan   every test under ThreadSanitizer, and the suite on 13 threads
#   make fuzz   each fuzz target for FUZZ_SECONDS (default 60)
#   make bench  build and run the benchmarks, print their table
PRESET ?= default
BUILD_DIR := build/$(PRESET)
ARGS ?=
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := info_reader_fuzz session_cache_fuzz socket_address_fuzz frame_reader_fuzz \
	harness_cli_fuzz
SUITE_RUNS ?= 20

.PHONY: all deps configure build run test asan tsan fuzz bench windows clean format

all: build

deps:
	@scripts/install-deps.sh
	@scripts/install-mcp-client.sh

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET)

# Builds only the suite, quietly: standard output is the report's alone.
run: configure
	@scripts/build-quietly.sh $(PRESET) result_variants
	@scripts/run-suite.sh $(BUILD_DIR)/suite/result_variants $(ARGS)

test: build
	@ctest --preset $(PRESET)

# Benchmarks on throwaway kiv homes, in a build directory of their own; the
# table of figures and ratios comes from the JSON results
# (docs/PERFORMANCE.md). Then murl mcp's tool round trips against the MCP
# SDK's own stdio server, timed by the SDK's client
# (tests/mcp_client/bench.mjs). Extra benchmark options go through
# BENCH_ARGS, for example BENCH_ARGS="--benchmark_filter=list".
BENCH_DIR := build/bench
BENCH_ARGS ?=
bench:
	@scripts/install-deps.sh
	@scripts/install-deps.sh libbenchmark-dev
	@scripts/install-mcp-client.sh
	@cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DKIV_BUILD_BENCH=ON -DKIV_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(BENCH_DIR) --target kiv_bench bench_table murl
	@$(BENCH_DIR)/bench/kiv_bench --benchmark_enable_random_interleaving=true \
		--benchmark_display_aggregates_only=true \
		--benchmark_out=$(BENCH_DIR)/results.json --benchmark_out_format=json $(BENCH_ARGS)
	@echo
	@$(BENCH_DIR)/bench/bench_table $(BENCH_DIR)/results.json
	@echo
	@node tests/mcp_client/bench.mjs $(BENCH_DIR)/cli/murl

# The whole test suite with the sanitizers built in; the first report stops
# the run (halt_on_error in the test presets).
asan:
	@$(MAKE) --no-print-directory test PRESET=asan

# Besides the tests, the suite runs its thirteen cases on thirteen worker
# threads at once, all on one fresh kiv home, SUITE_RUNS times over.
tsan:
	@$(MAKE) --no-print-directory test PRESET=tsan
	@for run in $$(seq $(SUITE_RUNS)); do \
	  home=$$(mktemp -d) && \
	  TSAN_OPTIONS=halt_on_error=1 KIV_HOME=$$home/kiv \
	    build/tsan/suite/result_variants --test-threads 13 --quiet; status=$$?; \
	  rm -rf "$$home"; [ $$status -eq 0 ] || exit $$status; \
	done

# libFuzzer needs clang; Debian's clang 19 is the first whose C++23 mode
# takes libstdc++'s <expected>, which the libraries use.
fuzz: deps
	@scripts/install-deps.sh clang-19 libclang-rt-19-dev
	@cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-19 \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_UNITY_BUILD=ON \
	  -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 >/dev/null
	@cmake --build build/fuzz --target $(FUZZ_TARGETS)
	@fuzz/run.sh build/fuzz $(FUZZ_SECONDS)

# Cross-builds the Windows executables with MinGW-w64 and runs the tests and
# the suite under Wine.
windows:
	@scripts/install-deps.sh g++-mingw-w64-x86-64 wine wine64 googletest
	@scripts/fetch-sqlite-amalgamation.sh build/windows-deps/sqlite3
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows
	@ctest --preset windows

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
