# Entry points for people: `make` builds the optimised binary, `make test` builds and runs
# the whole test suite three times (GCC debug build, Clang build with address and undefined-
# behaviour sanitizers, Clang build with the thread sanitizer), `make demo` unpacks a
# sample archive into ./demo.

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The project's own sources (the benchmark's corpus under bench/work is not).
SOURCES := $(shell find src tests bench fuzz tools examples -path bench/work -prune -o \( -name '*.cpp' -o -name '*.h' \) -print 2>/dev/null)

.PHONY: build-tools package dist wheel nuget release-check release-tools bench bench-bindings bench-smoke bench-tools bench-release bench-windows windows windows-tools windows-isal windows-zlib windows-test windows-test-x64 windows-test-x86 install all release test test-debug test-sanitize test-tsan demo fuzz fuzz-build format lint clean

all: release

# What the native builds need, from Debian's packages. As root on Debian, missing ones are
# installed; anywhere else the one command that installs them is printed, and make stops.
BUILD_PACKAGES := cmake make g++ clang libclang-rt-14-dev zlib1g-dev libssl-dev libgtest-dev libisal-dev pkg-config mono-mcs mono-runtime python3-venv
build-tools:
	@missing=""; for p in $(BUILD_PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -z "$$missing" ]; then exit 0; fi; \
	if [ "$$(id -u)" = 0 ] && command -v apt-get >/dev/null; then \
	  apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; \
	else \
	  echo "missing packages; install them with:"; echo "  sudo apt-get install$$missing"; exit 1; \
	fi

release: build-tools
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

test: test-debug test-sanitize test-tsan

test-debug: build-tools
	cmake --preset debug
	cmake --build --preset debug -j $(JOBS)
	ctest --preset debug -j $(JOBS)

test-sanitize: build-tools
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)

# The thread sanitizer: the worker pool and every other test, on the ISA-L build.
test-tsan: build-tools
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

demo: release
	cmake --build --preset release --target quarnex_make_sample -j $(JOBS)
	rm -rf demo && mkdir demo
	build/release/tools/quarnex_make_sample demo/sample.bfs
	cd demo && ../build/release/src/quarnex sample.bfs

# Fuzzing: `make fuzz` runs for FUZZ_SECONDS (default 10 minutes) with FUZZ_JOBS processes,
# on the build's decoder (FUZZ_INFLATER=auto, or zlib). New inputs collect in
# fuzz/corpus/found, crashes in fuzz/artifacts; any crash fails the run.
FUZZ_SECONDS ?= 600
FUZZ_JOBS ?= 1
FUZZ_INFLATER ?= auto
FUZZ_BUILD := build/fuzz$(if $(filter zlib,$(FUZZ_INFLATER)),-zlib)
FUZZER := $(FUZZ_BUILD)/fuzz/quarnex_fuzz_extract

fuzz-build:
	cmake --preset fuzz -B $(FUZZ_BUILD) -DQUARNEX_INFLATER=$(FUZZ_INFLATER)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: fuzz-build
	$(FUZZ_BUILD)/fuzz/quarnex_make_corpus $(CURDIR)/fuzz/corpus/seeds
	mkdir -p fuzz/corpus/found fuzz/corpus/found-library fuzz/corpus/found-parse fuzz/artifacts
	$(FUZZER) -max_total_time=$(FUZZ_SECONDS) \
	  $(if $(filter-out 1,$(FUZZ_JOBS)),-jobs=$(FUZZ_JOBS) -workers=$(FUZZ_JOBS)) \
	  -dict=$(CURDIR)/fuzz/bfs1.dict -artifact_prefix=$(CURDIR)/fuzz/artifacts/ \
	  -print_final_stats=1 -timeout=60 -rss_limit_mb=2048 \
	  $(CURDIR)/fuzz/corpus/found $(CURDIR)/fuzz/corpus/seeds $(CURDIR)/fuzz/regressions
	# The same through the library's public call, on two workers.
	$(FUZZ_BUILD)/fuzz/quarnex_fuzz_extract_library -max_total_time=$(FUZZ_SECONDS) \
	  -dict=$(CURDIR)/fuzz/bfs1.dict -artifact_prefix=$(CURDIR)/fuzz/artifacts/library- \
	  -print_final_stats=1 -timeout=60 -rss_limit_mb=2048 \
	  $(CURDIR)/fuzz/corpus/found-library $(CURDIR)/fuzz/corpus/seeds $(CURDIR)/fuzz/regressions
	# The tables alone, in memory: many more inputs per second.
	$(FUZZ_BUILD)/fuzz/quarnex_fuzz_parse -max_total_time=$(FUZZ_SECONDS) \
	  -dict=$(CURDIR)/fuzz/bfs1.dict -artifact_prefix=$(CURDIR)/fuzz/artifacts/parse- \
	  -print_final_stats=1 -timeout=60 -rss_limit_mb=2048 \
	  $(CURDIR)/fuzz/corpus/found-parse $(CURDIR)/fuzz/corpus/seeds $(CURDIR)/fuzz/regressions
	@if ls fuzz/artifacts/crash-* fuzz/artifacts/leak-* fuzz/artifacts/timeout-* fuzz/artifacts/oom-* \
	  fuzz/artifacts/parse-* fuzz/artifacts/library-* >/dev/null 2>&1; then \
	  echo "fuzzing found failures in fuzz/artifacts"; exit 1; fi

# Installs the program and its manual page, and the library (shared and static, headers,
# pkg-config file, CMake package) below PREFIX (default /usr/local; libraries in lib).
PREFIX ?= /usr/local
install: release
	cmake --install build/release --prefix $(PREFIX)

# Releases, written to dist/: the Debian packages (CPack, from the optimised build of the
# preset `package`, whose prefix is /usr: libraries in /usr/lib/<multiarch>), checked by
# lintian (no error, no warning); a zip per Windows build with the .exe, a README.txt and the
# licences (CR LF line ends), and a development zip per Windows build with quarnex.dll, its
# import library, the headers and the examples.
# VERSION is the project's and SOVERSION the shared library's ABI version, read from
# CMakeLists.txt.
VERSION := $(shell grep -o 'quarnex VERSION [0-9.]*' CMakeLists.txt | cut -d' ' -f3)
SOVERSION := $(shell sed -n 's/^set(QUARNEX_SOVERSION \([0-9]*\))/\1/p' CMakeLists.txt)
RELEASE_PACKAGES := dpkg-dev file lintian man-db unzip pkg-config python3-venv
release-tools:
	@missing=""; for p in $(RELEASE_PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; fi

DEBS = dist/quarnex_$(VERSION)_*.deb dist/libquarnex$(SOVERSION)_$(VERSION)_*.deb dist/quarnex-dev_$(VERSION)_*.deb \
  dist/python3-quarnex_$(VERSION)_all.deb
# The package build takes Debian's hardening flags (dpkg-buildflags with every hardening
# feature: stack protector, fortified functions, relro and immediate binding), fortified at
# level 3, which also checks copies whose sizes the compiler can follow at run time. lintian
# then has no tag of hardening or of the symbols file to give, not even at the level info
# (but the one its list of functions makes it give wrongly: doc/debian/lintian-overrides.in).
# Without -g: the packages ship no debugging symbols (CPack strips the shared library and the
# program, not libquarnex.a).
HARDENING = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
FORTIFY = -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3
LINTIAN_INFO_REFUSED = hardening-no-relro|hardening-no-bindnow|hardening-no-fortify-functions|hardening-no-stackprotector|no-symbols-control-file|symbols-file
package: release-tools build-tools
	cmake --preset package \
	  -DCMAKE_C_FLAGS="$$($(HARDENING) CFLAGS | sed 's/^-g //') $$($(HARDENING) CPPFLAGS) $(FORTIFY)" \
	  -DCMAKE_CXX_FLAGS="$$($(HARDENING) CXXFLAGS | sed 's/^-g //') $$($(HARDENING) CPPFLAGS) $(FORTIFY)" \
	  -DCMAKE_SHARED_LINKER_FLAGS="$$($(HARDENING) LDFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(HARDENING) LDFLAGS)"
	cmake --build --preset package -j $(JOBS)
	cd build/package && cpack
	lintian --fail-on error,warning $(DEBS)
	@if lintian -I $(DEBS) 2>/dev/null | grep -E '$(LINTIAN_INFO_REFUSED)'; then \
	  echo "lintian: hardening or symbols tags (above)"; exit 1; fi

dist: windows
	tools/windows-zip build/windows-x64/src/quarnex.exe x86_64 dist/quarnex-$(VERSION)-windows-x64.zip
	tools/windows-zip build/windows-x86/src/quarnex.exe i686 dist/quarnex-$(VERSION)-windows-x86.zip
	tools/windows-dev-zip build/windows-x64/src x86_64 dist/quarnex-$(VERSION)-windows-x64-dev.zip
	tools/windows-dev-zip build/windows-x86/src i686 dist/quarnex-$(VERSION)-windows-x86-dev.zip

# The Python package as wheels, into dist/ (tools/make-wheel: no network, no build backend):
# quarnex-VERSION-py3-none-linux_<machine>.whl with this build's libquarnex.so.0 inside, and,
# where the Windows builds are there (`make windows`), -win_amd64.whl and -win32.whl with
# their quarnex.dll.
WHEEL_PLATFORM := linux_$(shell uname -m)
wheel: release
	mkdir -p build/wheel
	strip --strip-unneeded -o build/wheel/libquarnex.so.0 build/release/src/libquarnex.so.0
	python3 tools/make-wheel $(WHEEL_PLATFORM) build/wheel/libquarnex.so.0 dist
	@for windows in x64:win_amd64:x86_64 x86:win32:i686; do \
	  bits=$${windows%%:*}; rest=$${windows#*:}; tag=$${rest%%:*}; arch=$${rest#*:}; \
	  dll=build/windows-$$bits/src/quarnex.dll; \
	  if [ -f $$dll ]; then \
	    $$arch-w64-mingw32-strip --strip-unneeded -o build/wheel/quarnex-$$bits.dll $$dll && \
	    python3 tools/make-wheel $$tag build/wheel/quarnex-$$bits.dll dist || exit 1; \
	  else echo "(no $$dll: no $$tag wheel; make windows builds it)"; fi; \
	done

# The NuGet package Quarnex, into dist/ (tools/make-nupkg: no nuget.exe, no .NET SDK, no
# network): the binding built by Mono's compiler (lib/net45: Mono's mcs builds against the
# .NET Framework 4.5 profile, which .NET Core and .NET 5 and later load too; it cannot build
# a netstandard2.0 assembly), and the native libraries of Linux x86-64 and both Windows
# builds under runtimes/RID/native.
MCS_FLAGS := -nologo -langversion:7 -warnaserror+
nuget: release windows
	mkdir -p build/nuget
	mcs $(MCS_FLAGS) -target:library -out:build/nuget/Quarnex.dll bindings/csharp/Quarnex.cs
	strip --strip-unneeded -o build/nuget/libquarnex.so build/release/src/libquarnex.so.0
	x86_64-w64-mingw32-strip --strip-unneeded -o build/nuget/quarnex-x64.dll build/windows-x64/src/quarnex.dll
	i686-w64-mingw32-strip --strip-unneeded -o build/nuget/quarnex-x86.dll build/windows-x86/src/quarnex.dll
	python3 tools/make-nupkg $(VERSION) build/nuget/Quarnex.dll dist \
	  linux-x64=build/nuget/libquarnex.so win-x64=build/nuget/quarnex-x64.dll \
	  win-x86=build/nuget/quarnex-x86.dll

# Installs the package on this machine and unpacks the demo archive with the installed
# program and with the zipped 64-bit and 32-bit .exe under Wine (CI runs this).
release-check: package dist wheel nuget
	tools/release-check $(VERSION) $(SOVERSION)

# Windows: both .exe builds (self-contained) and quarnex.dll with libquarnex.dll.a by
# cross-compiling, and the test suite against each of them under Wine. The 64-bit build
# inflates with ISA-L, compiled with nasm and MinGW-w64 from Debian's source package of
# ISAL_VERSION (fetched through apt into build/isa-l by tools/isal-source, which adds a
# deb-src entry where there is none); the 32-bit one with zlib. `make windows-zlib` builds
# the 64-bit program with zlib instead, into build/windows-x64-zlib, for comparisons.
# Wine's 32-bit half (wine32, of the i386 architecture, which dpkg is told of first) runs the
# 32-bit program in the same 64-bit prefix as the 64-bit one.
WINDOWS_PACKAGES := g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix libz-mingw-w64-dev wine wine64 wine32:i386 nasm dpkg-dev xvfb xauth xdotool llvm-14
ISAL_VERSION := 2.30.0-5
windows-tools:
	@missing=""; for p in $(WINDOWS_PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -z "$$missing" ]; then exit 0; fi; \
	case "$$missing" in *:i386*) dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386 ;; esac; \
	apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y $$missing

windows-isal: windows-tools
	@tools/isal-source $(ISAL_VERSION) build/isa-l

windows: windows-tools windows-isal
	cmake --preset windows-x64
	cmake --build --preset windows-x64 -j $(JOBS)
	cmake --preset windows-x86
	cmake --build --preset windows-x86 -j $(JOBS)

windows-zlib: windows-tools
	cmake --preset windows-x64 -B build/windows-x64-zlib -DQUARNEX_INFLATER=zlib
	cmake --build build/windows-x64-zlib --target quarnex quarnex_shared -j $(JOBS)

# The suite against each Windows build under Wine, in the suites' own Wine prefix
# (build/wine-prefix, which the first test makes; never ~/.wine): build/windows-test for the
# 64-bit build (ISA-L), build/windows-test-x86 for the 32-bit one (zlib).
windows-test: windows-test-x64 windows-test-x86

windows-test-x64: windows
	cmake --preset windows-test
	cmake --build --preset windows-test -j $(JOBS)
	ctest --preset windows-test -j $(JOBS)

windows-test-x86: windows
	cmake --preset windows-test-x86
	cmake --build --preset windows-test-x86 -j $(JOBS)
	ctest --preset windows-test-x86 -j $(JOBS)

# Benchmark (not part of `make test`): installs the tools it compares against, then runs.
BENCH_PACKAGES := libarchive-tools unzip zip 7zip time gnuplot-nox util-linux
bench-tools:
	@missing=""; for p in $(BENCH_PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y $$missing; fi

bench-release: release
	cmake --preset release-zlib
	cmake --build --preset release-zlib -j $(JOBS)

# The Windows x64 .exe builds the benchmark runs under Wine: the one `make windows` ships
# (ISA-L) and one with the zlib decoder. Without them (or Wine) the benchmark leaves out its
# Wine rows, so a failure here does not stop it.
bench-windows: windows windows-zlib

bench: bench-tools bench-release
	$(MAKE) bench-windows || echo "(the Windows builds failed: the benchmark has no Wine rows)"
	bench/run.sh
	bench/bindings/run.sh

# The bindings alone: listing and reading whole through C++, Python and C# on one core.
bench-bindings: bench-tools release
	bench/bindings/run.sh

bench-smoke: bench-tools bench-release
	$(MAKE) bench-windows || echo "(the Windows builds failed: the benchmark has no Wine rows)"
	BENCH_SCALE=smoke bench/run.sh

format:
	clang-format -i $(SOURCES)

# clang-format's check over every source, then clang-tidy (.clang-tidy) over the library and
# the program, a file per job.
lint:
	clang-format --dry-run -Werror $(SOURCES)
	cmake --preset debug
	find src -name '*.cpp' ! -name '*_windows.cpp' | sort | \
	  xargs -P $(JOBS) -n 4 clang-tidy --quiet -p build/debug

clean:
	rm -rf build demo
