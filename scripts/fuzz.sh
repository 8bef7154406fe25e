#!/usr/bin/env bash
# Builds the fuzz targets (clang, ASan and UBSan) and runs each for FUZZ_SECONDS seconds, the
# three at once; a corpus grows in $FUZZ_DIR/corpus/<target> across runs. Exits non-zero when a
# target found something: the input is in $FUZZ_DIR/findings/<target>/, the report in
# $FUZZ_DIR/<target>.log.
set -euo pipefail
cd "$(dirname "$0")/.."
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
FUZZ_DIR=${FUZZ_DIR:-build-fuzz}
JOBS=${JOBS:-6}
targets=(loader pipeline core)

CC=clang CXX=clang++ cmake -S . -B "$FUZZ_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSKELETON_FUZZ=ON -DSKELETON_BUILD_TESTS=OFF -DSKELETON_BUILD_BENCH=OFF >/dev/null
cmake --build "$FUZZ_DIR" -j "$JOBS" --target "${targets[@]/#/fuzz_}"
/usr/bin/python3 fuzz/make_seeds.py "$FUZZ_DIR/seeds"

pids=()
for target in "${targets[@]}"; do
  mkdir -p "$FUZZ_DIR/corpus/$target" "$FUZZ_DIR/findings/$target"
  QT_QPA_PLATFORM=offscreen "$FUZZ_DIR/fuzz/fuzz_$target" \
    -max_total_time="$FUZZ_SECONDS" -timeout=30 -rss_limit_mb=2048 -max_len=8192 \
    -print_final_stats=1 -artifact_prefix="$FUZZ_DIR/findings/$target/" \
    "$FUZZ_DIR/corpus/$target" "$FUZZ_DIR/seeds/$target" >"$FUZZ_DIR/$target.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then result=clean; else result=FINDING; status=1; fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$FUZZ_DIR/$target.log" | grep -o '[0-9]*$' || true)
  echo "fuzz_$target: ${runs:-?} executions in ${FUZZ_SECONDS} s, $result"
  if [ "$result" = FINDING ]; then grep -m 5 -E 'ERROR|fuzz_[a-z]+:|SUMMARY' "$FUZZ_DIR/$target.log" || true; fi
done
exit $status
