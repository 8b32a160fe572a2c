# `make run ARGS="..."` builds a release quarryctl and runs it; `make test` builds the
# sanitizer build and runs every test.
JOBS ?= $(shell nproc)
# Many tests spend their time waiting on helper processes and deadlines, so twice as many run
# at once as there are jobs.
TEST_JOBS ?= $(shell expr $(JOBS) \* 2)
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
	ctest --preset debug -j $(TEST_JOBS)

bench: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)
	for b in build/release/bench/*_bench; do $$b; done

clean:
	rm -rf build
