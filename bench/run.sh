#!/usr/bin/env bash
# Benchmark of image building against a floor (a plain 1 MiB read/write copy
# of the same files into one file, bench/copy_floor) and, when installed,
# genisoimage and xorriso; of the size estimate against find; and of the
# disk an image of a sparse file takes. Not part of the tests.
#
#   bench/run.sh
#
# Every contender of a tree runs once per round, the rounds interleaved, and
# the fastest run of each counts, so the ratios come from one run under the
# same load. Ratios are time / floor (and / genisoimage, / xorriso).
#
# Settings (environment):
#   BENCH_DIR          where the trees and images go (default $TMPDIR/zorvane-bench)
#   BENCH_TREES        trees to run, of: large mixed small many empty flat
#                      sparse (default all)
#   BENCH_KINDS        kinds of ours, of: joliet bridge udf (default all)
#   BENCH_RUNS         rounds (default 3)
#   BENCH_LARGE_MB     total size of the 4 large files (default 4096)
#   BENCH_MIXED_FILES  files of the mixed tree, in 50 folders, most of them
#                      small, one in 500 of 64 MiB (default 5000: about 1.3 GB)
#   BENCH_SMALL_FILES  files of the small tree, in 2,000 folders (default 50000)
#   BENCH_MANY_FILES   files of the many-small-files tree (default 1000000)
#   BENCH_EMPTY_FILES  files of the empty-files tree (default 1000000)
#   BENCH_FLAT_FILES   files of the one-folder tree (default 100000)
#   BENCH_SPARSE_GB    apparent size of the sparse file (default 5)
#   BENCH_COLD         1: cold-cache rows (root only: every run after
#                      sync and drop_caches), 0: none (default 1 as root)
#   BENCH_COLD_TREES   trees with cold-cache rows (default small)
#   BENCH_XORRISO_TREES trees xorriso runs on (default all but flat: on 100k
#                      files in one folder it takes minutes a run)
#   BENCH_RR_TREES     trees with a Rock Ridge (-R) row beside each ISO kind
#                      (default small many)
#   BENCH_UDF250_TREES trees with a UDF 2.50 (--kind udf250) row beside the
#                      udf row (default large small many)
#   ZORVANE_BINARY     the binary measured (default build/app/zorvane)
#   ZORVANE_BASELINE   a second binary measured beside it ("before" rows)
# A quick run: BENCH_MANY_FILES=20000 BENCH_EMPTY_FILES=20000
#   BENCH_FLAT_FILES=10000 BENCH_LARGE_MB=256 BENCH_RUNS=1 bench/run.sh
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$here/.."
BENCH_DIR="${BENCH_DIR:-${TMPDIR:-/tmp}/zorvane-bench}"
TREES="${BENCH_TREES:-large mixed small many empty flat sparse}"
RR_TREES="${BENCH_RR_TREES:-small many}"
UDF250_TREES="${BENCH_UDF250_TREES:-large small many}"
KINDS="${BENCH_KINDS:-joliet bridge udf}"
RUNS="${BENCH_RUNS:-3}"
LARGE_MB="${BENCH_LARGE_MB:-4096}"
SMALL_FILES="${BENCH_SMALL_FILES:-50000}"
MIXED_FILES="${BENCH_MIXED_FILES:-5000}"
SMALL_FOLDERS=2000
MANY_FILES="${BENCH_MANY_FILES:-1000000}"
EMPTY_FILES="${BENCH_EMPTY_FILES:-1000000}"
FLAT_FILES="${BENCH_FLAT_FILES:-100000}"
SPARSE_GB="${BENCH_SPARSE_GB:-5}"
if [ "$(id -u)" = 0 ]; then COLD="${BENCH_COLD:-1}"; else COLD=0; fi
COLD_TREES="${BENCH_COLD_TREES:-small}"
XORRISO_TREES="${BENCH_XORRISO_TREES:-large mixed small many empty}"
PYTHON=/usr/bin/python3; [ -x "$PYTHON" ] || PYTHON=python3

"$top/scripts/setup.sh" --test   # /usr/bin/time, genisoimage, xorriso
ZORVANE="${ZORVANE_BINARY:-$top/build/app/zorvane}"
BASELINE="${ZORVANE_BASELINE:-}"
if [ ! -x "$ZORVANE" ]; then
  "$top/scripts/build.sh" -DZORVANE_BUILD_TESTS=OFF >/dev/null
fi
[ -x /usr/bin/time ] || { echo "bench needs /usr/bin/time (Debian package time)" >&2; exit 1; }

mkdir -p "$BENCH_DIR"
COPY="$BENCH_DIR/copy_floor"
if [ ! -x "$COPY" ] || [ "$here/copy_floor.cpp" -nt "$COPY" ]; then
  g++ -O2 -std=c++17 -o "$COPY" "$here/copy_floor.cpp"
fi

# --- Trees (generated once per size, never committed) ----------------------

# gen_tree DIR FILES FOLDERS SIZES NAME: FILES files spread over FOLDERS
# folders (FOLDERS 1: all in DIR itself), sizes drawn from the comma list
# SIZES, named by the printf pattern NAME of the file's number in its folder
# ("f%07d.dat", a valid 8.3 name, keeps every tool clear of name clashes).
gen_tree() {
  local dir="$1" files="$2" folders="$3" sizes="$4" name="$5" tag="$4"
  # a long list of sizes is named by its checksum, to keep the mark's name short
  [ "${#tag}" -le 64 ] || tag="sum$(cksum <<<"$4" | cut -d' ' -f1)"
  local mark="$1.done-$2-$3-$tag-${5//[^a-z0-9]/}"
  [ -f "$mark" ] && return
  echo "generating $files files in $folders folders in $dir" >&2
  rm -rf "$dir" "$dir".done-*; mkdir -p "$dir"
  "$PYTHON" - "$dir" "$files" "$folders" "$sizes" "$name" <<'PY'
import os, random, sys
root, files, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
sizes = [int(s) for s in sys.argv[4].split(',')]
name = sys.argv[5]
rnd = random.Random(42)
blob = os.urandom(max(sizes) or 1)
per, extra = divmod(files, folders)
for d in range(folders):
    if folders == 1:
        sub = root
    elif d < 40:
        sub = os.path.join(root, 'd%02d' % d)
    else:
        sub = os.path.join(root, 'd%02d' % (d % 40), 'folder%05d' % d)
    os.makedirs(sub, exist_ok=True)
    for f in range(per + (1 if d < extra else 0)):
        size = rnd.choice(sizes)
        fd = os.open(os.path.join(sub, name % f), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        if size:
            os.write(fd, blob[:size])
        os.close(fd)
PY
  touch "$mark"
}

SMALL_SIZES="0,100,1500,2048,3000,6000,9000,20000"
# Sizes of the mixed tree, drawn uniformly from this list of 500: one in 500
# files of 64 MiB, four of 8 MiB, twenty of 1 MiB, the rest of the small
# sizes and a few up to 256 KiB.
mixed_sizes() {
  local list="67108864" i
  for i in 1 2 3 4; do list+=",8388608"; done
  for i in $(seq 20); do list+=",1048576"; done
  for i in $(seq 25); do list+=",65536,262144,131072"; done
  while [ "$(tr -cd , <<<"$list" | wc -c)" -lt 499 ]; do list+=",$SMALL_SIZES"; done
  cut -d, -f1-500 <<<"$list"
}
tree_dir() { echo "$BENCH_DIR/$1"; }
make_tree() {
  local d; d="$(tree_dir "$1")"
  case "$1" in
  large)
    if [ ! -f "$d.done-$LARGE_MB" ]; then
      echo "generating $LARGE_MB MiB of large files in $d" >&2
      rm -rf "$d" "$d".done-*; mkdir -p "$d"
      for i in 1 2 3 4; do
        head -c "$(( LARGE_MB / 4 * 1048576 ))" /dev/urandom > "$d/file$i.bin"
      done
      touch "$d.done-$LARGE_MB"
    fi ;;
  mixed) gen_tree "$d" "$MIXED_FILES" 50 "$(mixed_sizes)" "file %05d.dat" ;;
  small) gen_tree "$d" "$SMALL_FILES" "$SMALL_FOLDERS" "$SMALL_SIZES" "file %05d.dat" ;;
  many)  gen_tree "$d" "$MANY_FILES" $(( (MANY_FILES + 999) / 1000 )) "$SMALL_SIZES" "f%07d.dat" ;;
  empty) gen_tree "$d" "$EMPTY_FILES" $(( (EMPTY_FILES + 999) / 1000 )) 0 "f%07d.dat" ;;
  flat)  gen_tree "$d" "$FLAT_FILES" 1 "$SMALL_SIZES" "f%07d.dat" ;;
  esac
}

# --- Measuring --------------------------------------------------------------

out="$BENCH_DIR/out.img"
drop_caches() { sync; echo 3 > /proc/sys/vm/drop_caches; }
ratio() { awk "BEGIN{ if ($2 > 0 && $1 > 0) printf \"%.2f\", $1 / $2; else print \"-\" }"; }

# Contenders of one tree: parallel arrays of labels and commands.
labels=(); commands=()
add() { labels+=("$1"); commands+=("$2"); }
contenders() {
  local tree="$1" cold="$2" name="$3" k
  labels=(); commands=()
  add "plain 1 MiB copy (floor)" "'$COPY' '$out' < '$BENCH_DIR/list.txt'"
  [ "$cold" = 1 ] || add "cat into one file" "xargs -d '\\n' cat < '$BENCH_DIR/list.txt' > '$out'"
  for k in $KINDS; do
    add "zorvane --kind $k" "'$ZORVANE' --kind $k '$tree' '$out'"
    [ -z "$BASELINE" ] || add "  before --kind $k" "'$BASELINE' --kind $k '$tree' '$out'"
    if [ "$cold" = 1 ]; then break; fi   # cold rows: the first kind only
    # Rock Ridge beside the same build without it (at most 10% more), on
    # the trees of many small files.
    if [ "$k" != udf ] && [[ " $RR_TREES " == *" $name "* ]]; then
      add "zorvane --kind $k -R" "'$ZORVANE' --kind $k -R '$tree' '$out'"
    fi
    # UDF 2.50 beside UDF (at most 10% more, the same memory per entry).
    if [ "$k" = udf ] && [[ " $UDF250_TREES " == *" $name "* ]]; then
      add "zorvane --kind udf250" "'$ZORVANE' --kind udf250 '$tree' '$out'"
    fi
  done
  if command -v genisoimage >/dev/null; then
    add "genisoimage -J" "genisoimage -J -joliet-long -quiet -o '$out' '$tree'"
  fi
  if command -v xorriso >/dev/null && [ "$cold" != 1 ] && [[ " $XORRISO_TREES " == *" $name "* ]]; then
    add "xorriso -as mkisofs -J" "xorriso -as mkisofs -J -joliet-long -quiet -o '$out' '$tree'"
  fi
}

# Runs every contender once per round, interleaved; keeps the best time of
# each and the peak RSS of that run. A contender that fails is marked.
declare -A best rss failed
measure() {
  local cold="$1" r i t m
  best=(); rss=(); failed=()
  for r in $(seq "$RUNS"); do
    for i in "${!labels[@]}"; do
      rm -f "$out"
      if [ "$cold" = 1 ]; then drop_caches; else sync; fi
      if ! /usr/bin/time -o "$BENCH_DIR/time.txt" -f "%e %M" sh -c "${commands[$i]}" >/dev/null 2>&1; then
        failed[$i]=1
      fi
      read -r t m < <(tail -n 1 "$BENCH_DIR/time.txt")
      if [ -z "${best[$i]:-}" ] || awk "BEGIN{exit !($t < ${best[$i]})}"; then best[$i]=$t; rss[$i]=$m; fi
    done
  done
  rm -f "$out"
}

report() {
  local entries="$1" i floor gen="" xor="" per
  floor=${best[0]}
  for i in "${!labels[@]}"; do
    case "${labels[$i]}" in genisoimage*) gen=${best[$i]} ;; xorriso*) xor=${best[$i]} ;; esac
  done
  printf "  %-26s %8s %10s %9s %7s %7s %7s\n" "" "seconds" "peak KiB" "B/entry" "floor" "geniso" "xorriso"
  for i in "${!labels[@]}"; do
    per=$(awk "BEGIN{ printf \"%.0f\", ${rss[$i]} * 1024 / $entries }")
    printf "  %-26s %8s %10s %9s %7s %7s %7s%s\n" "${labels[$i]}" "${best[$i]}" "${rss[$i]}" "$per" \
      "$(ratio "${best[$i]}" "$floor")" "$(ratio "${best[$i]}" "${gen:-0}")" "$(ratio "${best[$i]}" "${xor:-0}")" \
      "${failed[$i]:+   (failed)}"
  done
}

run_tree() {
  local name="$1" tree entries files
  make_tree "$name"
  # A tree linked into BENCH_DIR from elsewhere is measured where it lies.
  tree="$(readlink -f "$(tree_dir "$name")")"
  find "$tree" -type f | sort > "$BENCH_DIR/list.txt"
  files=$(wc -l < "$BENCH_DIR/list.txt")
  entries=$(find "$tree" -mindepth 1 | wc -l)
  echo "== $name: $files files, $entries entries, $(du -sh --apparent-size "$tree" | cut -f1)"
  # warm the page cache once, like every contender gets it
  xargs -d '\n' cat < "$BENCH_DIR/list.txt" > /dev/null
  contenders "$tree" 0 "$name"
  measure 0
  report "$entries"
  if [ "$COLD" = 1 ] && [[ " $COLD_TREES " == *" $name "* ]]; then
    echo "  -- cold cache (sync and drop_caches before every run)"
    contenders "$tree" 1 "$name"
    measure 1
    report "$entries"
  fi
  if [ "$name" = small ] || [ "$name" = flat ]; then
    labels=(); commands=()
    add "find -printf '%s %T@'" "find '$tree' -printf '%s %T@\\n'"
    add "zorvane --size" "'$ZORVANE' --size '$tree'"
    [ -z "$BASELINE" ] || add "  before --size" "'$BASELINE' --size '$tree'"
    if [ "$name" = small ]; then
      # A copy of the program beside an except.txt of 10,000 names that
      # match nothing: matching folds each line once and looks names up in
      # a hash set, so the list should cost about what no list costs.
      local listed="$BENCH_DIR/listed"; mkdir -p "$listed"
      cp "$ZORVANE" "$listed/zorvane"
      seq -f "excluded name %05.0f.dat" 1 10000 > "$listed/except.txt"
      add "zorvane --size, except.txt" "'$listed/zorvane' --size '$tree'"
    fi
    measure 0
    echo "  -- size estimate (ratio: time / find)"
    report "$entries"
  fi
}

# The image of a tree holding one sparse file of SPARSE_GB GiB: the disk it
# takes (allocated blocks) must stay under 1 MiB.
run_sparse() {
  local tree="$BENCH_DIR/sparse" k bin label used verdict
  mkdir -p "$tree"
  [ "$(stat -c %s "$tree/big.bin" 2>/dev/null || echo 0)" = $(( SPARSE_GB << 30 )) ] ||
    { rm -f "$tree/big.bin"; truncate -s "${SPARSE_GB}G" "$tree/big.bin"; }
  echo "small file beside the hole" > "$tree/note.txt"
  echo "== sparse: one ${SPARSE_GB} GiB sparse file (disk taken by the image; target < 1 MiB)"
  for k in $KINDS; do
    for bin in "$ZORVANE" $BASELINE; do
      label="zorvane --kind $k"; [ "$bin" = "$ZORVANE" ] || label="  before --kind $k"
      rm -f "$out"
      /usr/bin/time -o "$BENCH_DIR/time.txt" -f "%e" "$bin" --kind "$k" "$tree" "$out" >/dev/null 2>&1 || true
      used=$(( $(stat -c %b "$out") * $(stat -c %B "$out") ))
      verdict=$([ "$used" -lt 1048576 ] && echo "ok" || echo "over 1 MiB")
      printf "  %-26s %8s s  %14s bytes apparent %14s bytes on disk  %s\n" "$label" "$(tail -n 1 "$BENCH_DIR/time.txt")" \
        "$(stat -c %s "$out")" "$used" "$verdict"
    done
  done
  rm -f "$out"
}

echo "cores: $(nproc); rounds: $RUNS (best of each, interleaved); load: $(cut -d' ' -f1-3 /proc/loadavg)"
for t in $TREES; do
  case "$t" in
  sparse) run_sparse ;;
  large | mixed | small | many | empty | flat) run_tree "$t" ;;
  *) echo "unknown tree $t" >&2; exit 2 ;;
  esac
done
