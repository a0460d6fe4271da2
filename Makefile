# make run  : installs what is missing, builds and starts the application
# make test : installs what is missing, builds and runs every test
BUILD ?= build
BUILD_TYPE ?= Debug
JOBS ?= $(shell nproc)
export CCACHE_BASEDIR := $(abspath $(CURDIR)/..)
export CCACHE_NOHASHDIR := 1

.PHONY: deps configure build run test bench clean

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1"

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/tarvelinko

test: build
	@tmp=$$(mktemp -d); mkdir -p $$tmp/home $$tmp/run; chmod 700 $$tmp/run; \
	HOME=$$tmp/home XDG_RUNTIME_DIR=$$tmp/run QT_QPA_PLATFORM=offscreen \
	  ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS); rc=$$?; rm -rf $$tmp; exit $$rc

# Benchmarks: an optimised build of their own, run by hand.
bench: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVELINKO_TESTS=ON
	cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench_*; do [ -x "$$b" ] && echo "== $$b" && "$$b"; done

clean:
	rm -rf $(BUILD) build-bench
