#!/usr/bin/env bash
# Benchmark of zorvane --verify against its floor: reading the image and the
# source files once with cat. Two trees: the large-file tree of bench/run.sh
# (made here when run.sh has not made it yet) and a tree of small files
# (made here). A third row per tree verifies the same image built with
# --implant-md5, whose embedded checksum --verify sums beside the comparison;
# its floor is the larger of the cat floor and md5sum of the image. Not part
# of the tests.
#
#   bench/verify.sh         (BENCH_DIR, BENCH_LARGE_MB, BENCH_RUNS as run.sh;
#                            BENCH_VERIFY_SMALL_FILES: files of the small tree,
#                            default 20000; BENCH_VERIFY_TREES: large small)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$here/.."
BENCH_DIR="${BENCH_DIR:-${TMPDIR:-/tmp}/zorvane-bench}"
LARGE_MB="${BENCH_LARGE_MB:-2048}"
RUNS="${BENCH_RUNS:-3}"
SMALL_FILES="${BENCH_VERIFY_SMALL_FILES:-20000}"
TREES="${BENCH_VERIFY_TREES:-large small}"

ZORVANE="${ZORVANE_BINARY:-$top/build/app/zorvane}"
if [ ! -x "$ZORVANE" ]; then
  "$top/scripts/build.sh" -DZORVANE_BUILD_TESTS=OFF >/dev/null
fi
[ -x /usr/bin/time ] || { echo "bench needs /usr/bin/time (Debian package time)" >&2; exit 1; }
mkdir -p "$BENCH_DIR"

large="$BENCH_DIR/large"
if [ ! -f "$BENCH_DIR/large.done-$LARGE_MB" ]; then
  echo "generating $LARGE_MB MiB of large files in $large" >&2
  rm -rf "$large"; mkdir -p "$large"
  for i in 1 2 3 4; do
    head -c "$(( LARGE_MB / 4 * 1048576 ))" /dev/urandom > "$large/file$i.bin"
  done
  rm -f "$BENCH_DIR"/large.done-*; touch "$BENCH_DIR/large.done-$LARGE_MB"
fi
small="$BENCH_DIR/verify-small"
if [ ! -f "$small.done-$SMALL_FILES" ]; then
  echo "generating $SMALL_FILES small files in $small" >&2
  rm -rf "$small" "$small".done-*
  python3 - "$small" "$SMALL_FILES" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rnd = random.Random(7)
blob = os.urandom(20000)
sizes = [0, 100, 1500, 2048, 3000, 6000, 9000, 20000]
for i in range(count):
    folder = os.path.join(root, 'd%03d' % (i // 100))
    if i % 100 == 0:
        os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, 'file %05d.dat' % i), 'wb') as f:
        f.write(blob[:rnd.choice(sizes)])
PY
  touch "$small.done-$SMALL_FILES"
fi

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
ratio() { awk "BEGIN{ if ($2 > 0) printf \"%.2f\", $1 / $2; else print \"-\" }"; }
row() { printf "  %-40s %8s s  %8s KiB   %s\n" "$1" "${2% *}" "${2#* }" "$3"; }

image="$BENCH_DIR/verify.iso"
summed="$BENCH_DIR/verify-md5.iso"
for tree in $TREES; do
  case "$tree" in
    large) src="$large" ;;
    small) src="$small" ;;
    *) echo "unknown tree $tree" >&2; exit 2 ;;
  esac
  "$ZORVANE" -q --kind bridge "$src" "$image"
  "$ZORVANE" -q --kind bridge --implant-md5 "$src" "$summed"
  find "$src" -type f | sort > "$BENCH_DIR/verify-list.txt"
  # Warm page cache for all, like the build benchmark.
  floor=$(best sh -c "cat '$image' > /dev/null; xargs -d '\n' cat < '$BENCH_DIR/verify-list.txt' > /dev/null")
  md5floor=$(best md5sum "$summed")
  ours=$(best "$ZORVANE" --verify "$image" "$src")
  oursmd5=$(best "$ZORVANE" --verify "$summed" "$src")
  f=${floor% *}; m=${md5floor% *}
  top=$(awk "BEGIN{ print ($m > $f) ? $m : $f }")
  echo "== verify of the $tree tree ($(du -sh --apparent-size "$src" | cut -f1), $(find "$src" -type f | wc -l) files, bridge image; best of $RUNS)"
  row "cat IMAGE SOURCE-files (floor)" "$floor" "1.00"
  row "zorvane --verify IMAGE SOURCE" "$ours" "$(ratio "${ours% *}" "$f")"
  row "md5sum IMAGE" "$md5floor" "$(ratio "$m" "$f")"
  row "zorvane --verify (--implant-md5 image)" "$oursmd5" \
    "$(ratio "${oursmd5% *}" "$f") ($(ratio "${oursmd5% *}" "$top") of the larger floor)"
done
rm -f "$image" "$summed"
