# Thin wrapper over CMake.
BUILD ?= build
SANITIZE_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
BENCH_BUILD ?= build-release
WINDOWS_BUILD ?= build-windows
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# WERROR=1 turns every warning into an error (CI builds so).
WERROR ?=

.PHONY: all build test run clean sanitize fuzz bench bench-lsp deps deps-fuzz deps-web windows deps-windows

all: build

# What the build and the tests need, installed on Debian when missing
# (.ci/install-deps names the packages before it runs sudo apt-get).
deps:
	@sh .ci/install-deps base

# Headless Chromium, chromedriver and Selenium, for the browser test (it is
# skipped without them).
deps-web:
	@sh .ci/install-deps web

# clang and libFuzzer's runtime, for make fuzz.
deps-fuzz:
	@sh .ci/install-deps fuzz

# MinGW-w64, Wine, zip and groff, for make windows.
deps-windows:
	@sh .ci/install-deps windows

# $(call configure,DIR,ARGS) configures DIR when it has no cache yet or was
# configured with other arguments, so WERROR=1 (or CXXFLAGS) takes effect in a
# directory configured without it. The first configure of a directory runs
# make deps. Every configure sets CMAKE_CXX_FLAGS: WERROR unset removes -Werror.
CXX_FLAGS = $(strip $(CXXFLAGS) $(if $(filter 1,$(WERROR)),-Werror))
define configure
@args='-S . -B $(1) $(2) -DCMAKE_CXX_FLAGS="$(CXX_FLAGS)"'; \
if [ ! -f $(1)/CMakeCache.txt ]; then MAKEFLAGS= $(MAKE) --no-print-directory deps || exit 1; fi; \
if [ ! -f $(1)/CMakeCache.txt ] || [ "$$(cat $(1)/make-configure 2>/dev/null)" != "$$args" ]; then \
  echo "cmake $$args" && eval cmake "$$args" && echo "$$args" > $(1)/make-configure; \
fi
endef

# Extra configure arguments of $(BUILD) (make sanitize passes its own).
BUILD_ARGS ?=

build:
	$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo $(BUILD_ARGS))
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Builds histo alone, then starts it on the sample story in a scratch copy of examples/.
run:
	$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo $(BUILD_ARGS))
	cmake --build $(BUILD) -j $(JOBS) --target histo
	rm -rf run && mkdir -p run && cp -r examples/aventure/. run/
	cd run && ../$(BUILD)/histo

# Every test under AddressSanitizer and UBSan, in its own build directory.
sanitize:
	$(MAKE) test BUILD=$(SANITIZE_BUILD) BUILD_ARGS=-DHISTO_SANITIZE=ON

# Each libFuzzer target (clang) for FUZZ_TIME seconds on a copy of its seeds,
# as FUZZ_JOBS processes sharing its corpus (make fuzz FUZZ_TIME=3600 FUZZ_JOBS=8).
FUZZ_TIME ?= 60
FUZZ_JOBS ?= 1
fuzz: deps-fuzz
	$(call configure,$(FUZZ_BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo -DHISTO_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_TIME) $(FUZZ_JOBS)

# Times histo against cat on generated stories, on a release build.
bench:
	$(call configure,$(BENCH_BUILD),-DCMAKE_BUILD_TYPE=Release)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target histo
	python3 bench/bench.py --histo $(BENCH_BUILD)/histo $(BENCH_ARGS)

# Every program for 64-bit Windows (MinGW-w64, its runtime linked in), the
# tests run under Wine, then $(WINDOWS_BUILD)/histo-windows.zip: the
# programs installed, README.md and each manual page as UTF-8 text.
WINDOWS_ZIP_DIR = $(WINDOWS_BUILD)/histo-windows
windows: deps-windows
	$(call configure,$(WINDOWS_BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	cd $(WINDOWS_BUILD) && ctest --output-on-failure -j $(JOBS)
	rm -rf $(WINDOWS_BUILD)/stage $(WINDOWS_ZIP_DIR) $(WINDOWS_BUILD)/histo-windows.zip
	cmake --install $(WINDOWS_BUILD) --prefix $(WINDOWS_BUILD)/stage --strip
	mkdir -p $(WINDOWS_ZIP_DIR)
	cp $(WINDOWS_BUILD)/stage/bin/*.exe README.md $(WINDOWS_ZIP_DIR)/
	for page in $(WINDOWS_BUILD)/stage/share/man/man1/*.1; do \
	  groff -k -man -Tutf8 -rHY=0 -P-c -P-b -P-u "$$page" | sed 's/$$/\r/' \
	    > $(WINDOWS_ZIP_DIR)/$$(basename "$$page" .1).txt || exit 1; \
	done
	cd $(WINDOWS_BUILD) && zip -q -r histo-windows.zip histo-windows
	zip -sf $(WINDOWS_BUILD)/histo-windows.zip

# Times histo-lsp on the largest story against histo --lot, on a release build.
bench-lsp:
	$(call configure,$(BENCH_BUILD),-DCMAKE_BUILD_TYPE=Release)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target histo histo-lsp
	python3 bench/lsp_bench.py --histo $(BENCH_BUILD)/histo --lsp $(BENCH_BUILD)/histo-lsp $(BENCH_ARGS)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD) $(BENCH_BUILD) $(WINDOWS_BUILD) run bench/out
