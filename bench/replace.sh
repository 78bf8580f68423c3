#!/bin/bash
# What it costs to replace an existing image, on tmpfs, ext4 and xfs (loop
# devices made here; needs root, losetup, mkfs.ext4 and mkfs.xfs, else those
# rows are skipped):
#
#   cut+rewrite    open the old file, cut it to 0, write the new bytes, close
#                  (what the image writer did before it wrote a partial file)
#   fresh          write a new name where nothing was (a plain copy)
#   rename         write a partial file, rename it over the old one, close
#   sync+rename    the same with fdatasync before the rename (what the image
#                  writer does when it replaces an old image)
#
# and, with the program built (build/app/zorvane), a build of a 1 GiB tree
# over its own earlier image against the same build to a new name.
#
#   bench/replace.sh [MiB]     (default 1024; the median of three runs each)
set -euo pipefail
MIB=${1:-1024}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
ZORVANE=${ZORVANE:-$ROOT/build/app/zorvane}
WORK=$(mktemp -d /tmp/zorvane-replace.XXXXXX)
LOOPS=()
cleanup() {
    for m in "$WORK"/mnt-*; do mountpoint -q "$m" 2>/dev/null && umount "$m"; done
    for l in "${LOOPS[@]}"; do losetup -d "$l" 2>/dev/null || true; done
    rm -rf "$WORK"
}
trap cleanup EXIT

measure() {  # folder
    python3 - "$1" "$MIB" <<'EOF'
import os, sys, time, statistics
folder, mib = sys.argv[1], int(sys.argv[2])
block = os.urandom(1 << 20)
old = os.path.join(folder, "image.iso")
part = old + ".zorvane-partial"

def write_all(fd):
    for _ in range(mib):
        os.write(fd, block)

def make_old():
    fd = os.open(old, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    write_all(fd); os.fsync(fd); os.close(fd)
    os.sync()

def cut_rewrite():
    fd = os.open(old, os.O_WRONLY)
    os.ftruncate(fd, 0)
    write_all(fd); os.close(fd)

def fresh():
    os.unlink(old); os.sync()
    t = time.perf_counter()
    fd = os.open(old, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
    write_all(fd); os.close(fd)
    return time.perf_counter() - t

def rename(sync):
    fd = os.open(part, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
    write_all(fd)
    if sync:
        os.fdatasync(fd)
    os.rename(part, old); os.close(fd)

rows = []
for name, run in [("cut+rewrite", cut_rewrite), ("fresh", None), ("rename", lambda: rename(False)),
                  ("sync+rename", lambda: rename(True))]:
    times = []
    for _ in range(3):
        make_old()
        if run is None:
            times.append(fresh())
            continue
        t = time.perf_counter(); run(); times.append(time.perf_counter() - t)
    rows.append((name, statistics.median(times)))
base = dict(rows)["fresh"]
print("  ".join("%s %.2f s (%.2fx)" % (n, t, t / base) for n, t in rows))
os.unlink(old)
EOF
}

build() {  # folder: a 1 GiB tree built to a new name, then over that image
    [ -x "$ZORVANE" ] || return 0
    local src="$1/src" img="$1/tree.iso"
    mkdir -p "$src"
    for i in $(seq 1 16); do head -c $((MIB * 1048576 / 16)) /dev/urandom > "$src/f$i.bin"; done
    local fresh=() over=()
    for _ in 1 2 3; do
        rm -f "$img"; sync
        local t0=$(date +%s.%N); "$ZORVANE" -q "$src" "$img" || return 0; local t1=$(date +%s.%N)
        fresh+=("$(echo "$t1 - $t0" | bc)")
        sync
        t0=$(date +%s.%N); "$ZORVANE" -q "$src" "$img" || return 0; t1=$(date +%s.%N)
        over+=("$(echo "$t1 - $t0" | bc)")
    done
    med() { printf '%s\n' "$@" | sort -n | sed -n 2p; }
    echo "  zorvane: to a new name $(med "${fresh[@]}") s, over its earlier image $(med "${over[@]}") s"
    rm -rf "$src" "$img"
}

run_fs() {  # label, folder
    echo "$1 ($MIB MiB):"
    measure "$2"
    build "$2"
}

mkdir -p "$WORK/mnt-tmpfs"
if mount -t tmpfs -o size=$((MIB * 4 + 512))m tmpfs "$WORK/mnt-tmpfs" 2>/dev/null; then
    run_fs tmpfs "$WORK/mnt-tmpfs"
else
    echo "tmpfs: cannot mount here (not root?)"
fi
for fs in ext4 xfs; do
    mkdir -p "$WORK/mnt-$fs"
    truncate -s $((MIB * 4 + 1024))M "$WORK/$fs.img"
    if ! command -v "mkfs.$fs" >/dev/null || ! loop=$(losetup --find --show "$WORK/$fs.img" 2>/dev/null); then
        echo "$fs: no loop device or mkfs.$fs here"
        continue
    fi
    LOOPS+=("$loop")
    "mkfs.$fs" -q "$loop" >/dev/null 2>&1 || mkfs."$fs" -f "$loop" >/dev/null
    mount "$loop" "$WORK/mnt-$fs"
    run_fs "$fs" "$WORK/mnt-$fs"
    if [ "$fs" = ext4 ]; then
        mount -o remount,noauto_da_alloc "$WORK/mnt-$fs"
        echo "ext4 mounted noauto_da_alloc:"
        measure "$WORK/mnt-$fs"
    fi
    umount "$WORK/mnt-$fs"
done
echo "the plain-disk folder of this machine ($(df -T /tmp | awk 'NR==2 {print $2}')):"
mkdir -p "$WORK/disk"
measure "$WORK/disk"
