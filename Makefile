# Two commands do everything on a fresh Debian 12 machine: `make run` and `make test`.
BUILD_DIR ?= build
SANITIZE_DIR ?= build-sanitize
JOBS ?= $(shell nproc)
SAMPLE ?= examples/sample.bmp
FUZZ_SECONDS ?= 60
# `make soak`: minutes to run, worker processes, first seed, where failing pictures go.
SOAK_MINUTES ?= 10
SOAK_JOBS ?= 4
SOAK_SEED ?= 20240611
SOAK_OUT ?= soak-failures

.PHONY: all deps build run test test-release test-sanitize gui bench compare checksums soak debug clean fuzz tsan docs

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

# Every picture of docs/ made again by the tool of this build: the gallery, the guide's phase
# pictures, continuous against raster thinning, the window screenshot of the window test when
# there is one, and docs/performance.md with its plot from make compare's committed
# bench/compare-results.md and bench/compare-per-vertex.csv (run `make compare` to measure again).
docs: build
	PYTHONPATH=$(BUILD_DIR)/python QT_QPA_PLATFORM=offscreen MPLBACKEND=Agg \
	  /usr/bin/python3 docs/make_docs.py --tool $(BUILD_DIR)/src/cli/skeleton \
	  --screenshots $(BUILD_DIR)/screenshots

# Each libFuzzer target of fuzz/ for FUZZ_SECONDS seconds (three at once).
fuzz: deps
	FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) bash scripts/fuzz.sh

# Our phases next to scikit-image and Boost.Polygon on generated pictures, medians of 5
# interleaved rounds; the table goes to bench/compare-results.md, the time per vertex against the
# vertex count to bench/compare-per-vertex.csv. Debian's python3-skimage: /usr/bin/python3.
compare: build
	/usr/bin/python3 scripts/compare.py --build $(BUILD_DIR) \
	  --table bench/compare-results.md --csv bench/compare-per-vertex.csv

# Records the skeleton checksums of the generated test pictures again, after a change that is
# meant to alter skeletons; the checksum test compares every later build against them.
checksums: build
	SKELETON_RECORD_CHECKSUMS=1 $(BUILD_DIR)/tests/skeleton_tests \
	  --gtest_filter='SkeletonChecksums.*'

# Generated pictures of every kind and size, internal and external, for SOAK_MINUTES; prints
# pictures, nodes checked and failures, and saves each failing picture in SOAK_OUT.
soak: build
	$(BUILD_DIR)/tests/skeleton_soak --minutes $(SOAK_MINUTES) --jobs $(SOAK_JOBS) \
	  --seed $(SOAK_SEED) --out $(SOAK_OUT)

# The tool and the core's tests under ThreadSanitizer, with a -j 4 batch of pictures.
tsan: deps
	JOBS=$(JOBS) bash scripts/tsan.sh

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) build-fuzz build-tsan
