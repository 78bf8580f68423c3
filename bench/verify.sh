#!/usr/bin/env bash
# Benchmark of zorvane --verify against its floor: reading the image and the
# source files once with cat. Uses the large-file tree of bench/run.sh (made
# here when run.sh has not made it yet). Not part of the tests.
#
#   bench/verify.sh         (BENCH_DIR, BENCH_LARGE_MB, BENCH_RUNS as run.sh)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$here/.."
BENCH_DIR="${BENCH_DIR:-${TMPDIR:-/tmp}/zorvane-bench}"
LARGE_MB="${BENCH_LARGE_MB:-2048}"
RUNS="${BENCH_RUNS:-3}"

ZORVANE="${ZORVANE_BINARY:-$top/build/app/zorvane}"
if [ ! -x "$ZORVANE" ]; then
  "$top/scripts/build.sh" -DZORVANE_BUILD_TESTS=OFF >/dev/null
fi
[ -x /usr/bin/time ] || { echo "bench needs /usr/bin/time (Debian package time)" >&2; exit 1; }

large="$BENCH_DIR/large"
if [ ! -f "$BENCH_DIR/large.done-$LARGE_MB" ]; then
  echo "generating $LARGE_MB MiB of large files in $large" >&2
  rm -rf "$large"; mkdir -p "$large"
  for i in 1 2 3 4; do
    head -c "$(( LARGE_MB / 4 * 1048576 ))" /dev/urandom > "$large/file$i.bin"
  done
  rm -f "$BENCH_DIR"/large.done-*; touch "$BENCH_DIR/large.done-$LARGE_MB"
fi

image="$BENCH_DIR/verify.iso"
"$ZORVANE" --kind bridge "$large" "$image" >/dev/null
find "$large" -type f | sort > "$BENCH_DIR/verify-list.txt"

# Best of RUNS: "seconds maxrss_kib".
best() {
  local b="" rss="" t m
  for _ in $(seq "$RUNS"); do
    /usr/bin/time -o "$BENCH_DIR/verify-time.txt" -f "%e %M" "$@" >/dev/null 2>&1 || true
    read -r t m < "$BENCH_DIR/verify-time.txt"
    if [ -z "$b" ] || awk "BEGIN{exit !($t < $b)}"; then b=$t; rss=$m; fi
  done
  echo "$b $rss"
}

# Warm page cache for both, like the build benchmark.
floor=$(best sh -c "cat '$image' > /dev/null; xargs -d '\n' cat < '$BENCH_DIR/verify-list.txt' > /dev/null")
ours=$(best "$ZORVANE" --verify "$image" "$large")
echo "== verify of the large-file tree ($(du -sh --apparent-size "$large" | cut -f1), bridge image; best of $RUNS)"
printf "  %-32s %8s s  %8s KiB   %s\n" "cat IMAGE SOURCE-files" ${floor% *} ${floor#* } "1.00"
printf "  %-32s %8s s  %8s KiB   %s\n" "zorvane --verify IMAGE SOURCE" ${ours% *} ${ours#* } \
  "$(awk "BEGIN{ if (${floor% *} > 0) printf \"%.2f\", ${ours% *} / ${floor% *}; else print \"-\" }")"
rm -f "$image"
