#!/usr/bin/env bash
# Mutation benchmark of zorvane --verify against the outside readers
# (bench/mutation.py): damages every byte of every structure of small images
# of each kind, and fields with their tags made right again, and prints what
# --verify detects against what isoinfo, 7-Zip, bsdtar, xorriso, udfinfo and
# pycdlib notice. Not part of the tests; the Linux kernel is left out (a
# boot per few images is too slow for every byte).
#
#   bench/mutation.sh      BENCH_JOBS (parallel checks, default 6),
#                          BENCH_MUTATION_KINDS (default: joliet bridge udf udf250
#                          joliet+R bridge+R; "+R": with Rock Ridge),
#                          BENCH_MUTATION_STRIDE (damage every Nth byte, default 3:
#                          about 15 minutes with 6 jobs; 1 damages every byte),
#                          BENCH_MUTATION_STRUCTURES (a pattern: only the structures
#                          whose name it matches, as "^(ISO|Joliet|primary)"),
#                          BENCH_MUTATION_MISSED (a file: each damage noticed and
#                          passed, with its offset, is listed there)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$here/.."
export ZORVANE_BINARY="${ZORVANE_BINARY:-$top/build/app/zorvane}"
if [ ! -x "$ZORVANE_BINARY" ]; then
  "$top/scripts/build.sh" -DZORVANE_BUILD_TESTS=OFF >/dev/null
fi
for tool in isoinfo 7zz bsdtar xorriso udfinfo; do
  command -v "$tool" >/dev/null || { echo "bench/mutation.sh needs $tool (./scripts/setup.sh --test)" >&2; exit 1; }
done
exec /usr/bin/python3 "$here/mutation.py"
