#!/bin/bash
# Injects faults into builds that replace an existing image and prints, for
# each, the exit status, the last message line and the state of the old
# image afterwards (kept byte for byte, or not) and of a partial file beside
# it. Disk-full cases use a small tmpfs (root only; skipped otherwise).
#
#   scripts/output_faults.sh        (uses build/app/zorvane)
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
ZORVANE=${ZORVANE:-$ROOT/build/app/zorvane}
WORK=$(mktemp -d /tmp/zorvane-faults.XXXXXX)
trap 'mountpoint -q "$WORK/full" && umount "$WORK/full"; rm -rf "$WORK"' EXIT
export LC_ALL=C.UTF-8 LANG=C.UTF-8 LANGUAGE=en

SRC=$WORK/src
mkdir -p "$SRC/a" "$SRC/z"
head -c $((64 << 20)) /dev/urandom > "$SRC/a/big.bin"
head -c $((8 << 20)) /dev/urandom > "$SRC/z/late.bin"
echo small > "$SRC/z/small.txt"

printf '| %-34s | %-4s | %-56s | %-22s | %-8s |\n' fault exit "last message" "old image after" partial
printf '|%s|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..36})" ------ "$(printf -- '-%.0s' {1..58})" \
    "$(printf -- '-%.0s' {1..24})" ----------

row() {  # fault, exit, stderr file, image, old copy
    local state partial last
    if [ ! -e "$4" ]; then state="no file"
    elif cmp -s "$4" "$5"; then state="kept byte for byte"
    elif [ "$2" = 0 ] && "$ZORVANE" --verify "$4" "$SRC" >/dev/null 2>&1; then state="replaced: complete new"
    else state="DAMAGED"; fi
    partial=$([ -e "$4.zorvane-partial" ] && echo left || echo none)
    last=$(grep -v '^$' "$3" | tail -1 | sed 's/^zorvane: //' | cut -c1-56)
    printf '| %-34s | %-4s | %-56s | %-22s | %-8s |\n' "$1" "$2" "$last" "$state" "$partial"
}

# Runs a build of $SRC over the image $1 while calling "$2" with the pid.
run_while() {
    local image=$1 action=$2
    "$ZORVANE" "$SRC" "$image" 2> "$WORK/err" &
    local pid=$!
    $action "$pid" "$image"
    wait "$pid"
    echo $?
}

wait_partial() {  # image, bytes, pid
    for _ in $(seq 1 20000); do
        local s
        s=$(stat -c %s "$1.zorvane-partial" 2>/dev/null || echo 0)
        [ "$s" -ge "$2" ] && return 0
        kill -0 "$3" 2>/dev/null || return 1
        sleep 0.001
    done
}

IMAGE=$WORK/out/image.iso
mkdir -p "$WORK/out"
# The old image: the same tree under another label, so that a replaced
# image never equals it.
"$ZORVANE" -q -l OLD "$SRC" "$IMAGE" || exit 1
cp "$IMAGE" "$WORK/old.iso"
SIZE=$(stat -c %s "$IMAGE")
# Pages it takes on a tmpfs (its zero runs are holes).
PAGES=$((($(stat -c %b "$IMAGE") * 512 + 4095) / 4096))

# Disk full at the start, in the middle and at the last sector: a tmpfs that
# holds the old image and that much more.
if mkdir -p "$WORK/full" && mount -t tmpfs -o size=$((SIZE + 8192)) tmpfs "$WORK/full" 2>/dev/null; then
    umount "$WORK/full"
    for where in start middle last; do
        case $where in
            start) room=0 ;;
            middle) room=$((PAGES / 2)) ;;
            last) room=$((PAGES - 1)) ;;
        esac
        mount -t tmpfs -o size=$(((PAGES + room) * 4096)) tmpfs "$WORK/full"
        cp --sparse=always "$WORK/old.iso" "$WORK/full/image.iso"
        "$ZORVANE" "$SRC" "$WORK/full/image.iso" 2> "$WORK/err"
        row "disk full at the $where" $? "$WORK/err" "$WORK/full/image.iso" "$WORK/old.iso"
        umount "$WORK/full"
    done
else
    echo "| disk full: no tmpfs (not root) |"
fi

# Ctrl-C and SIGTERM at 20 moments (0% to 95% of the partial file).
for sig in INT TERM; do
    for pct in 0 10 20 30 40 50 60 70 80 90; do
        [ "$sig" = TERM ] && pct=$((pct + 5))
        cp "$WORK/old.iso" "$IMAGE"
        signal_at() { wait_partial "$2" $((SIZE * pct / 100 + 1)) "$1"; kill -"$sig" "$1"; }
        rc=$(run_while "$IMAGE" signal_at)
        row "SIG$sig at $pct%" "$rc" "$WORK/err" "$IMAGE" "$WORK/old.iso"
    done
done

# kill -9 in the middle, then the next run.
cp "$WORK/old.iso" "$IMAGE"
kill_at() { wait_partial "$2" $((SIZE / 2)) "$1"; kill -KILL "$1"; }
rc=$(run_while "$IMAGE" kill_at)
row "kill -9 at 50%" "$rc" "$WORK/err" "$IMAGE" "$WORK/old.iso"
"$ZORVANE" -q "$SRC" "$IMAGE" 2> "$WORK/err"
rc=$?
state=$([ -e "$IMAGE.zorvane-partial" ] && echo left || echo none)
printf '| %-34s | %-4s | %-56s | %-22s | %-8s |\n' "the next run after kill -9" "$rc" "" "replaced (new image)" "$state"

# The source changes while the image is written (at 5%, during big.bin).
for fault in vanished fifo grew shrank; do
    cp "$WORK/old.iso" "$IMAGE"
    head -c $((8 << 20)) /dev/urandom > "$SRC/z/late.bin"
    change_at() {
        wait_partial "$2" $((SIZE / 20)) "$1"
        case $fault in
            vanished) rm -f "$SRC/z/late.bin" ;;
            fifo) rm -f "$SRC/z/late.bin"; mkfifo "$SRC/z/late.bin" ;;
            grew) echo more >> "$SRC/z/late.bin" ;;
            shrank) truncate -s 1000 "$SRC/z/late.bin" ;;
        esac
    }
    rc=$(run_while "$IMAGE" change_at)
    row "source file $fault while written" "$rc" "$WORK/err" "$IMAGE" "$WORK/old.iso"
    rm -f "$SRC/z/late.bin"
done

# The image's own name: a FIFO put in its place while it is written.
cp "$WORK/old.iso" "$IMAGE"
head -c $((8 << 20)) /dev/urandom > "$SRC/z/late.bin"
swap_at() { wait_partial "$2" $((SIZE / 2)) "$1"; rm -f "$2"; mkfifo "$2"; }
rc=$(run_while "$IMAGE" swap_at)
kind=$(stat -c %F "$IMAGE")
printf '| %-34s | %-4s | %-56s | %-22s | %-8s |\n' "FIFO put at the image's name" "$rc" \
    "$(grep -v '^$' "$WORK/err" | tail -1 | sed 's/^zorvane: //' | cut -c1-56)" "$kind (left alone)" \
    "$([ -e "$IMAGE.zorvane-partial" ] && echo left || echo none)"
