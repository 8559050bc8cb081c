# The two commands of the README: `make run` and `make test`.
.PHONY: run test bench build release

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

bench: release
	scripts/run-bench
