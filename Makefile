# make run  : installs what is missing, builds and starts the application
# make test : installs what is missing, builds the application, the tests and the benchmarks as the
#             package is built (g++, Release, Debian's hardening flags) and runs every test
# make build: the same application and tests in a quicker build to work in (clang, Debug): run one
#             test program there with ./build/tests_<area> --gtest_filter=...
# make bench: builds the benchmarks in an optimised build of their own and runs them
# make package: builds the Debian package in the optimised, hardened build the tests run in (build-package) and checks it
# make sanitize: builds everything with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan) and runs every test
# make fuzz: builds a libFuzzer target for every reader of outside input (build-fuzz) and runs each FUZZ_SECONDS seconds
BUILD ?= build
BUILD_TYPE ?= Debug
JOBS ?= $(shell nproc)
export CCACHE_BASEDIR := $(abspath $(CURDIR)/..)
export CCACHE_NOHASHDIR := 1

.PHONY: deps configure app build run test bench package sanitize fuzz clean

deps:
	bash scripts/install-deps.sh

# clang compiles this code in about three quarters of g++'s CPU time (g++ works too:
# make build CXX_COMPILER=g++ BUILD=build-gcc).
CXX_COMPILER ?= clang++

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_CXX_COMPILER=$(CXX_COMPILER) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1"

# The library and the application only.
app: configure
	cmake --build $(BUILD) -j $(JOBS) --target tarvelinko

# The application, the test programs and the benchmarks.
build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: app
	./$(BUILD)/tarvelinko


# A configure that finds the cache made with another compiler clears it and drops the
# options it was given, leaving an unoptimised build: run it again when the type is gone.
release_configure = cmake -S . -B $(1) -G Ninja -DCMAKE_CXX_COMPILER=$(or $(3),$(CXX_COMPILER)) -DCMAKE_BUILD_TYPE=Release $(2) \
	&& { grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' $(1)/CMakeCache.txt \
	     || cmake -S . -B $(1) -DCMAKE_BUILD_TYPE=Release $(2); }

bench: deps
	$(call release_configure,build-bench,-DTARVELINKO_HARDENING=OFF -DTARVELINKO_TESTS=OFF)
	cmake --build build-bench -j $(JOBS) --target benches
	@rc=0; for b in build-bench/bench_*; do \
	  [ -f "$$b" ] && [ -x "$$b" ] || continue; \
	  echo "== $$b"; "$$b" || rc=1; \
	done; exit $$rc

PACKAGE_BUILD ?= build-package
# Built by Debian's own compiler with Debian's hardening flags, then checked as Debian checks
# its own packages. g++, because clang 14 with this glibc leaves every call unfortified.
PACKAGE_CXX_COMPILER ?= g++
# Debian's own optimisation level, which also keeps the build the suite runs in (this tree)
# shorter than -O3 does.
PACKAGE_FLAGS := -DTARVELINKO_HARDENING=ON '-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG'
package: deps
	$(call release_configure,$(PACKAGE_BUILD),$(PACKAGE_FLAGS) -DTARVELINKO_TESTS=OFF,$(PACKAGE_CXX_COMPILER))
	cmake --build $(PACKAGE_BUILD) -j $(JOBS) --target package
	bash scripts/lint-package.sh $$(ls $(PACKAGE_BUILD)/tarvelinko_*.deb)

# The suite runs in the package's own build tree: the code it checks is the code the package
# ships (g++ and clang may round, and order a call's arguments, differently). The tests only
# add targets there; the benchmarks are built with them, not run.
test: deps
	$(call release_configure,$(PACKAGE_BUILD),$(PACKAGE_FLAGS) -DTARVELINKO_TESTS=ON,$(PACKAGE_CXX_COMPILER))
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	@tmp=$$(mktemp -d); mkdir -p $$tmp/home $$tmp/run; chmod 700 $$tmp/run; \
	HOME=$$tmp/home XDG_RUNTIME_DIR=$$tmp/run QT_QPA_PLATFORM=offscreen \
	  ctest --test-dir $(PACKAGE_BUILD) --output-on-failure -j $(JOBS); rc=$$?; rm -rf $$tmp; exit $$rc

SANITIZE_FLAGS := -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
sanitize: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_CXX_COMPILER=$(CXX_COMPILER) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE_FLAGS)" -DCMAKE_SHARED_LINKER_FLAGS="$(SANITIZE_FLAGS)" \
	  -DCMAKE_MODULE_LINKER_FLAGS="$(SANITIZE_FLAGS)"
	cmake --build build-asan -j $(JOBS)
	@tmp=$$(mktemp -d); mkdir -p $$tmp/home $$tmp/run; chmod 700 $$tmp/run; \
	HOME=$$tmp/home XDG_RUNTIME_DIR=$$tmp/run QT_QPA_PLATFORM=offscreen \
	  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build-asan --output-on-failure -j $(JOBS); rc=$$?; rm -rf $$tmp; exit $$rc

# Each target starts from its seeds (the test fixtures and inputs made by the application's
# own writers) and the corpus it grew before; what it finds is kept in build-fuzz/crashes
# (a crash, a report of the sanitizers, or an input taking more than FUZZ_TIMEOUT seconds).
FUZZ_SECONDS ?= 60
FUZZ_TIMEOUT ?= 20
FUZZ_FLAGS := -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
FUZZ_LINK_FLAGS := -fsanitize=address,undefined
fuzz: deps
	cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS="$(FUZZ_FLAGS)" -DTARVELINKO_TESTS=OFF -DTARVELINKO_FUZZ=ON \
	  -DCMAKE_EXE_LINKER_FLAGS="$(FUZZ_LINK_FLAGS)" -DCMAKE_SHARED_LINKER_FLAGS="$(FUZZ_LINK_FLAGS)" \
	  -DCMAKE_MODULE_LINKER_FLAGS="$(FUZZ_LINK_FLAGS)"
	cmake --build build-fuzz -j $(JOBS) --target fuzzers
	@tmp=$$(mktemp -d); mkdir -p $$tmp/home $$tmp/run; chmod 700 $$tmp/run; \
	export HOME=$$tmp/home XDG_RUNTIME_DIR=$$tmp/run QT_QPA_PLATFORM=offscreen \
	  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1; \
	rm -rf build-fuzz/seeds; ./build-fuzz/fuzz-seeds build-fuzz/seeds || exit 1; \
	mkdir -p build-fuzz/crashes; rc=0; \
	for f in build-fuzz/fuzz/fuzz_*; do \
	  name=$$(basename $$f); mkdir -p build-fuzz/corpus/$$name build-fuzz/seeds/$$name; \
	  echo "== $$name"; \
	  $$f -max_total_time=$(FUZZ_SECONDS) -timeout=$(FUZZ_TIMEOUT) -rss_limit_mb=4096 -print_final_stats=1 \
	    -artifact_prefix=build-fuzz/crashes/$$name- build-fuzz/corpus/$$name build-fuzz/seeds/$$name \
	    > build-fuzz/$$name.log 2>&1 || { rc=1; echo "   trouvé : voir build-fuzz/$$name.log"; }; \
	  grep -E '^stat::(number_of_executed_units|average_exec_per_sec)|^Done ' build-fuzz/$$name.log | sed 's/^/   /'; \
	done; rm -rf $$tmp; exit $$rc

clean:
	rm -rf $(BUILD) build-bench $(PACKAGE_BUILD) build-asan build-fuzz
