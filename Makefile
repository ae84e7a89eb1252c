# A thin front of the CMake presets. Every target installs the packages that it lacks.

JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
SOAK_PLANS ?= 10000000
SOAK_COMMANDS ?= 1000000
EXAMPLE ?= blended_moves
FIGURES ?= .

configure = cmake --preset $(1) --log-level=WARNING
compile = cmake --build build/$(1) --parallel $(JOBS)
check = ctest --preset $(1) --parallel $(JOBS)

.DEFAULT_GOAL := help
.PHONY: help build demo drawings test sanitize windows matlab lint format bench soak fuzz clean

help:  ## list the targets
	@awk -F ':.*## ' '/^[a-z]+:.*## / { printf "  make %-9s %s\n", $$1, $$2 }' Makefile
	@echo "  JOBS=n         the builds' and tests' parallel jobs (default: all $(shell nproc) cores), as in make test JOBS=4"

build:  ## build qorsim and all modules into build/release
	@scripts/install-packages build
	$(call configure,release)
	$(call compile,release) --target qorsim modules

demo: build  ## run an example and plot it (EXAMPLE=name picks another one of examples/; web_page says how to drive it)
	@scripts/install-packages plot
	@scripts/plot-example $(EXAMPLE)

drawings:  ## draw the pictures of docs/ that come from the blocks themselves: machines, corners, leads, homing
	@scripts/install-packages build plot
	$(call configure,release)
	$(call compile,release) --target qorsim modules qormachines
	@scripts/draw-docs

test:  ## build and run all tests
	@scripts/install-packages build test
	$(call configure,release)
	$(call compile,release)
	$(call check,release)

sanitize:  ## the same tests under AddressSanitizer and UndefinedBehaviorSanitizer
	@scripts/install-packages build test
	$(call configure,sanitize)
	$(call compile,sanitize)
	$(call check,sanitize)

windows:  ## cross-build for Windows and run the same tests under Wine
	@scripts/install-packages build test windows
	$(call configure,windows)
	$(call compile,windows)
	scripts/with-wine $(call check,windows)

matlab:  ## build all modules as MEX files, for Linux and for Windows, against a stand-in MATLAB that has only the documented interface
	@scripts/install-packages build windows
	JOBS=$(JOBS) tests/matlab/run
	JOBS=$(JOBS) tests/matlab/run --windows

lint:  ## check the sources with clang-format and clang-tidy
	@scripts/install-packages build test lint
	$(call configure,release)
	scripts/lint $(JOBS)

format:  ## let clang-format lay out the sources
	@scripts/install-packages lint
	git ls-files -co --exclude-standard '*.cpp' '*.hpp' '*.h' '*.c' | xargs clang-format -i

bench:  ## measure the speed figures and print them beside their targets (FIGURES=regex picks some)
	@scripts/install-packages build bench
	$(call configure,release)
	$(call compile,release) --target qorbench
	build/release/qorbench --benchmark_filter='$(FIGURES)'

soak:  ## judge SOAK_PLANS random plans, and SOAK_COMMANDS commands in random sequences
	@scripts/install-packages build bench
	$(call configure,release)
	$(call compile,release) --target qorsoak qorsequences
	build/release/qorsoak $(SOAK_PLANS)
	build/release/qorsequences $(SOAK_COMMANDS)

fuzz:  ## run every target under fuzz/ for FUZZ_SECONDS each
	@scripts/install-packages build fuzz
	$(call configure,fuzz)
	$(call compile,fuzz) --target fuzzers
	scripts/run-fuzzers $(FUZZ_SECONDS) $(JOBS)

clean:  ## remove everything that was built
	rm -rf build
