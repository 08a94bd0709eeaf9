# Thin wrapper over CMake.
BUILD ?= build
SANITIZE_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
BENCH_BUILD ?= build-release
WINDOWS_BUILD ?= build-windows
COVERAGE_BUILD ?= build-coverage
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# WERROR=1 turns every warning into an error (CI builds so).
WERROR ?=

.PHONY: all build test run clean sanitize fuzz bench bench-lsp bench-pdf bench-playtest bench-proof deps deps-fuzz deps-web windows deps-windows \
        tidy deps-tidy coverage deps-coverage deps-npm vsix

all: build

# What the build and the tests need, installed on Debian when missing
# (.ci/install-deps names the packages before it runs sudo apt-get).
deps:
	@sh .ci/install-deps base pdf proof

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

# The npm packages of the tests (tests/npm: the TextMate tokenizer of VS
# Code, the Twee compiler extwee) and of the VS Code extension, as their
# package-lock.json pin them.
deps-npm:
	@sh .ci/install-deps npm

# The VS Code extension as $(BUILD)/histo-VERSION.vsix, its runtime
# dependencies inside.
vsix: deps-npm
	mkdir -p $(BUILD)
	cd editors/vscode && npx vsce package --allow-missing-repository --skip-license -o $(CURDIR)/$(BUILD)/

# clang-tidy and its parallel runner, for make tidy.
deps-tidy:
	@sh .ci/install-deps tidy

# gcovr, for make coverage.
deps-coverage:
	@sh .ci/install-deps coverage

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

# .clang-tidy's checks over every file of src/ that $(BUILD) compiles (its
# compile_commands.json, made by configuring it when missing), in parallel;
# any finding fails. Headers are looked at through src/ and through the
# include roots' links to it. Only the findings are shown, then a count.
tidy: deps-tidy $(BUILD)/compile_commands.json
	@echo "run-clang-tidy -p $(BUILD) -j $(JOBS) over src/"
	@{ run-clang-tidy -p $(BUILD) -j $(JOBS) -quiet -extra-arg=-Wno-unknown-warning-option \
	    -header-filter='^$(CURDIR)/(src|$(BUILD)/include)/' '^$(CURDIR)/src/' 2>&1; echo "status $$?"; } | \
	  sed 's/\x1b\[[0-9;]*m//g' > $(BUILD)/tidy.log; \
	grep -v -e '^clang-tidy-[0-9]* ' -e '^[0-9]* warnings\{0,1\} generated\.$$' -e '^status ' $(BUILD)/tidy.log; \
	echo "clang-tidy: $$(grep -c '^clang-tidy-[0-9]* ' $(BUILD)/tidy.log) files," \
	  "$$(grep -c ': error: .*\]$$' $(BUILD)/tidy.log) findings"; \
	[ "$$(tail -n 1 $(BUILD)/tidy.log)" = "status 0" ]

$(BUILD)/compile_commands.json:
	$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo $(BUILD_ARGS))
	@# A directory configured before it wrote one.
	[ -f $@ ] || cmake -S . -B $(BUILD)

# Line coverage of src/ per folder (tests, testing/ and fuzz targets left
# out) after the whole suite, in a build of its own with gcov's counters,
# read by gcovr. It prints the table; it sets no bar.
coverage: deps-coverage
	$(call configure,$(COVERAGE_BUILD),-DCMAKE_BUILD_TYPE=Debug -DHISTO_COVERAGE=ON)
	cmake --build $(COVERAGE_BUILD) -j $(JOBS)
	@# Empty count files that any user may write (gcov starts an empty one
	@# afresh): the tests that run the programs as nobody count too.
	find $(COVERAGE_BUILD) -name '*.gcda' -delete
	find $(COVERAGE_BUILD) -name '*.gcno' -exec sh -c \
	  'for f; do g="$${f%.gcno}.gcda"; : > "$$g" && chmod a+w "$$g" || exit 1; done' sh {} +
	cd $(COVERAGE_BUILD) && ctest --output-on-failure -j $(JOBS)
	gcovr --root . --object-directory $(COVERAGE_BUILD) -j $(JOBS) --json $(COVERAGE_BUILD)/coverage.json \
	  $(COVERAGE_BUILD)
	python3 .ci/coverage_by_folder.py $(COVERAGE_BUILD)/coverage.json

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
	cp $(WINDOWS_BUILD)/stage/bin/*.exe $(WINDOWS_BUILD)/stage/bin/*.dll README.md $(WINDOWS_ZIP_DIR)/
	for page in $(WINDOWS_BUILD)/stage/share/man/man1/*.1; do \
	  groff -k -man -Tutf8 -rHY=0 -P-c -P-b -P-u "$$page" | sed 's/$$/\r/' \
	    > $(WINDOWS_ZIP_DIR)/$$(basename "$$page" .1).txt || exit 1; \
	done
	cd $(WINDOWS_BUILD) && zip -q -r histo-windows.zip histo-windows
	zip -sf $(WINDOWS_BUILD)/histo-windows.zip

# Times the proofreading of a batch build (--relecture) on 5000 cards, on a
# release build.
bench-proof:
	$(call configure,$(BENCH_BUILD),-DCMAKE_BUILD_TYPE=Release)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target histo
	python3 bench/proof_bench.py --histo $(BENCH_BUILD)/histo $(BENCH_ARGS)

# Times histo-lsp on the largest story against histo --lot, on a release build.
bench-lsp:
	$(call configure,$(BENCH_BUILD),-DCMAKE_BUILD_TYPE=Release)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target histo histo-lsp
	python3 bench/lsp_bench.py --histo $(BENCH_BUILD)/histo --lsp $(BENCH_BUILD)/histo-lsp $(BENCH_ARGS)

bench-pdf:
	$(call configure,$(BENCH_BUILD),-DCMAKE_BUILD_TYPE=Release)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target book_pdf_probe
	python3 bench/book_pdf_bench.py --probe $(BENCH_BUILD)/book_pdf_probe $(BENCH_ARGS)

# Times histo-lire tester, its random walks and histo --lot --tester on 5000
# cards, on a release build.
bench-playtest:
	$(call configure,$(BENCH_BUILD),-DCMAKE_BUILD_TYPE=Release)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target histo histo-lire
	python3 bench/playtest_bench.py --histo $(BENCH_BUILD)/histo --lire $(BENCH_BUILD)/histo-lire $(BENCH_ARGS)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD) $(BENCH_BUILD) $(WINDOWS_BUILD) $(COVERAGE_BUILD) run bench/out
