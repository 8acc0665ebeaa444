# The two entry points: `make run` and `make test`. Everything else is CMake.
# `make windows` cross-builds build-windows/corvane.exe; `make windows-test` runs the Windows
# builds of the tests and the .exe itself under Wine.
BUILD ?= build
WINBUILD ?= build-windows
ARGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test build deps asan clean bench deb windows windows-deps windows-test

deps:
	@bash scripts/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/corvane $(ARGS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

asan: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

# $(BUILD)/corvane_<version>_<arch>.deb from the tree as built: only the program is (re)built
# here, so after `make test` the package holds the binary the tests ran.
deb: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) --target corvane -j $(JOBS)
	cd $(BUILD) && cpack -G DEB -B $(CURDIR)/$(BUILD)
	@ls -l $(BUILD)/corvane_*.deb

bench: build
	./$(BUILD)/bench/corvane_bench
	bash bench/compare.sh 10

windows-deps:
	@bash scripts/windows-deps

$(WINBUILD)/build.ninja: | windows-deps
	cmake -S . -B $(WINBUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake

windows: windows-deps $(WINBUILD)/build.ninja
	cmake --build $(WINBUILD) --target corvane -j $(JOBS)

# The .exe's help page is compared with the Linux binary's, so that one is built too.
windows-test: build windows-deps $(WINBUILD)/build.ninja
	cmake --build $(WINBUILD) -j $(JOBS)
	cd $(WINBUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) build-asan $(WINBUILD)
