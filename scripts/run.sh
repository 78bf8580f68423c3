#!/usr/bin/env bash
# Installs what is missing, builds if needed and starts Zorvane. Any
# arguments go to the program (none: the GUI; see README for the command line).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/setup.sh"
"$here/build.sh" -DZORVANE_BUILD_TESTS=OFF >&2
exec "$here/../${ZORVANE_BUILD_DIR:-build}/app/zorvane" "$@"
