# `make run ARGS="..."` builds a release quarryctl and runs it; `make test` builds the
# sanitizer build and runs every test.
JOBS ?= $(shell nproc)
ARGS ?=

.PHONY: deps run test bench clean

deps:
	scripts/install-deps

run: deps
	cmake --preset release >/dev/null
	cmake --build --preset release --target quarryctl -j $(JOBS)
	./build/release/cli/quarryctl $(ARGS)

test: deps
	cmake --preset debug >/dev/null
	cmake --build --preset debug -j $(JOBS)
	ctest --preset debug -j $(JOBS)

bench: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)
	for b in build/release/bench/*_bench; do $$b; done

clean:
	rm -rf build
