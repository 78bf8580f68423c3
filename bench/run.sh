#!/usr/bin/env bash
# Benchmark of image building against two floors (cat of the same files into
# one file, a plain 1 MiB read/write copy) and, when installed, genisoimage
# and xorriso; and of the size estimate against find. Not part of the tests.
#
#   bench/run.sh            (BENCH_DIR, BENCH_LARGE_MB, BENCH_RUNS to change)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$here/.."
BENCH_DIR="${BENCH_DIR:-${TMPDIR:-/tmp}/zorvane-bench}"
LARGE_MB="${BENCH_LARGE_MB:-2048}"   # total size of the large-file tree
RUNS="${BENCH_RUNS:-3}"              # best of this many runs
SMALL_FILES=50000
SMALL_FOLDERS=2000

"$top/scripts/setup.sh" --test   # /usr/bin/time, genisoimage, xorriso
ZORVANE="${ZORVANE_BINARY:-$top/build/app/zorvane}"
if [ ! -x "$ZORVANE" ]; then
  "$top/scripts/build.sh" -DZORVANE_BUILD_TESTS=OFF >/dev/null
fi
[ -x /usr/bin/time ] || { echo "bench needs /usr/bin/time (Debian package time)" >&2; exit 1; }

mkdir -p "$BENCH_DIR"
COPY="$BENCH_DIR/copy_floor"
if [ ! -x "$COPY" ] || [ "$here/copy_floor.cpp" -nt "$COPY" ]; then
  g++ -O2 -std=c++17 -o "$COPY" "$here/copy_floor.cpp"
fi

large="$BENCH_DIR/large"
small="$BENCH_DIR/small"
if [ ! -f "$BENCH_DIR/large.done-$LARGE_MB" ]; then
  echo "generating $LARGE_MB MiB of large files in $large" >&2
  rm -rf "$large"; mkdir -p "$large"
  per=$(( LARGE_MB / 4 ))
  for i in 1 2 3 4; do
    head -c "$(( per * 1048576 ))" /dev/urandom > "$large/file$i.bin"
  done
  rm -f "$BENCH_DIR"/large.done-*; touch "$BENCH_DIR/large.done-$LARGE_MB"
fi
if [ ! -f "$BENCH_DIR/small.done" ]; then
  echo "generating $SMALL_FILES small files in $SMALL_FOLDERS folders in $small" >&2
  rm -rf "$small"; mkdir -p "$small"
  python3 - "$small" "$SMALL_FILES" "$SMALL_FOLDERS" <<'PY'
import os, random, sys
root, files, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rnd = random.Random(42)
per = files // folders
blob = os.urandom(1 << 16)
for d in range(folders):
    sub = os.path.join(root, 'd%02d' % (d % 40), 'folder%04d' % d) if d >= 40 else os.path.join(root, 'd%02d' % d)
    os.makedirs(sub, exist_ok=True)
    for f in range(per):
        size = rnd.choice([0, 100, 1500, 2048, 3000, 6000, 9000, 20000])
        with open(os.path.join(sub, 'file %05d.dat' % f), 'wb') as out:
            out.write(blob[:size])
PY
  touch "$BENCH_DIR/small.done"
fi

out="$BENCH_DIR/out.img"
# Runs a command RUNS times; prints "seconds maxrss_kib" of the fastest run
# (the command's own output is dropped).
timed() {
  local best="" bestrss="" t m
  for _ in $(seq "$RUNS"); do
    rm -f "$out"; sync
    /usr/bin/time -o "$BENCH_DIR/time.txt" -f "%e %M" "$@" >/dev/null 2>&1 || true
    read -r t m < "$BENCH_DIR/time.txt"
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; bestrss=$m; fi
  done
  echo "$best $bestrss"
}
ratio() { awk "BEGIN{ if ($2 > 0) printf \"%.2f\", $1 / $2; else print \"-\" }"; }

run_tree() {
  local name="$1" tree="$2"
  find "$tree" -type f | sort > "$BENCH_DIR/list.txt"
  # warm the page cache once, like every contender gets it
  xargs -d '\n' cat < "$BENCH_DIR/list.txt" > /dev/null
  local copy cat ours gen xor
  copy=$(timed sh -c "'$COPY' '$out' < '$BENCH_DIR/list.txt'")
  cat=$(timed sh -c "xargs -d '\n' cat < '$BENCH_DIR/list.txt' > '$out'")
  ours=$(timed "$ZORVANE" --kind joliet "$tree" "$out")
  echo "== $name ($(wc -l < "$BENCH_DIR/list.txt") files, $(du -sh --apparent-size "$tree" | cut -f1))"
  printf "  %-28s %8s s  %8s KiB   %s\n" "plain 1 MiB copy" ${copy% *} ${copy#* } "1.00"
  printf "  %-28s %8s s  %8s KiB   %s\n" "cat into one file" ${cat% *} ${cat#* } "$(ratio ${cat% *} ${copy% *})"
  printf "  %-28s %8s s  %8s KiB   %s\n" "zorvane --kind joliet" ${ours% *} ${ours#* } "$(ratio ${ours% *} ${copy% *})"
  if command -v genisoimage >/dev/null; then
    gen=$(timed genisoimage -J -joliet-long -quiet -o "$out" "$tree")
    printf "  %-28s %8s s  %8s KiB   %s\n" "genisoimage -J" ${gen% *} ${gen#* } "$(ratio ${gen% *} ${copy% *})"
  fi
  if command -v xorriso >/dev/null; then
    xor=$(timed xorriso -as mkisofs -J -joliet-long -quiet -o "$out" "$tree")
    printf "  %-28s %8s s  %8s KiB   %s\n" "xorriso -as mkisofs -J" ${xor% *} ${xor#* } "$(ratio ${xor% *} ${copy% *})"
  fi
  rm -f "$out"
}

echo "cores: $(nproc); runs: best of $RUNS; ratio = time / plain copy"
run_tree "large files" "$large"
run_tree "small files" "$small"

echo "== size estimate of the small-file tree"
find_t=$(timed sh -c "find '$small' -printf '%s %T@\n'")
size_t=$(timed "$ZORVANE" --size "$small")
empty="$BENCH_DIR/empty"; mkdir -p "$empty"
base_t=$(timed "$ZORVANE" --size "$empty")
printf "  %-28s %8s s  %8s KiB\n" "find -printf '%s %T@'" ${find_t% *} ${find_t#* }
printf "  %-28s %8s s  %8s KiB   %s x find\n" "zorvane --size" ${size_t% *} ${size_t#* } "$(ratio ${size_t% *} ${find_t% *})"
entries=$(find "$small" -mindepth 1 | wc -l)
per=$(awk "BEGIN{ printf \"%.0f\", (${size_t#* } - ${base_t#* }) * 1024 / $entries }")
echo "  $entries entries: about $per bytes of peak memory per entry (over the empty-folder baseline of ${base_t#* } KiB)"

echo "== size estimate of the small-file tree with a 10,000-line exclusion list"
# A copy of the program beside an except.txt of 10,000 names that match
# nothing: matching folds each line once and looks names up in a hash set,
# so the list should cost about what no list costs.
listed="$BENCH_DIR/listed"; mkdir -p "$listed"
cp "$ZORVANE" "$listed/zorvane"
seq -f "excluded name %05.0f.dat" 1 10000 > "$listed/except.txt"
list_t=$(timed "$listed/zorvane" --size "$small")
printf "  %-28s %8s s  %8s KiB   %s x no list\n" "zorvane --size, except.txt" ${list_t% *} ${list_t#* } \
  "$(ratio ${list_t% *} ${size_t% *})"
