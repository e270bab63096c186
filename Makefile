# Entry points for people: `make` builds the optimised binary, `make test` builds and runs
# the whole test suite twice (GCC debug build, Clang build with address and undefined-
# behaviour sanitizers), `make demo` unpacks a sample archive into ./demo.

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
SOURCES := $(shell find src tests bench fuzz tools -name '*.cpp' -o -name '*.h' 2>/dev/null)

.PHONY: all release test test-debug test-sanitize demo format lint clean

all: release

release:
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

test: test-debug test-sanitize

test-debug:
	cmake --preset debug
	cmake --build --preset debug -j $(JOBS)
	ctest --preset debug -j $(JOBS)

test-sanitize:
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)

demo: release
	cmake --build --preset release --target quarnex_make_sample -j $(JOBS)
	rm -rf demo && mkdir demo
	build/release/tools/quarnex_make_sample demo/sample.bfs
	cd demo && ../build/release/src/quarnex sample.bfs

format:
	clang-format -i $(SOURCES)

lint:
	cmake --preset debug
	clang-tidy --quiet -p build/debug $(shell find src -name '*.cpp')

clean:
	rm -rf build demo
