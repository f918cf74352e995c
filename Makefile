# The two set-up commands of the README, and a few more for developers.
#   make run    install what is missing, build (Project and Tolvane), start Project
#   make test   install what is missing, build with ASan and UBSan, run every test
#   make bench  release build of the benchmarks
#   make fuzz   clang build of the libFuzzer targets

JOBS ?= $(shell nproc)
BUILD ?= build

.PHONY: run test bench fuzz deps clean

deps:
	@tools/install-deps

run: deps
	cmake -S . -B $(BUILD)/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIV_TESTS=OFF
	cmake --build $(BUILD)/run -j $(JOBS)
	@tools/run-main $(BUILD)/run

test: deps
	cmake -S . -B $(BUILD)/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKIV_SANITIZE=ON -DKIV_TESTS=ON
	cmake --build $(BUILD)/test -j $(JOBS)
	cd $(BUILD)/test && ctest --output-on-failure -j $(JOBS) --timeout 900

bench: deps
	cmake -S . -B $(BUILD)/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIV_TESTS=OFF -DKIV_BENCH=ON
	cmake --build $(BUILD)/bench -j $(JOBS)
	@echo "benchmarks built in $(BUILD)/bench/bench"

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIV_TESTS=OFF -DKIV_FUZZ=ON
	cmake --build $(BUILD)/fuzz -j $(JOBS)
	@echo "fuzzers built in $(BUILD)/fuzz/fuzz; run tools/run-fuzz NAME SECONDS"

clean:
	rm -rf $(BUILD)
