#!/usr/bin/env bash
# Benchmark of image building against a floor (a plain 1 MiB read/write copy
# of the same files into one file, bench/copy_floor) and, when installed,
# genisoimage and xorriso; of the size estimate against find; and of the
# disk an image of a sparse file takes. Not part of the tests.
#
#   bench/run.sh
#
# Every contender of a tree runs once per round, the rounds interleaved, and
# the median of each counts (the spread, fastest to slowest, beside it), so
# the ratios come from one run under the same load. Ratios are median time /
# the floor's (and / genisoimage's, / xorriso's); the CPU time (user +
# system, all threads) is the median of the rounds', which a loaded machine
# moves far less than the wall time; the peak memory is the median run's,
# per entry of the tree beside it.
#
# Settings (environment):
#   BENCH_DIR          where the trees and images go (default $TMPDIR/zorvane-bench)
#   BENCH_TREES        trees to run, of: large mixed photo small many empty
#                      flat sparse (default all)
#   BENCH_KINDS        kinds of ours, of: joliet bridge udf (default all)
#   BENCH_RUNS         rounds (default 3)
#   BENCH_LARGE_MB     total size of the 4 large files (default 4096)
#   BENCH_MIXED_FILES  files of the mixed tree, in 300 folders, most of them
#                      small, one in 500 of 64 MiB (default 5000: about 1.3 GB)
#   BENCH_PHOTO_FILES  files of the photo tree, 1 to 8 MiB each, in 40
#                      folders (default 20000: about 90 GB; the page cache
#                      must hold the tree and its image for the warm rows)
#   BENCH_SMALL_FILES  files of the small tree, in 2,000 folders (default 50000)
#   BENCH_MANY_FILES   files of the many-small-files tree (default 1000000)
#   BENCH_EMPTY_FILES  files of the empty-files tree (default 1000000)
#   BENCH_FLAT_FILES   files of the one-folder tree (default 100000)
#   BENCH_SPARSE_GB    apparent size of the sparse file (default 5)
#   BENCH_COLD         1: cold-cache rows (root only: every run after
#                      sync and drop_caches), 0: none (default 1 as root)
#   BENCH_COLD_TREES   trees with cold-cache rows (default small)
#   BENCH_TWO_CORE_TREES trees measured again on two processors (default
#                      small mixed large), with BENCH_TWO_CORES the taskset
#                      list (default 0-1)
#   BENCH_XORRISO_TREES trees xorriso runs on (default all but flat: on 100k
#                      files in one folder it takes minutes a run)
#   BENCH_RR_TREES     trees with a Rock Ridge (-R) row beside each ISO kind
#                      (default all but large and photo)
#   BENCH_UDF250_TREES trees with a UDF 2.50 (--kind udf250) row beside the
#                      udf row (default all)
#   ZORVANE_BINARY     the binary measured (default build/app/zorvane)
#   ZORVANE_BASELINE   a second binary measured beside it ("before" rows),
#                      in the kinds ZORVANE_BASELINE_KINDS (default all)
# A quick run: BENCH_MANY_FILES=20000 BENCH_EMPTY_FILES=20000
#   BENCH_FLAT_FILES=10000 BENCH_LARGE_MB=256 BENCH_RUNS=1 bench/run.sh
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$here/.."
BENCH_DIR="${BENCH_DIR:-${TMPDIR:-/tmp}/zorvane-bench}"
TREES="${BENCH_TREES:-large mixed photo small many empty flat sparse}"
RR_TREES="${BENCH_RR_TREES:-mixed small many empty flat}"
UDF250_TREES="${BENCH_UDF250_TREES:-large mixed photo small many empty flat}"
KINDS="${BENCH_KINDS:-joliet bridge udf}"
RUNS="${BENCH_RUNS:-3}"
LARGE_MB="${BENCH_LARGE_MB:-4096}"
SMALL_FILES="${BENCH_SMALL_FILES:-50000}"
MIXED_FILES="${BENCH_MIXED_FILES:-5000}"
PHOTO_FILES="${BENCH_PHOTO_FILES:-20000}"
SMALL_FOLDERS=2000
MANY_FILES="${BENCH_MANY_FILES:-1000000}"
EMPTY_FILES="${BENCH_EMPTY_FILES:-1000000}"
FLAT_FILES="${BENCH_FLAT_FILES:-100000}"
SPARSE_GB="${BENCH_SPARSE_GB:-5}"
if [ "$(id -u)" = 0 ]; then COLD="${BENCH_COLD:-1}"; else COLD=0; fi
COLD_TREES="${BENCH_COLD_TREES:-small}"
TWO_CORE_TREES="${BENCH_TWO_CORE_TREES:-small mixed large}"
TWO_CORES="${BENCH_TWO_CORES:-0-1}"
XORRISO_TREES="${BENCH_XORRISO_TREES:-large mixed small many empty}"
PYTHON=/usr/bin/python3; [ -x "$PYTHON" ] || PYTHON=python3

"$top/scripts/setup.sh" --test   # /usr/bin/time, genisoimage, xorriso
ZORVANE="${ZORVANE_BINARY:-$top/build/app/zorvane}"
BASELINE="${ZORVANE_BASELINE:-}"
BASELINE_KINDS="${ZORVANE_BASELINE_KINDS:-$KINDS}"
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
# Sizes of the photo tree: 1 to 8 MiB, 64 steps, none a whole number of
# sectors.
photo_sizes() {
  local list="" i
  for i in $(seq 0 63); do list+="${list:+,}$(( 1048576 + i * 114689 + 777 ))"; done
  echo "$list"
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
  mixed) gen_tree "$d" "$MIXED_FILES" 300 "$(mixed_sizes)" "file %05d.dat" ;;
  photo) gen_tree "$d" "$PHOTO_FILES" 40 "$(photo_sizes)" "img_%05d.jpg" ;;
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
    [ -z "$BASELINE" ] || [[ " $BASELINE_KINDS " != *" $k "* ]] || add "  before --kind $k" "'$BASELINE' --kind $k '$tree' '$out'"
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

# Runs every contender once per round, interleaved (prefixed by `$2`, for
# instance a taskset); keeps every time of each, and the peak RSS of its
# median run. A contender that fails is marked.
declare -A times cpus rss failed
measure() {
  local cold="$1" prefix="${2:-}" r i t m u s
  times=(); cpus=(); rss=(); failed=()
  for r in $(seq "$RUNS"); do
    for i in "${!labels[@]}"; do
      rm -f "$out"
      if [ "$cold" = 1 ]; then drop_caches; else sync; fi
      if ! $prefix /usr/bin/time -o "$BENCH_DIR/time.txt" -f "%e %M %U %S" sh -c "${commands[$i]}" >/dev/null 2>&1; then
        failed[$i]=1
      fi
      read -r t m u s < <(tail -n 1 "$BENCH_DIR/time.txt")
      times[$i]="${times[$i]:-} $t"; rss[$i]="${rss[$i]:-} $m"
      cpus[$i]="${cpus[$i]:-} $(awk "BEGIN{ printf \"%.2f\", $u + $s }")"
    done
  done
  rm -f "$out"
}

# median LIST: the median of a list of numbers; spread LIST: "min-max".
median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{v[NR]=$1} END{ if (NR % 2) print v[(NR+1)/2]; else printf "%.2f\n", (v[NR/2]+v[NR/2+1])/2 }'; }
spread() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk 'NR==1{lo=$1} {hi=$1} END{print lo "-" hi}'; }

report() {
  local entries="$1" i floor gen="" xor="" per med
  declare -A meds
  for i in "${!labels[@]}"; do meds[$i]=$(median "${times[$i]}"); done
  floor=${meds[0]}
  for i in "${!labels[@]}"; do
    case "${labels[$i]}" in genisoimage*) gen=${meds[$i]} ;; xorriso*) xor=${meds[$i]} ;; esac
  done
  printf "  %-28s %8s %13s %7s %10s %8s %7s %7s %7s\n" "" "median s" "spread s" "cpu s" "peak KiB" "B/entry" "floor" "geniso" "xorriso"
  for i in "${!labels[@]}"; do
    med=${meds[$i]}
    local peak; peak=$(median "${rss[$i]}" | cut -d. -f1)
    per=$(awk "BEGIN{ printf \"%.0f\", $peak * 1024 / $entries }")
    printf "  %-28s %8s %13s %7s %10s %8s %7s %7s %7s%s\n" "${labels[$i]}" "$med" "$(spread "${times[$i]}")" \
      "$(median "${cpus[$i]}")" "$peak" "$per" \
      "$(ratio "$med" "$floor")" "$(ratio "$med" "${gen:-0}")" "$(ratio "$med" "${xor:-0}")" \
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
  echo "== $name: $files files, $entries entries, $(du -sh --apparent-size "$tree" | cut -f1); load $(cut -d" " -f1-3 /proc/loadavg)"
  # warm the page cache once, like every contender gets it
  xargs -d '\n' cat < "$BENCH_DIR/list.txt" > /dev/null
  contenders "$tree" 0 "$name"
  measure 0
  report "$entries"
  if [[ " $TWO_CORE_TREES " == *" $name "* ]]; then
    echo "  -- two cores (taskset -c $TWO_CORES)"
    contenders "$tree" 0 "$name"
    measure 0 "taskset -c $TWO_CORES"
    report "$entries"
  fi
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

if [ "${BENCH_GENERATE_ONLY:-0}" = 1 ]; then
  for t in $TREES; do [ "$t" = sparse ] || make_tree "$t"; done
  exit 0
fi
echo "cores: $(nproc); rounds: $RUNS (interleaved; medians); load: $(cut -d' ' -f1-3 /proc/loadavg)"
for t in $TREES; do
  case "$t" in
  sparse) run_sparse ;;
  large | mixed | photo | small | many | empty | flat) run_tree "$t" ;;
  *) echo "unknown tree $t" >&2; exit 2 ;;
  esac
done
