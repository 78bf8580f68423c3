#!/usr/bin/env bash
# Byte-for-byte check of two builds of the program: every tree in every kind
# (with and without Rock Ridge) is built by both, and the images and the
# printed sector maps (--map) compared with cmp. For changes meant to leave
# the images as they are (speed work, refactoring). Not part of the tests.
#
#   bench/compare.sh BASELINE [NEW]     (NEW: build/app/zorvane)
#
# Settings (environment):
#   BENCH_DIR        where the trees and images go (default $TMPDIR/zorvane-bench)
#   COMPARE_TREES    folders to build (default: the edge tree made here, and
#                    the small and mixed trees of bench/run.sh when present)
#   COMPARE_KINDS    kinds (default: joliet bridge udf udf250)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
BASE="${1:?usage: compare.sh BASELINE [NEW]}"
NEW="${2:-$here/../build/app/zorvane}"
BENCH_DIR="${BENCH_DIR:-${TMPDIR:-/tmp}/zorvane-bench}"
KINDS="${COMPARE_KINDS:-joliet bridge udf udf250}"
export SOURCE_DATE_EPOCH=1700000000 TZ=UTC LC_ALL=C.UTF-8

# The edge tree: sizes on both sides of every block and threshold the
# writer knows, and sparse files with holes at the start, the middle, the
# end and off sector boundaries.
edges="$BENCH_DIR/edges"
if [ ! -f "$edges.done-2" ]; then
  rm -rf "$edges" "$edges".done-*; mkdir -p "$edges/sparse" "$edges/sizes"
  python3 - "$edges" <<'PY'
import os, random, sys
root = sys.argv[1]
rnd = random.Random(7)
blob = bytes(rnd.getrandbits(8) for _ in range(1 << 20)) * 40
M = 1 << 20
sizes = [0, 1, 2047, 2048, 2049, 65535, 65536, 262144 + 1, M - 1, M, M + 1, 2 * M - 2048, 3 * M + 5,
         4 * M - 1, 4 * M, 4 * M + 2049, 8 * M - 1, 8 * M + 3, 16 * M, 17 * M + 1000, 33 * M + 7]
for i, size in enumerate(sizes):
    with open(os.path.join(root, 'sizes', 'f%02d_%d.bin' % (i, size)), 'wb') as f:
        f.write(blob[i:i + size])
for i in range(300):
    with open(os.path.join(root, 'sizes', 'small%03d.txt' % i), 'wb') as f:
        f.write(blob[i:i + rnd.choice([0, 10, 3000, 70000])])
# (size, [(offset, length) of data])
sparse = [(10 * M, [(0, 4096), (5 * M, 1)]),
          (6 * M, [(6 * M - 100, 100)]),
          (6 * M, []),
          (3 * M + 17, [(1000, 2000), (2 * M + 100, 5000)]),
          (512 * 1024, [(300 * 1024, 10)]),
          (40 * M, [(i * 4 * M + 2048 * i, 70000) for i in range(10)])]
for i, (size, runs) in enumerate(sparse):
    path = os.path.join(root, 'sparse', 's%d.bin' % i)
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    for off, n in runs:
        os.pwrite(fd, blob[off % 1000:off % 1000 + n], off)
    os.ftruncate(fd, size)
    os.close(fd)
PY
  touch "$edges.done-2"
fi

trees="${COMPARE_TREES:-$edges $(for t in small mixed; do [ ! -d "$BENCH_DIR/$t" ] || echo "$BENCH_DIR/$t"; done)}"
# Images and maps of this run in a folder of its own: several runs may share
# BENCH_DIR.
out="$(mktemp -d "$BENCH_DIR/compare.XXXXXX")"
trap 'rm -rf "$out"' EXIT
a="$out/a.img"; b="$out/b.img"
ma="$out/a.map"; mb="$out/b.map"
status=0
for tree in $trees; do
  for k in $KINDS; do
    for rr in "" -R; do
      case "$k" in udf|udf250) [ -n "$rr" ] && continue ;; esac
      # The sector map printed by each (the image path is not part of it).
      rm -f "$ma" "$mb"
      "$BASE" --map --kind "$k" $rr "$tree" >"$ma" 2>&1 || { echo "baseline --map failed: $tree $k $rr"; status=1; }
      "$NEW" --map --kind "$k" $rr "$tree" >"$mb" 2>&1 || { echo "new build --map failed: $tree $k $rr"; status=1; }
      if cmp -s "$ma" "$mb"; then
        echo "same   $(basename "$tree") $k $rr --map ($(wc -l <"$mb") lines)"
      else
        echo "DIFFER $(basename "$tree") $k $rr --map: $(diff "$ma" "$mb" | head -3 | tr '\n' ' ')"; status=1
      fi
      rm -f "$a" "$b"
      "$BASE" --kind "$k" $rr "$tree" "$a" >/dev/null 2>&1 || { echo "baseline failed: $tree $k $rr"; status=1; continue; }
      "$NEW" --kind "$k" $rr "$tree" "$b" >/dev/null 2>&1 || { echo "new build failed: $tree $k $rr"; status=1; continue; }
      if cmp -s "$a" "$b"; then
        echo "same   $(basename "$tree") $k $rr ($(stat -c %s "$b") bytes, $(stat -c %b "$b") blocks / $(stat -c %b "$a") before)"
      else
        echo "DIFFER $(basename "$tree") $k $rr: $(cmp "$a" "$b" 2>&1 | head -1)"; status=1
      fi
    done
  done
done
exit $status
