#!/usr/bin/python3
"""Mutation benchmark of zorvane --verify (run by bench/mutation.sh).

For a small image of each kind, every byte of every structure that the
planner's sector map (--map) names is damaged in turn (XOR 0x01), then a set
of field-level changes is made: both halves of every both-endian field of
the volume descriptors and directory records, and every byte of each UDF
descriptor with its tag checksum and CRC made right again. Each damaged
image is given to zorvane --verify (with the source folder) and to the
outside readers; a reader "notices" when its listing or extraction differs
from the one of the undamaged image, or its exit status does.

Prints, per structure and per field, the damages, how many --verify
detected (exit 1 or 3), how many any reader noticed, and the damages that a
reader noticed and --verify passed (those that matter), by field.
"""

import hashlib
import multiprocessing
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile

ZORVANE = os.environ.get("ZORVANE_BINARY", "build/app/zorvane")
JOBS = int(os.environ.get("BENCH_JOBS", "6"))
STRIDE = int(os.environ.get("BENCH_MUTATION_STRIDE", "3"))
KINDS = os.environ.get("BENCH_MUTATION_KINDS", "joliet bridge udf udf250 joliet+R bridge+R").split()
# Only the structures whose name matches this pattern (default: all).
STRUCTURES = re.compile(os.environ.get("BENCH_MUTATION_STRUCTURES", ""))
# When set, each damage that a reader noticed and --verify passed is listed
# in this file (its offset, field, damage and readers), to look at one by one.
MISSED_FILE = os.environ.get("BENCH_MUTATION_MISSED", "")
# Zero bytes after a sector's last non-zero byte that are still damaged one
# by one; beyond them every ZERO_SAMPLE-th byte.
ZERO_TAIL = 16
ZERO_SAMPLE = 64
TIMEOUT = 20
SECTOR = 2048

ENV = dict(os.environ, LC_ALL="C", TZ="UTC", SOURCE_DATE_EPOCH="1700000000")

# --- The source tree and the images ----------------------------------------


def make_tree(root):
    files = {
        "readme.txt": b"read me\n",
        "a long file name.data": bytes(range(256)) * 20,
        "sub/b.bin": os.urandom(5000),
        "sub/deeper/Long Name File.text": b"x\n",
        "empty": b"",
    }
    for path, data in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)
    for dirpath, dirnames, filenames in os.walk(root, topdown=False):
        for n in filenames + dirnames:
            os.utime(os.path.join(dirpath, n), (1690000000, 1690000000))
    os.utime(root, (1690000000, 1690000000))


def kind_args(kind):
    """A kind's options: "bridge+R" is the bridge kind with Rock Ridge (-R)."""
    base, _, extra = kind.partition("+")
    return ["-k", base] + (["-" + extra] if extra else [])


def sector_map(kind, src):
    out = subprocess.run([ZORVANE, "--map"] + kind_args(kind) + [src], env=ENV, capture_output=True, text=True,
                         check=True).stdout
    extents = []
    for line in out.splitlines():
        m = re.match(r"^(\d+)(?:-(\d+))?\s{2,}(.*)$", line)
        if not m:
            continue
        first = int(m.group(1))
        last = int(m.group(2) or m.group(1))
        what = m.group(3)
        if what == "zero" or what.startswith("data of"):
            continue
        extents.append((first, last, what))
    return extents


def structure_name(what):
    """The structure's family, without the names of files and blocks."""
    w = re.sub(r" \(.*\)$", "", what)
    w = re.sub(r" of .*$", "", w)
    return w


# --- Field names -------------------------------------------------------------

PVD_FIELDS = [
    (0, 1, "Volume Descriptor Type"), (1, 5, "Standard Identifier"), (6, 1, "Volume Descriptor Version"),
    (7, 1, "unused 7 / Volume Flags"), (8, 32, "System Identifier"), (40, 32, "Volume Identifier"),
    (72, 8, "unused 72"), (80, 8, "Volume Space Size"), (88, 32, "unused 88 / Escape Sequences"),
    (120, 4, "Volume Set Size"), (124, 4, "Volume Sequence Number"), (128, 4, "Logical Block Size"),
    (132, 8, "Path Table Size"), (140, 4, "Location of Type L Path Table"),
    (144, 4, "Location of Optional Type L Path Table"), (148, 4, "Location of Type M Path Table"),
    (152, 4, "Location of Optional Type M Path Table"), (156, 34, "Root Directory Record"),
    (190, 128, "Volume Set Identifier"), (318, 128, "Publisher Identifier"),
    (446, 128, "Data Preparer Identifier"), (574, 128, "Application Identifier"),
    (702, 37, "Copyright File Identifier"), (739, 37, "Abstract File Identifier"),
    (776, 37, "Bibliographic File Identifier"), (813, 17, "Volume Creation Date"),
    (830, 17, "Volume Modification Date"), (847, 17, "Volume Expiration Date"),
    (864, 17, "Volume Effective Date"), (881, 1, "File Structure Version"), (882, 1, "Reserved 882"),
    (883, 512, "Application Use"), (1395, 653, "Reserved 1395"),
]
RECORD_FIELDS = [
    (0, 1, "Length of Directory Record"), (1, 1, "Extended Attribute Record Length"),
    (2, 8, "Location of Extent"), (10, 8, "Data Length"), (18, 7, "Recording Date and Time"),
    (25, 1, "File Flags"), (26, 1, "File Unit Size"), (27, 1, "Interleave Gap Size"),
    (28, 4, "Volume Sequence Number"), (32, 1, "Length of File Identifier"),
]
PATH_FIELDS = [
    (0, 1, "Length of Directory Identifier"), (1, 1, "Extended Attribute Record Length"),
    (2, 4, "Location of Extent"), (6, 2, "Parent Directory Number"),
]
TAG_FIELDS = [
    (0, 2, "Tag Identifier"), (2, 2, "Descriptor Version"), (4, 1, "Tag Checksum"), (5, 1, "Reserved"),
    (6, 2, "Tag Serial Number"), (8, 2, "Descriptor CRC"), (10, 2, "Descriptor CRC Length"),
    (12, 4, "Tag Location"),
]
UDF_NAMES = {
    1: "Primary Volume Descriptor", 2: "Anchor", 3: "Volume Descriptor Pointer", 4: "Implementation Use VD",
    5: "Partition Descriptor", 6: "Logical Volume Descriptor", 7: "Unallocated Space Descriptor",
    8: "Terminating Descriptor", 9: "Logical Volume Integrity Descriptor", 256: "File Set Descriptor",
    257: "File Identifier Descriptor", 261: "File Entry", 266: "Extended File Entry",
}
FE_FIELDS = [
    (16, 20, "ICB Tag"), (36, 4, "Uid"), (40, 4, "Gid"), (44, 4, "Permissions"), (48, 2, "File Link Count"),
    (50, 1, "Record Format"), (51, 1, "Record Display Attributes"), (52, 4, "Record Length"),
    (56, 8, "Information Length"), (64, 8, "Logical Blocks Recorded"), (72, 12, "Access Time"),
    (84, 12, "Modification Time"), (96, 12, "Attribute Time"), (108, 4, "Checkpoint"),
    (112, 16, "Extended Attribute ICB"), (128, 32, "Implementation Identifier"), (160, 8, "Unique Id"),
    (168, 4, "Length of Extended Attributes"), (172, 4, "Length of Allocation Descriptors"),
]
EFE_FIELDS = [
    (16, 20, "ICB Tag"), (36, 4, "Uid"), (40, 4, "Gid"), (44, 4, "Permissions"), (48, 2, "File Link Count"),
    (56, 8, "Information Length"), (64, 8, "Object Size"), (72, 8, "Logical Blocks Recorded"),
    (80, 12, "Access Time"), (92, 12, "Modification Time"), (104, 12, "Creation Time"),
    (116, 12, "Attribute Time"), (128, 4, "Checkpoint"), (136, 16, "Extended Attribute ICB"),
    (152, 16, "Stream Directory ICB"), (168, 32, "Implementation Identifier"), (200, 8, "Unique Id"),
    (208, 4, "Length of Extended Attributes"), (212, 4, "Length of Allocation Descriptors"),
]
FID_FIELDS = [
    (16, 2, "File Version Number"), (18, 1, "File Characteristics"), (19, 1, "Length of File Identifier"),
    (20, 16, "ICB"), (36, 2, "Length of Implementation Use"),
]


def in_table(table, offset, rest):
    for start, width, name in table:
        if start <= offset < start + width:
            return name
    return rest


def iso_record_field(data, offset):
    """The field of a directory extent's byte: walks the records."""
    at = 0
    while at < len(data):
        length = data[at]
        if length == 0:
            nxt = (at // SECTOR + 1) * SECTOR
            if offset < nxt:
                return "after the last record"
            at = nxt
            continue
        if at <= offset < at + length:
            rel = offset - at
            name_len = data[at + 32] if at + 32 < len(data) else 0
            if rel < 33:
                return "record " + in_table(RECORD_FIELDS, rel, "?")
            if rel < 33 + name_len:
                return "record File Identifier"
            return "record padding / System Use"
        at += length
    return "after the last record"


def path_table_field(data, offset):
    at = 0
    while at + 8 <= len(data) and data[at] != 0:
        length = 8 + data[at] + (data[at] & 1)
        if at <= offset < at + length:
            rel = offset - at
            return "record " + (in_table(PATH_FIELDS, rel, "Directory Identifier / padding"))
        at += length
    return "after the last record"


def udf_field(sector_bytes, offset):
    tag = struct.unpack_from("<H", sector_bytes, 0)[0] if len(sector_bytes) >= 16 else 0
    name = UDF_NAMES.get(tag)
    if name is None:
        return "byte %d" % offset
    if tag == 257:
        # An identifier stream: find the FID the byte lies in.
        at = 0
        while at + 38 <= len(sector_bytes) and struct.unpack_from("<H", sector_bytes, at)[0] == 257:
            l_fi = sector_bytes[at + 19]
            l_iu = struct.unpack_from("<H", sector_bytes, at + 36)[0]
            length = (38 + l_iu + l_fi + 3) // 4 * 4
            if at <= offset < at + length:
                rel = offset - at
                if rel < 16:
                    return "FID " + in_table(TAG_FIELDS, rel, "?")
                if rel < 38:
                    return "FID " + in_table(FID_FIELDS, rel, "?")
                if rel < 38 + l_iu:
                    return "FID Implementation Use"
                if rel < 38 + l_iu + l_fi:
                    return "FID File Identifier"
                return "FID padding"
            at += length
        return "after the last FID"
    if offset < 16:
        return name + " " + in_table(TAG_FIELDS, offset, "?")
    if tag == 261:
        return name + " " + in_table(FE_FIELDS, offset, "EA / allocation descriptors / after")
    if tag == 266:
        return name + " " + in_table(EFE_FIELDS, offset, "EA / allocation descriptors / after")
    return name + " body"


def field_of(what, sector_bytes, extent_bytes, offset_in_extent):
    fam = structure_name(what)
    off = offset_in_extent % SECTOR
    if "volume descriptor" in fam and not fam.startswith("UDF"):
        if "terminator" in fam:
            return in_table(PVD_FIELDS[:3], off, "after the head")
        return in_table(PVD_FIELDS, off, "?")
    if "path table" in fam:
        return path_table_field(extent_bytes, offset_in_extent)
    if "directory extent" in fam:
        return iso_record_field(extent_bytes, offset_in_extent)
    if "recognition sequence" in fam:
        return "descriptor %d byte %d" % (offset_in_extent // SECTOR, off)
    if fam.startswith("UDF"):
        return udf_field(sector_bytes, off)
    return "byte %d" % off


# --- Tags (ECMA-167 3/7.2) -----------------------------------------------------


def crc_itu(data):
    crc = 0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else (crc << 1)
            crc &= 0xFFFF
    return crc


def retag(buf, start):
    """Makes the tag at buf[start] right again: CRC over its CRC length, then checksum."""
    crc_len = struct.unpack_from("<H", buf, start + 10)[0]
    body = bytes(buf[start + 16:start + 16 + crc_len])
    struct.pack_into("<H", buf, start + 8, crc_itu(body))
    buf[start + 4] = 0
    buf[start + 4] = sum(buf[start:start + 16]) & 0xFF


def valid_tag(buf, start):
    if start + 16 > len(buf):
        return False
    return (sum(buf[start:start + 4]) + sum(buf[start + 5:start + 16])) & 0xFF == buf[start + 4] and \
        struct.unpack_from("<H", buf, start)[0] in UDF_NAMES


# --- The damages ---------------------------------------------------------------


def byte_damages(image, extents):
    """(offset, description, field, structure, retag-start or -1) for every byte damage."""
    out = []
    for first, last, what in extents:
        ext = image[first * SECTOR:(last + 1) * SECTOR]
        for s in range(first, last + 1):
            sec = image[s * SECTOR:(s + 1) * SECTOR]
            nz = max((i for i in range(SECTOR) if sec[i] != 0), default=-1)
            for i in range(0, SECTOR, 1):
                if i > nz + ZERO_TAIL and i % ZERO_SAMPLE != 0:
                    continue
                if i % STRIDE != 0:
                    continue
                rel = (s - first) * SECTOR + i
                out.append((s * SECTOR + i, "byte", field_of(what, sec, ext, rel), structure_name(what), -1))
    return out


def field_damages(image, extents):
    """Both halves of both-endian fields (ISO), and byte damages with the tag made right again (UDF)."""
    out = []
    for first, last, what in extents:
        fam = structure_name(what)
        if "volume descriptor" in fam and not fam.startswith("UDF") and "terminator" not in fam:
            base = first * SECTOR
            for off, width in ((80, 8), (120, 4), (124, 4), (128, 4), (132, 8)):
                out.append((base + off, "both halves %d" % width, in_table(PVD_FIELDS, off, "?"), fam, -2 - width))
            # The root record inside the descriptor.
            for off, width in ((2, 8), (10, 8), (28, 4)):
                out.append((base + 156 + off, "both halves %d" % width,
                            "Root Directory Record " + in_table(RECORD_FIELDS, off, "?"), fam, -2 - width))
        if "directory extent" in fam:
            at = first * SECTOR
            end = (last + 1) * SECTOR
            while at < end:
                length = image[at]
                if length == 0:
                    at = (at // SECTOR + 1) * SECTOR
                    continue
                for off, width in ((2, 8), (10, 8), (28, 4)):
                    out.append((at + off, "both halves %d" % width, "record " + in_table(RECORD_FIELDS, off, "?"),
                                fam, -2 - width))
                at += length
        if fam.startswith("UDF") and "recognition" not in fam:
            for s in range(first, last + 1):
                starts = []
                sec = image[s * SECTOR:(s + 1) * SECTOR]
                if valid_tag(sec, 0):
                    if struct.unpack_from("<H", sec, 0)[0] == 257:
                        at = 0
                        while at + 38 <= SECTOR and valid_tag(sec, at):
                            l = (38 + struct.unpack_from("<H", sec, at + 36)[0] + sec[at + 19] + 3) // 4 * 4
                            starts.append((at, l))
                            at += l
                    else:
                        starts.append((0, 16 + struct.unpack_from("<H", sec, 10)[0]))
                for start, length in starts:
                    for i in range(start + 16, min(start + length, SECTOR)):
                        if (i - start) % STRIDE:
                            continue
                        if i in (start + 4, start + 8, start + 9):
                            continue
                        rel = (s - first) * SECTOR + i
                        out.append((s * SECTOR + i, "retagged", field_of(what, sec, b"", rel), fam,
                                    s * SECTOR + start))
    return out


def apply(image, damage):
    off, kind, field, fam, extra = damage
    buf = bytearray(image)
    if extra <= -2:
        width = -2 - extra
        half = width // 2
        if width == 8:
            v = struct.unpack_from("<I", buf, off)[0] + 1
            struct.pack_into("<I", buf, off, v & 0xFFFFFFFF)
            struct.pack_into(">I", buf, off + 4, v & 0xFFFFFFFF)
        else:
            v = struct.unpack_from("<H", buf, off)[0] + 1
            struct.pack_into("<H", buf, off, v & 0xFFFF)
            struct.pack_into(">H", buf, off + 2, v & 0xFFFF)
        del half
    else:
        buf[off] ^= 0x01
        if extra >= 0:
            retag(buf, extra)
    return bytes(buf)


# --- The readers ---------------------------------------------------------------


def run(argv, out_hash=True):
    try:
        p = subprocess.run(argv, env=ENV, capture_output=True, timeout=TIMEOUT)
        return (p.returncode, hashlib.md5(p.stdout).hexdigest())
    except subprocess.TimeoutExpired:
        return ("timeout", "")


def pycdlib_view(path):
    try:
        import pycdlib
    except ImportError:
        return "missing"
    signal.alarm(TIMEOUT)
    try:
        iso = pycdlib.PyCdlib()
        iso.open(path)
        h = hashlib.md5()
        for facade_name in ("iso9660", "joliet", "rock_ridge", "udf"):
            try:
                facade = getattr(iso, "get_" + facade_name + "_facade")()
                root = "/"
                for dirname, dirs, files in facade.walk(root):
                    for f in sorted(files):
                        p = dirname.rstrip("/") + "/" + f
                        h.update(p.encode("utf-8", "replace"))
                        from io import BytesIO
                        b = BytesIO()
                        facade.get_file_from_iso_fp(b, p)
                        h.update(hashlib.md5(b.getvalue()).digest())
            except Exception as e:  # a facade the image lacks, or a damaged one
                h.update(("%s:%s" % (facade_name, type(e).__name__)).encode())
        iso.close()
        return h.hexdigest()
    except ReaderTimeout:
        return "timeout"
    except Exception as e:
        return "error " + type(e).__name__
    finally:
        signal.alarm(0)


# Readers of ISO 9660 only, of UDF only, or of both (the image's kind
# chooses which are asked).
READERS = [
    ("isoinfo -l", lambda p: run(["isoinfo", "-l", "-i", p]), "iso"),
    ("isoinfo -l -J", lambda p: run(["isoinfo", "-l", "-J", "-i", p]), "iso"),
    ("7zz l", lambda p: run(["7zz", "l", p]), "any"),
    ("7zz x", lambda p: run(["7zz", "x", "-so", p]), "any"),
    ("bsdtar -t", lambda p: run(["bsdtar", "-tvf", p]), "any"),
    ("bsdtar -x", lambda p: run(["bsdtar", "-xOf", p]), "any"),
    ("xorriso -find", lambda p: run(["xorriso", "-abort_on", "NEVER", "-indev", p, "-find", "/", "-exec", "lsdl", "--"]),
     "iso"),
    ("udfinfo", lambda p: run(["udfinfo", p]), "udf"),
    ("pycdlib", pycdlib_view, "any"),
]


def asked(reader, kind):
    kind = kind.partition("+")[0]
    return reader[2] == "any" or (reader[2] == "iso") == (kind in ("joliet", "bridge")) or kind == "bridge"


def readers_view(path):
    return [r[1](path) if asked(r, W["kind"]) else None for r in READERS]


# --- Workers ---------------------------------------------------------------------

W = {}


class ReaderTimeout(Exception):
    pass


def on_alarm(signum, frame):
    raise ReaderTimeout()


def init(image_bytes, src, top, kind):
    # A reader that runs past TIMEOUT ends with an exception, never with the
    # worker (a worker that dies stops the pool).
    signal.signal(signal.SIGALRM, on_alarm)
    W["kind"] = kind
    W["dir"] = tempfile.mkdtemp(prefix="worker-", dir=top)
    W["path"] = os.path.join(W["dir"], "image.iso")
    W["image"] = image_bytes
    W["src"] = src
    with open(W["path"], "wb") as f:
        f.write(image_bytes)
    W["base"] = readers_view(W["path"])


def check(damage):
    with open(W["path"], "wb") as f:
        f.write(apply(W["image"], damage))
    try:
        rc = subprocess.run([ZORVANE, "--verify", W["path"], W["src"]], env=ENV, capture_output=True,
                            timeout=120).returncode
    except subprocess.TimeoutExpired:
        rc = "timeout"
    view = readers_view(W["path"])
    noticed = [READERS[i][0] for i in range(len(READERS)) if view[i] != W["base"][i]]
    return damage, rc, noticed


def main():
    top = tempfile.mkdtemp(prefix="zorvane-mutation-")
    src = os.path.join(top, "src")
    make_tree(src)
    rows = {}        # (kind, structure, field) -> [damages, detected, noticed, noticed and passed]
    missed = {}      # (kind, structure, field, damage kind) -> [count, readers]
    totals = {}
    missed_lines = []
    for kind in KINDS:
        image_path = os.path.join(top, kind + ".iso")
        subprocess.run([ZORVANE, "-q"] + kind_args(kind) + [src, image_path], env=ENV, check=True)
        image = open(image_path, "rb").read()
        extents = [e for e in sector_map(kind, src) if STRUCTURES.search(structure_name(e[2]))]
        damages = byte_damages(image, extents) + field_damages(image, extents)
        sys.stderr.write("%s: %d damages\n" % (kind, len(damages)))
        with multiprocessing.get_context("spawn").Pool(JOBS, initializer=init, initargs=(image, src, top, kind)) as pool:
            for damage, rc, noticed in pool.imap_unordered(check, damages, chunksize=8):
                off, dkind, field, fam, extra = damage
                key = (kind, fam, field)
                r = rows.setdefault(key, [0, 0, 0, 0])
                t = totals.setdefault(kind, [0, 0, 0, 0, 0])
                detected = rc != 0  # exit 1 or 3, or a hang
                r[0] += 1
                t[0] += 1
                r[1] += detected
                t[1] += detected
                if noticed:
                    r[2] += 1
                    t[2] += 1
                    if not detected:
                        r[3] += 1
                        t[3] += 1
                        m = missed.setdefault((kind, fam, field, dkind), [0, set()])
                        m[0] += 1
                        m[1].update(noticed)
                        if MISSED_FILE:
                            missed_lines.append("%s\t%d\t%s\t%s\t%s\t%s" % (kind, off, fam, field, dkind, ", ".join(noticed)))
                if rc == 3:
                    t[4] += 1
    # Per structure.
    print("| kind | structure | damages | detected by --verify | noticed by a reader | noticed, passed by --verify |")
    print("|---|---|---|---|---|---|")
    per_structure = {}
    for (kind, fam, field), r in rows.items():
        s = per_structure.setdefault((kind, fam), [0, 0, 0, 0])
        for i in range(4):
            s[i] += r[i]
    for (kind, fam), s in sorted(per_structure.items()):
        print("| %s | %s | %d | %d | %d | %d |" % (kind, fam, s[0], s[1], s[2], s[3]))
    for kind, t in totals.items():
        print("| %s | all | %d | %d (%d of them exit 3) | %d | %d |" % (kind, t[0], t[1], t[4], t[2], t[3]))
    print()
    print("Noticed by a reader and passed by --verify, by field:")
    print()
    print("| kind | structure | field | damage | count | readers that noticed |")
    print("|---|---|---|---|---|---|")
    for (kind, fam, field, dkind), (count, who) in sorted(missed.items()):
        print("| %s | %s | %s | %s | %d | %s |" % (kind, fam, field, dkind, count, ", ".join(sorted(who))))
    print()
    print("Per field (all damages):")
    print()
    print("| kind | structure | field | damages | detected | noticed | noticed, passed |")
    print("|---|---|---|---|---|---|---|")
    for (kind, fam, field), r in sorted(rows.items()):
        print("| %s | %s | %s | %d | %d | %d | %d |" % (kind, fam, field, r[0], r[1], r[2], r[3]))
    if MISSED_FILE:
        with open(MISSED_FILE, "w") as f:
            f.write("".join(line + "\n" for line in sorted(missed_lines)))
    shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    main()
