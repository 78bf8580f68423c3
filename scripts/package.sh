#!/usr/bin/env bash
# Makes the two Debian packages, zorvane (the command line) and zorvane-gui
# (the window), of the build in build/ (or $ZORVANE_BUILD_DIR; build it
# first with scripts/build.sh) into OUT
# (default: that build folder), with their debug information in OUT/debug/.
# Reproducible: the file dates are SOURCE_DATE_EPOCH (default: the time of
# the last commit) and the modes do not depend on the caller's umask, so
# two runs give identical .deb files, as do two builds of one commit in
# different folders.
# Usage: scripts/package.sh [OUT]
set -euo pipefail
out="${1:+$(realpath -m "$1")}"
cd "$(dirname "$0")/.."
BUILD_DIR="${ZORVANE_BUILD_DIR:-build}"
out="${out:-$(realpath -m "$BUILD_DIR")}"
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH="$(git log -1 --format=%ct 2>/dev/null || echo 0)"
fi
export SOURCE_DATE_EPOCH
umask 022
mkdir -p "$out"
if ! (cd "$BUILD_DIR" && cpack -G DEB -B "$out") >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log" >&2
  exit 1
fi
ls "$out"/zorvane_*.deb "$out"/zorvane-gui_*.deb
