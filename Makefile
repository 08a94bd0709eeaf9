# Thin wrapper over CMake.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build test run clean sanitize fuzz bench

all: build

# The first configure also installs what is missing (Debian, see .ci/install-deps).
$(BUILD)/CMakeCache.txt:
	@sh .ci/install-deps base
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Builds, then starts histo on the sample story in a scratch copy of examples/.
run: build
	rm -rf run && mkdir -p run && cp -r examples/aventure/. run/
	cd run && ../$(BUILD)/histo

# Every test under AddressSanitizer and UBSan, in its own build directory.
sanitize:
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHISTO_SANITIZE=ON
	$(MAKE) test BUILD=build-asan

# Each libFuzzer target (clang) for FUZZ_TIME seconds on a copy of its seeds,
# as FUZZ_JOBS processes sharing its corpus (make fuzz FUZZ_TIME=3600 FUZZ_JOBS=8).
FUZZ_TIME ?= 60
FUZZ_JOBS ?= 1
FUZZ_BUILD ?= build-fuzz
fuzz:
	@sh .ci/install-deps fuzz
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHISTO_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_TIME) $(FUZZ_JOBS)

# Times histo against cat on generated stories, on a release build.
BENCH_BUILD ?= build-release
bench:
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target histo
	python3 bench/bench.py --histo $(BENCH_BUILD)/histo $(BENCH_ARGS)

clean:
	rm -rf $(BUILD) build-asan build-fuzz build-release run bench/out
