# `make run ARGS="..."` builds a release quarryctl and runs it; `make test` builds the
# sanitizer build and runs every test. `make run` leaves standard output to the program alone,
# so that `make run ARGS="monitor list --json" | jq .` works: the build talks on standard error.
JOBS ?= $(shell nproc)
# Many tests spend their time waiting on helper processes and deadlines, so twice as many run
# at once as there are jobs.
TEST_JOBS ?= $(shell expr $(JOBS) \* 2)
ARGS ?=
CMAKE ?= cmake
DEPS ?= scripts/install-deps
QUARRYCTL ?= ./build/release/cli/quarryctl

.PHONY: deps test-deps run test bench package systemd-road clean

# What the build needs; the tests' tools come with `make test` only.
deps:
	@$(DEPS) 1>&2

test-deps:
	@$(DEPS) --test 1>&2

run: deps
	@$(CMAKE) --preset release 1>&2
	@$(CMAKE) --build --preset release --target quarryctl -j $(JOBS) 1>&2
	@$(QUARRYCTL) $(ARGS)

test: test-deps
	cmake --preset debug >/dev/null
	cmake --build --preset debug -j $(JOBS)
	ctest --preset debug -j $(TEST_JOBS)

bench: test-deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)
	for b in build/release/bench/*_bench; do $$b; done

# The Debian package of the release build: build/release/quarry_<version>_<arch>.deb.
package: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS) --target Quarry quarryctl QuarryZones
	cd build/release && cpack -G DEB

# The package installed on a booted Debian 12 desktop and used as a user would (as root: it
# makes a root with debootstrap and boots it with systemd-nspawn); about five minutes the first
# time, then two.
systemd-road: package test-deps
	cmake --preset debug >/dev/null
	cmake --build --preset debug -j $(JOBS) --target fake-grok fake-services fake-smtp-server
	tests/package/systemd-road.sh

clean:
	rm -rf build
