#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the normal build, a
# short fuzzing run, then the same tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$here/.."
"$here/setup.sh" --test
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Every build of the test command treats warnings as errors.
export ZORVANE_WERROR=ON

ZORVANE_BUILD_DIR=build "$here/build.sh" -DZORVANE_BUILD_TESTS=ON -DZORVANE_SANITIZE=OFF -DZORVANE_WERROR=ON
(cd "$top/build" && ctest --output-on-failure -j "$(nproc)" --timeout 1200)

# A short fuzzing run of the parsers of outside bytes (scripts/fuzz.sh runs
# longer ones).
"$here/fuzz.sh" 20

ZORVANE_BUILD_DIR=build-asan "$here/build.sh" -DZORVANE_BUILD_TESTS=ON -DZORVANE_SANITIZE=ON -DZORVANE_WERROR=ON
(cd "$top/build-asan" && ctest --output-on-failure -j "$(nproc)" --timeout 1800)
