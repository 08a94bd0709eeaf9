# Thin wrapper over CMake.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build test run clean sanitize

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Builds, then starts histo on the sample story in a scratch copy of examples/.
run: build
	rm -rf run && mkdir -p run && cp -r examples/aventure/. run/
	cd run && ../$(BUILD)/histo

sanitize:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS=-DHISTO_SANITIZE=ON

clean:
	rm -rf $(BUILD) build-asan run
