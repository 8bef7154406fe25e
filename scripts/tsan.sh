#!/usr/bin/env bash
# Builds the tool and the core's tests with ThreadSanitizer, runs the core's tests and the tool
# on a batch of generated pictures with -j 4 and --threads 3. Qt's own reports are suppressed by tsan/qt.supp
# (Qt frames only); any other report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
TSAN_DIR=${TSAN_DIR:-build-tsan}
JOBS=${JOBS:-6}
core_tests=(containers_tests raster_tests figure_tests adjacency_tests triangulation_tests
  skeleton_tests render_tests transfer_tests)

cmake -S . -B "$TSAN_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKELETON_TSAN=ON \
  -DSKELETON_BUILD_BENCH=OFF >/dev/null
cmake --build "$TSAN_DIR" -j "$JOBS" --target skeleton "${core_tests[@]}"

export TSAN_OPTIONS="suppressions=$PWD/tsan/qt.supp halt_on_error=1 exitcode=66 second_deadlock_stack=1"
status=0
for t in "${core_tests[@]}"; do
  binary="$TSAN_DIR/tests/$t"
  [ -x "$binary" ] || continue
  # The long property runs are the soak's; here every other test runs.
  if ! "$binary" --gtest_brief=1 --gtest_filter='-ZZSoak*' >"$TSAN_DIR/$t.log" 2>&1; then
    echo "tsan: $t failed (see $TSAN_DIR/$t.log)"; status=1
  fi
done

batch="$TSAN_DIR/batch"
rm -rf "$batch" && mkdir -p "$batch/in" "$batch/out"
/usr/bin/python3 fuzz/make_seeds.py "$batch/seeds"
cp "$batch/seeds/loader/"*.bmp "$batch/in/"
for i in $(seq 1 4); do
  for f in "$batch/seeds/loader/"*.bmp; do cp "$f" "$batch/in/$i-$(basename "$f")"; done
done
# Pictures at once (-j 4) and the components of each picture on threads of their own, internal
# and external.
for external in "" "--external"; do
  if ! "$TSAN_DIR/src/cli/skeleton" -j 4 --threads 3 $external -q --prune 2 --no-times \
      --out-dir "$batch/out" --svg .svg --png .png --json .json "$batch/in/"*.bmp \
      >"$TSAN_DIR/batch.log" 2>&1; then
    # Pictures may be refused (exit 1); a ThreadSanitizer report exits with 66.
    if grep -q "ThreadSanitizer" "$TSAN_DIR/batch.log"; then
      echo "tsan: the tool's batch has reports (see $TSAN_DIR/batch.log)"; status=1
    fi
  fi
  [ $status -eq 0 ] || break
done
if grep -q "ThreadSanitizer" "$TSAN_DIR"/*.log; then status=1; fi
[ $status -eq 0 ] && echo "tsan: clean ($(ls "$batch/out" | wc -l) outputs of the -j 4 batch)"
exit $status
