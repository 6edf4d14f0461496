# Every target installs missing Debian packages first, so a fresh clone needs nothing else.
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
LIBRARY_DIR ?= build-library
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps configure build bundle run test test-library test-asan bench format check-format check-tidy clean

deps:
	@bash scripts/install-deps

$(BUILD_DIR)/build.ninja:
	@$(MAKE) --no-print-directory deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# build/Bundle/Quillet.app and the standalone build/Bundle/Quillet Setup.app that carries it, signed.
bundle: build
	cmake --build $(BUILD_DIR) -j $(JOBS) --target bundle

run: build
	$(BUILD_DIR)/App/Quillet

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 600

# The library on its own: no Qt anywhere on its include path, warnings as errors.
test-library: deps
	cmake -S . -B $(LIBRARY_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLET_BUILD_APP=OFF -DQUILLET_WERROR=ON $(CMAKE_FLAGS)
	@if grep -q -i 'qt6\|qt5' $(LIBRARY_DIR)/compile_commands.json; then \
		echo "test-library: a Qt folder is on the library build's include path:" >&2; \
		grep -o -i -m 3 '[^ ]*qt[56][^ ]*' $(LIBRARY_DIR)/compile_commands.json >&2; exit 1; fi
	cmake --build $(LIBRARY_DIR) -j $(JOBS)
	cd $(LIBRARY_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600

# AddressSanitizer and UndefinedBehaviorSanitizer over every test; the first fault stops its test.
# Line tables (-g1) are all a sanitizer's report needs: full debug information made the folder ~19 GB
# and its links slow.
test-asan: deps
	cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLET_SANITIZE=ON -DQUILLET_BUILD_BENCH=ON \
		-DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 $(CMAKE_FLAGS)
	cmake --build $(ASAN_DIR) -j $(JOBS)
	cd $(ASAN_DIR) && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS) --timeout 900

bench: build
	bash Bench/run-benchmarks

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

# The C++ files changed by the last commit; BASE=origin/main checks everything since that commit.
check-format:
	@bash scripts/check-format $(BASE)

# clang-tidy over the same files, with the main build's compile commands (build it first).
check-tidy:
	@BUILD_DIR=$(BUILD_DIR) JOBS=$(JOBS) bash scripts/check-tidy $(BASE)

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(LIBRARY_DIR)
