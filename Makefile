# Two commands do everything on a fresh Debian 12 machine: `make run` and `make test`.
BUILD_DIR ?= build
SANITIZE_DIR ?= build-sanitize
JOBS ?= $(shell nproc)
SAMPLE ?= examples/sample.bmp
FUZZ_SECONDS ?= 60

.PHONY: all deps build run test test-release test-sanitize gui bench debug clean fuzz tsan

all: build

deps:
	bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	mkdir -p $(BUILD_DIR)/out
	$(BUILD_DIR)/src/cli/skeleton --prune 2 --stats \
	  --svg $(BUILD_DIR)/out/sample.svg --png $(BUILD_DIR)/out/sample.png \
	  --json $(BUILD_DIR)/out/sample.json $(SAMPLE)

test: test-release test-sanitize

test-release: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=Debug -DSKELETON_SANITIZE=ON -DSKELETON_BUILD_BENCH=OFF
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	cd $(SANITIZE_DIR) && ctest --output-on-failure -j $(JOBS)

debug: test-sanitize

gui: build
	$(BUILD_DIR)/src/ui/skeleton-gui

bench: build
	$(BUILD_DIR)/bench/skeleton_bench

# Each libFuzzer target of fuzz/ for FUZZ_SECONDS seconds (three at once).
fuzz: deps
	FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) bash scripts/fuzz.sh

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) build-fuzz build-tsan
