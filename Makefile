# The two commands of the README: `make run` and `make test`.
.PHONY: run test bench build release fuzz

build:
	scripts/bootstrap
	cmake --preset default
	cmake --build --preset default

release:
	scripts/bootstrap
	cmake --preset release
	cmake --build --preset release

run: build
	build/default/src/app/telvar

test: build
	ctest --preset default
	scripts/fuzz 60

# Longer runs by hand: make fuzz FUZZ_SECONDS=600
FUZZ_SECONDS ?= 600
fuzz:
	scripts/bootstrap
	scripts/fuzz $(FUZZ_SECONDS)

bench: release
	scripts/run-bench
