#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the normal build, a
# short fuzzing run, the same tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer, then the threaded tests built with
# ThreadSanitizer. Each stage says how long it took.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$here/.."
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
# Every build of the test command treats warnings as errors.
export ZORVANE_WERROR=ON

started=$SECONDS
stage_start=$SECONDS
stage() {
  echo "test.sh: $1 took $((SECONDS - stage_start)) s" >&2
  stage_start=$SECONDS
}

"$here/setup.sh" --test
stage "setup"

ZORVANE_BUILD_DIR=build "$here/build.sh" -DZORVANE_BUILD_TESTS=ON -DZORVANE_SANITIZE=OFF -DZORVANE_WERROR=ON
stage "normal build"
(cd "$top/build" && ctest --output-on-failure -j "$(nproc)" --timeout 1200)
stage "normal suite"

# A short fuzzing run of the parsers of outside bytes (scripts/fuzz.sh runs
# longer ones).
"$here/fuzz.sh" 20
stage "fuzzing (build and run)"

ZORVANE_BUILD_DIR=build-asan "$here/build.sh" -DZORVANE_BUILD_TESTS=ON -DZORVANE_SANITIZE=ON -DZORVANE_WERROR=ON
stage "sanitizer build"
(cd "$top/build-asan" && ctest --output-on-failure -j "$(nproc)" --timeout 1800)
stage "sanitizer suite"

# ThreadSanitizer: only the tests that run threads of ours (the read-ahead
# of the writer with three workers, the folder prefetch, the listing and
# sort helpers, the stops that leave a helper behind), without the window:
# under it every test runs ten times slower.
cmake -S "$top" -B "$top/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVANE_BUILD_TESTS=ON \
  -DZORVANE_BUILD_GUI=OFF -DZORVANE_TSAN=ON -DZORVANE_WERROR=ON >/dev/null
cmake --build "$top/build-tsan" -j "$(nproc)" --target test_writer test_platform test_core
stage "thread sanitizer build"
(cd "$top/build-tsan/tests" &&
  ./test_writer --gtest_brief=1 --gtest_filter='Workers/ReadAheadTest.*/3Workers:BoundedStopTest.*' &&
  ./test_platform --gtest_brief=1 \
    --gtest_filter='FolderPrefetch.*:FileFind.LargeFolderListsTheSameOnHelperThreads:FileLease.*' &&
  ./test_core --gtest_brief=1 --gtest_filter='SourceTree.SameTreeWhateverTheNumberOfWorkers')
stage "thread sanitizer tests"
echo "test.sh: all stages passed in $((SECONDS - started)) s" >&2
