#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/setup.sh" --test
"$here/build.sh" -DZORVANE_BUILD_TESTS=ON
cd "$here/../${ZORVANE_BUILD_DIR:-build}"
export QT_QPA_PLATFORM=offscreen
ctest --output-on-failure -j "$(nproc)" --timeout 1200
