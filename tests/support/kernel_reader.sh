#!/usr/bin/env bash
# kernel_reader.sh IMAGE FSTYPE OPTIONS [IMAGE FSTYPE OPTIONS]...
#
# Mounts images with the Linux kernel's own isofs and udf drivers, which a
# container cannot load: a Debian kernel boots in QEMU (TCG emulation: a
# /dev/kvm inside a container is often there yet not usable) with a busybox
# initramfs, every distinct
# IMAGE is attached once as a read-only virtio disk, and each
# (IMAGE, FSTYPE, OPTIONS) triple is one mount, so one boot reads several
# images in several views ("ro" for Rock Ridge, "ro,norock" for Joliet,
# "ro,norock,nojoliet" for plain ISO 9660, FSTYPE udf for UDF).
#
# Prints what the guest read, one mount after the other:
#   V n FSTYPE OPTIONS IMAGE    a mount begins
#   R 0 | R 1 message           the mount worked, or the kernel refused it
#   E ...                       one entry (kernel_reader_guest.c gives the fields)
#   X message                   the walk failed somewhere
#   K message                   what the kernel logged during this mount
#   W n                         the mount is done
# and "==END==" last. Exit status 0 when the guest ran to the end, 2 when it
# could not be prepared or started, 3 when the guest did not finish (the
# reason, and the end of its console, on standard error).
#
# The kernel, the initramfs and the guest's lister are prepared once into
# ZORVANE_KERNEL_DIR (default ${TMPDIR:-/tmp}/zorvane-kernel-reader-UID),
# under a lock, and rebuilt when this script or the lister change. That
# needs qemu-system-x86, busybox-static, cpio and a C compiler (installed
# with apt-get when missing and run as root), and apt-get download of the
# Debian kernel package that linux-image-amd64 depends on, unpacked with
# dpkg -x. ZORVANE_KERNEL_ACCEL=kvm (or kvm:tcg) asks for KVM.
set -u
here=$(cd "$(dirname "$0")" && pwd)
dir=${ZORVANE_KERNEL_DIR:-${TMPDIR:-/tmp}/zorvane-kernel-reader-$(id -u)}
accel=${ZORVANE_KERNEL_ACCEL:-tcg}

fail() { echo "kernel_reader: $*" >&2; exit 2; }

[ $# -ge 3 ] && [ $(($# % 3)) -eq 0 ] || fail "usage: kernel_reader.sh IMAGE FSTYPE OPTIONS [IMAGE FSTYPE OPTIONS]..."

static_busybox() {
    local b
    b=$(command -v busybox) || return 1
    ! ldd "$b" >/dev/null 2>&1
}

# Installs what is missing (as root only) and builds the guest into $dir.
prepare() {
    local missing=()
    command -v qemu-system-x86_64 >/dev/null || missing+=(qemu-system-x86)
    static_busybox || missing+=(busybox-static)
    command -v cpio >/dev/null || missing+=(cpio)
    command -v cc >/dev/null || missing+=(gcc libc6-dev)
    if [ ${#missing[@]} -gt 0 ]; then
        [ "$(id -u)" -eq 0 ] || fail "missing Debian packages: ${missing[*]} (apt-get install them as root)"
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null 2>&1 ||
            fail "apt-get install ${missing[*]} failed"
    fi
    local stamp
    stamp=$(cat "$0" "$here/kernel_reader_guest.c" | md5sum | cut -d' ' -f1)
    [ -f "$dir/stamp" ] && [ "$(cat "$dir/stamp")" = "$stamp" ] && [ -f "$dir/vmlinuz" ] && [ -f "$dir/initrd.gz" ] && return 0
    # The modules the guest loads, under lib/modules/VERSION/kernel/.
    local modules="drivers/virtio/virtio_ring drivers/virtio/virtio drivers/virtio/virtio_pci_legacy_dev
        drivers/virtio/virtio_pci_modern_dev drivers/virtio/virtio_pci drivers/block/virtio_blk
        drivers/cdrom/cdrom lib/crc-itu-t fs/isofs/isofs fs/udf/udf fs/nls/nls_utf8" m
    if [ ! -d "$dir/root/boot" ]; then
        # Only the kernel and these modules are kept of the package.
        local pkg k
        pkg=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-/ {print $2; exit}')
        [ -n "$pkg" ] || fail "apt-cache knows no linux-image-amd64"
        rm -rf "$dir/root" "$dir/root.new" "$dir"/*.deb
        (cd "$dir" && apt-get download "$pkg" >/dev/null 2>&1) || fail "apt-get download $pkg failed"
        dpkg -x "$dir/$pkg"_*.deb "$dir/root.new" || fail "dpkg -x of $pkg failed"
        rm -f "$dir"/*.deb
        k=$(cd "$dir/root.new" && echo lib/modules/*)
        mkdir -p "$dir/root/boot" "$dir/root/modules"
        cp "$dir"/root.new/boot/vmlinuz-* "$dir/root/boot/" || fail "no kernel in $pkg"
        for m in $modules; do
            cp "$dir/root.new/$k/kernel/$m.ko" "$dir/root/modules/" || fail "module $m is not in $pkg"
        done
        rm -rf "$dir/root.new"
    fi
    local ir=$dir/ir
    cp "$dir"/root/boot/vmlinuz-* "$dir/vmlinuz" || fail "no kernel in $dir/root"
    rm -rf "$ir"
    mkdir -p "$ir"/bin "$ir"/mod "$ir"/mnt "$ir"/proc "$ir"/sys "$ir"/dev "$ir"/tmp
    cp "$(command -v busybox)" "$ir/bin/busybox"
    cc -static -O2 -o "$ir/bin/lister" "$here/kernel_reader_guest.c" -lm || fail "the guest's lister does not build"
    for m in $modules; do
        cp "$dir/root/modules/${m##*/}.ko" "$ir/mod/" || fail "module $m is missing from $dir/root"
    done
    # The guest: modules in dependency order, the control disk (serial
    # "zctl") found by its serial, the job read from its first 64 KiB, each
    # mount listed into /tmp/out, which is written back from 64 KiB on.
    cat >"$ir/init" <<'INIT'
#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc; mount -t sysfs sys /sys; mount -t devtmpfs dev /dev
: >/tmp/out
for m in virtio_ring virtio virtio_pci_legacy_dev virtio_pci_modern_dev virtio_pci virtio_blk cdrom crc-itu-t nls_utf8 isofs udf; do
    insmod /mod/$m.ko 2>/dev/null || echo "X insmod $m failed" >>/tmp/out; done
disk() {
    for s in /sys/block/vd*/serial; do
        [ "$(cat "$s" 2>/dev/null)" = "$1" ] && { d=${s%/serial}; echo "${d##*/}"; return 0; }
    done
    return 1
}
i=0; while ! ctl=$(disk zctl) && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done
dd if=/dev/$ctl bs=65536 count=1 2>/dev/null | tr -d '\000' >/tmp/job
dmesg -c >/dev/null
n=0
while IFS='	' read -r serial fs opts name; do
    [ -n "$serial" ] || continue
    n=$((n+1))
    echo "V $n $fs $opts $name" >>/tmp/out
    dev=$(disk "$serial")
    mkdir -p /mnt/$n
    if [ -z "$dev" ]; then
        echo "R 1 no disk $serial" >>/tmp/out
    elif mount -t "$fs" -o "$opts" /dev/$dev /mnt/$n 2>/tmp/err; then
        echo "R 0" >>/tmp/out
        /bin/lister /mnt/$n >>/tmp/out 2>&1
        umount /mnt/$n
    else
        echo "R 1 $(tr '\n' ' ' </tmp/err)" >>/tmp/out
    fi
    dmesg -c | sed -e 's/^\[[^]]*\] *//' -e 's/^/K /' >>/tmp/out
    echo "W $n" >>/tmp/out
done </tmp/job
echo "==END==" >>/tmp/out
dd if=/tmp/out of=/dev/$ctl bs=65536 seek=1 conv=fsync 2>/dev/null
sync
poweroff -f
INIT
    chmod +x "$ir/init"
    (cd "$ir" && find . | cpio -o -H newc 2>/dev/null | gzip -1) >"$dir/initrd.gz.new" || fail "cpio failed"
    mv "$dir/initrd.gz.new" "$dir/initrd.gz"
    echo "$stamp" >"$dir/stamp"
}

mkdir -p "$dir" || fail "cannot create $dir"
exec 9>"$dir/lock"
flock 9 || fail "cannot lock $dir"
(prepare) || exit 2
flock -u 9

work=$(mktemp -d) || fail "mktemp failed"
trap 'rm -rf "$work"' EXIT
# One disk per distinct image, one job line per mount.
declare -A serial_of=()
drives=()
: >"$work/job"
while [ $# -gt 0 ]; do
    img=$1 fs=$2 opts=$3
    shift 3
    [ -r "$img" ] || fail "cannot read $img"
    if [ -z "${serial_of[$img]+x}" ]; then
        s=zimg${#serial_of[@]}
        serial_of[$img]=$s
        esc=${img//,/,,}
        drives+=(-drive "if=none,id=$s,file=$esc,format=raw,readonly=on" -device "virtio-blk-pci,drive=$s,serial=$s")
    fi
    printf '%s\t%s\t%s\t%s\n' "${serial_of[$img]}" "$fs" "$opts" "$img" >>"$work/job"
done
[ "$(wc -c <"$work/job")" -lt 65536 ] || fail "too many mounts for one boot"
truncate -s 64M "$work/job" || fail "truncate failed"
# Time limit: two minutes plus one for every 100 MiB of images (md5 runs in
# the guest, slowly under emulation).
bytes=0
for img in "${!serial_of[@]}"; do bytes=$((bytes + $(stat -L -c %s "$img"))); done
limit=$((120 + bytes / (100 * 1024 * 1024) * 60))
timeout "$limit" qemu-system-x86_64 -machine "accel=$accel" -m 512 -smp 1 -nographic -no-reboot \
    -kernel "$dir/vmlinuz" -initrd "$dir/initrd.gz" \
    -append "console=ttyS0 quiet loglevel=3 panic=-1" \
    -drive "if=none,id=zctl,file=$work/job,format=raw" -device "virtio-blk-pci,drive=zctl,serial=zctl" \
    "${drives[@]}" </dev/null >"$work/console" 2>&1
rc=$?
tail -c +65537 "$work/job" | tr -d '\000' >"$work/out"
if ! grep -q '^==END==$' "$work/out"; then
    echo "kernel_reader: the guest did not finish (qemu exit $rc); its console:" >&2
    tr -d '\r' <"$work/console" | tail -n 30 >&2
    exit 3
fi
cat "$work/out"
