// Images read back by the Linux kernel's own isofs and udf drivers
// (support/kernel_reader.h): one boot reads every image of a test in every
// view it has.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "writer/image_builder.h"
#include "support/oracles.h"
#include "support/fixture_tree.h"
#include "support/kernel_reader.h"
#include "support/outside_readers.h"
#include "support/reference_image.h"
#include "support/run_process.h"

using namespace testsupport;
using namespace readers;

namespace {

// Japanese names, an empty file, a nested folder with an empty one in it.
void MakeSmallTree(const std::string& src)
{
    MakePatternFile(src + "/readme.txt", 3000, 1);
    MakePatternFile(src + "/empty.dat", 0, 2);
    MakePatternFile(src + "/日本語フォルダ/ファイル名.txt", 4097, 3);
    MakePatternFile(src + "/nested/level1/level2/leaf.bin", 2048, 4);
    MakeFolders(src + "/nested/level1/empty folder");
    MakePatternFile(src + "/Mixed Case Name With Spaces.text", 10, 5);
}

}  // namespace

TEST(KernelReadBack, EveryKindInEveryViewOfASmallTree)
{
    ASSERT_FALSE(ZorvaneBinary().empty()) << "ZORVANE_BINARY is not set";
    TempFolder dir("zorvane-kernel");
    const std::string src = dir / "src";
    MakeSmallTree(src);

    // Every view of every kind, all in one boot.
    std::vector<std::pair<ImageToRead, std::vector<Read>>> images;
    for (int kind : {FS_JOLIET, FS_UDF_BRIDGE, FS_UDF}) {
        const std::string image = dir / (std::string(KindName(kind)) + ".iso");
        const ProcessResult r = RunZorvane({"--kind", KindName(kind), src, image});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const ImageToRead read = ImageOfTree(image, src, kind, dir.Path());
        images.emplace_back(read, AllReads(read, {"kernel"}));
    }
    const ReadBackResult result = ReadBack(images);
    EXPECT_EQ(result.problems, "");
    if (!IsSkipped()) {
        EXPECT_EQ(result.kernelBoots, 1u);
    }
}

// A Linux tree stored whole (-R, --links store) in a Joliet and a bridge
// image, read back by every reader that sees Rock Ridge or UDF: names of 65
// to 255 bytes, links of every kind, modes with every bit, owners over
// 65535, and a FIFO and a socket, which the build leaves out and names.
namespace {

void MakeLinuxTree(const std::string& src, bool root)
{
    MakePatternFile(src + "/" + std::string(65, 'a') + ".txt", 100, 1);
    MakePatternFile(src + "/" + std::string(123, 'b') + ".txt", 2049, 2);  // 127 bytes, UDF's most
    MakePatternFile(src + "/" + Repeat("長", 85), 3000, 3);                  // 255 bytes, 85 characters
    MakePatternFile(src + "/" + Repeat("d", 100) + "/" + Repeat("e", 120) + "/inner.bin", 5000, 4);
    MakePatternFile(src + "/modes/plain", 10, 5);
    MakeFile(src + "/modes/empty", "");
    struct Mode {
        const char* name;
        unsigned mode;
    };
    for (const Mode m : {Mode{"m0644", 0644}, Mode{"m0755", 0755}, Mode{"m4755", 04755}, Mode{"m2711", 02711},
                         Mode{"m1777", 01777}, Mode{"m7777", 07777}, Mode{"m0000", 0}, Mode{"m0400", 0400}}) {
        if (m.mode == 0 && !root)
            continue;  // unreadable for anyone but root
        const std::string path = src + "/modes/" + m.name;
        MakePatternFile(path, 7, m.mode);
        ::chmod(path.c_str(), m.mode);
    }
    auto link = [](const std::string& target, const std::string& path) {
        MakeFolders(path.substr(0, path.rfind('/')));
        ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
    };
    MakeFolders(src + "/modes/sticky folder");
    ::chmod((src + "/modes/sticky folder").c_str(), 01777);
    MakeFolders(src + "/modes/closed folder");
    ::chmod((src + "/modes/closed folder").c_str(), 0750);
    if (root) {
        MakePatternFile(src + "/owners/big ids", 9, 6);
        RunProcess({"chown", "-h", "70000:4000000000", src + "/owners/big ids"});
        RunProcess({"chown", "123456:65536", src + "/owners"});
    }
    link("../modes/plain", src + "/links/relative");
    link("/no/such/place", src + "/links/absolute");
    link("nowhere", src + "/links/dangling");
    link("../modes", src + "/links/to folder");
    link("relative", src + "/links/chain1");
    link("chain1", src + "/links/chain2");
    // Targets over one SL entry whose entries would part between two
    // components: after a one-byte name, and before PARENT records.
    link(Repeat("x/", 150) + "end", src + "/links/long target");
    link(Repeat("x/", 82) + "../../w", src + "/links/long target, parents");
    RunProcess({"mkfifo", src + "/fifo"});
    RunProcess({SYSTEM_PYTHON, "-c", "import socket,sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])", src + "/sock"});
    RunProcess({"find", src, "-exec", "touch", "-h", "-d", "@1262304000", "{}", "+"});
}

// pycdlib's view of an image's Rock Ridge ("rr") or UDF ("udf") tree, in
// the form of the kernel's listing, for CompareWithTree. pycdlib gives the
// UDF permissions as recorded (ECMA-167 4/14.9.5, the special bits in the
// ICB Tag Flags) and no UDF link target: those links are shown with the
// target "?", and CompareWithPycdlib does not compare them.
const char PYCDLIB_LISTER[] = R"PY(
import hashlib, io, sys, pycdlib
image, view = sys.argv[1:3]
iso = pycdlib.PyCdlib()
iso.open(image)
out = sys.stdout.buffer
def line(kind, mode, uid, gid, size, md5, target, path):
    out.write(b'%s\t%o\t%d\t%d\t%d\t%s\t%s\t%s\n' % (kind.encode(), mode, uid, gid, size, md5.encode(),
                                                    target.hex().encode(), path.hex().encode()))
def data(**where):
    b = io.BytesIO()
    iso.get_file_from_iso_fp(b, **where)
    return len(b.getvalue()), hashlib.md5(b.getvalue()).hexdigest()
def text(b):
    return b.decode('utf-8', 'surrogateescape')
line('d', 0, 0, 0, 0, '-', b'', b'/')
if view == 'rr':
    stack = [b'/']
    while stack:
        path = stack.pop()
        for child in iso.list_children(rr_path=text(path)):
            if child.is_dot() or child.is_dotdot():
                continue
            rr = child.rock_ridge
            full = path.rstrip(b'/') + b'/' + rr.name()
            px = rr.dr_entries.px_record
            mode, uid, gid = rr.get_file_mode() & 0o7777, px.posix_user_id, px.posix_group_id
            if rr.is_symlink():
                line('l', mode, uid, gid, 0, '-', rr.symlink_path(), full)
            elif child.is_dir():
                line('d', mode, uid, gid, 0, '-', b'', full)
                stack.append(full)
            else:
                size, md5 = data(rr_path=text(full))
                line('f', mode, uid, gid, size, md5, b'', full)
else:
    for dirpath, dirs, files in iso.walk(udf_path='/'):
        for name in dirs + files:
            full = dirpath.rstrip('/') + '/' + name
            rec = iso.get_record(udf_path=full)
            p, flags = rec.perms, rec.icb_tag.flags
            mode = (p & 7) | ((p >> 5) & 7) << 3 | ((p >> 10) & 7) << 6
            mode |= (0o4000 if flags & 0x40 else 0) | (0o2000 if flags & 0x80 else 0) | (0o1000 if flags & 0x100 else 0)
            where = full.encode('utf-8', 'surrogateescape')
            if rec.is_symlink():
                line('l', mode, rec.uid, rec.gid, 0, '-', b'?', where)
            elif rec.is_dir():
                line('d', mode, rec.uid, rec.gid, 0, '-', b'', where)
            else:
                size, md5 = data(udf_path=full)
                line('f', mode, rec.uid, rec.gid, size, md5, b'', where)
)PY";

std::string FromHex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

KernelListing ListWithPycdlib(const std::string& image, const std::string& view)
{
    KernelListing listing;
    listing.mount = {image, "pycdlib", view};
    const ProcessResult r = RunProcess({SYSTEM_PYTHON, "-c", PYCDLIB_LISTER, image, view});
    listing.mounted = r.exitCode == 0;
    listing.refusal = r.err;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> f;
        std::istringstream in(line);
        for (std::string part; std::getline(in, part, '\t');)
            f.push_back(part);
        if (f.size() != 8)
            continue;
        KernelEntry e;
        e.type = f[0][0];
        e.mode = unsigned(std::stoul(f[1], nullptr, 8));
        e.uid = std::stoull(f[2]);
        e.gid = std::stoull(f[3]);
        e.size = std::stoll(f[4]);
        e.md5 = f[5];
        e.target = FromHex(f[6]);
        listing.entries[FromHex(f[7])] = e;
    }
    return listing;
}

// CompareWithTree for pycdlib's listing: without the UDF link targets,
// which it does not give.
std::string CompareWithPycdlib(const KernelListing& listing, const std::string& src, const TreeChecks& checks,
                               const std::vector<std::string>& absent)
{
    std::istringstream lines(CompareWithTree(listing, src, checks, absent));
    std::string kept, line;
    while (std::getline(lines, line))
        if (line.find(": link to \"?\" instead of") == std::string::npos)
            kept += line + "\n";
    return kept;
}

}  // namespace

TEST(KernelReadBack, ALinuxTreeStoredWholeInEveryReader)
{
    ASSERT_FALSE(ZorvaneBinary().empty()) << "ZORVANE_BINARY is not set";
    TempFolder dir("zorvane-kernel-rr");
    const std::string src = dir / "src";
    const bool root = ::getuid() == 0;
    MakeLinuxTree(src, root);
    ASSERT_TRUE(PathExists(src + "/sock"));
    const TreeChecks all{true, true, true, true};
    const std::vector<std::string> leftOut = {"/fifo", "/sock"};

    std::vector<KernelMount> mounts;
    std::vector<std::string> images;
    for (int kind : {FS_JOLIET, FS_UDF_BRIDGE}) {
        SCOPED_TRACE(KindName(kind));
        const std::string image = dir / (std::string(KindName(kind)) + ".iso");
        const ProcessResult r = RunZorvane(
            {"-R", "--links", "store", "--joliet-truncate", "--kind", KindName(kind), src, image}, {"LANG=C.UTF-8"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find("/fifo: left out: a FIFO"), std::string::npos) << r.err;
        // Our own reader: only the two entries the build left out differ.
        const ProcessResult v = RunZorvane({"--verify", image, src}, {"LANG=C.UTF-8"});
        EXPECT_EQ(v.exitCode, 1);
        const std::string compared = v.out.substr(std::min(v.out.size(), v.out.find(" files, ")));
        EXPECT_EQ(v.out.substr(0, v.out.find('\n', v.out.find("/sock")) + 1),
                  src + "/fifo: left out by the build: a FIFO\n" + src + "/sock: left out by the build: a socket\n")
            << v.out;
        EXPECT_EQ(compared, " files, 10,224 bytes compared.\n2 faults or differences were found in the image.\n")
            << v.out;
        images.push_back(image);
        mounts.insert(mounts.end(), {RockRidgeView(image), JolietView(image), PlainIsoView(image)});
        if (kind == FS_UDF_BRIDGE)
            mounts.push_back(UdfView(image));

        // Extracting readers of Rock Ridge: every entry as on disk.
        for (const std::string reader : {"bsdtar", "xorriso"}) {
            if (!ReaderAvailable(reader))
                continue;
            SCOPED_TRACE(reader);
            const std::string out = dir / ("x-" + reader + "-" + KindName(kind));
            MakeFolders(out);
            const ProcessResult x =
                reader == "bsdtar"
                    ? RunProcess({"bsdtar", "-x", "-p", "-f", image, "-C", out})
                    : RunProcess({"xorriso", "-osirrox", "on", "-indev", image, "-extract", "/", out});
            EXPECT_EQ(x.exitCode, 0) << x.err;
            if (reader == "bsdtar") {
                EXPECT_EQ(x.err, "");  // no warning either
            }
            // An extractor cannot give back times of folders it filled, nor
            // owners unless it runs as root.
            const TreeChecks extracted{true, root, true, false};
            EXPECT_EQ(CompareWithTree(ListFolder(out), src, extracted, leftOut), "");
            RunProcess({"chmod", "-R", "u+rwX", out});
        }
        // pycdlib: the Rock Ridge tree, and the bridge's UDF tree.
        if (ReaderAvailable("pycdlib")) {
            const TreeChecks noTimes{true, true, true, false};
            EXPECT_EQ(CompareWithPycdlib(ListWithPycdlib(image, "rr"), src, noTimes, leftOut), "") << "pycdlib";
            if (kind == FS_UDF_BRIDGE) {
                EXPECT_EQ(CompareWithPycdlib(ListWithPycdlib(image, "udf"), src, noTimes, leftOut), "")
                    << "pycdlib UDF";
            }
        }
    }

    // A tree of 10,000 stored links in 100 folders (relative, absolute,
    // dangling, to folders, some longer than one SL entry) beside a few
    // files, in a bridge image: read back whole by the kernel (both trees),
    // bsdtar and pycdlib.
    const std::string many = dir / "many";
    for (int f = 0; f < 10; ++f)
        MakePatternFile(many + "/files/file" + std::to_string(f), 100 * f + 1, unsigned(f));
    for (int d = 0; d < 100; ++d) {
        const std::string folder = many + "/d" + std::to_string(d);
        MakeFolders(folder);
        for (int l = 0; l < 100; ++l) {
            const int n = d * 100 + l;
            std::string target = n % 4 == 0   ? "../files/file" + std::to_string(n % 10)
                                 : n % 4 == 1 ? "/no/such/" + std::to_string(n)
                                 : n % 4 == 2 ? "missing-" + std::to_string(n)
                                              : "../d" + std::to_string((d + 1) % 100);
            if (n % 97 == 0)
                target = Repeat("y/", 90) + (target[0] == '/' ? target.substr(1) : target);
            ASSERT_EQ(::symlink(target.c_str(), (folder + "/link" + std::to_string(l)).c_str()), 0);
        }
    }
    const std::string manyImage = dir / "many.iso";
    {
        const ProcessResult r = RunZorvane({"-R", "--links", "store", "--kind", "bridge", many, manyImage});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        mounts.insert(mounts.end(), {RockRidgeView(manyImage), UdfView(manyImage)});
        const TreeChecks whole{true, true, true, false};
        if (ReaderAvailable("bsdtar")) {
            const std::string out = dir / "x-many";
            MakeFolders(out);
            const ProcessResult x = RunProcess({"bsdtar", "-x", "-p", "-f", manyImage, "-C", out});
            EXPECT_EQ(x.exitCode, 0) << x.err;
            EXPECT_EQ(x.err, "");
            EXPECT_EQ(CompareWithTree(ListFolder(out), many, {true, root, true, false}), "") << "bsdtar";
        }
        if (ReaderAvailable("pycdlib")) {
            EXPECT_EQ(CompareWithPycdlib(ListWithPycdlib(manyImage, "rr"), many, whole, {}), "") << "pycdlib";
        }
    }

    const KernelRead read = ReadWithKernel(mounts);
    ZORVANE_REQUIRE_KERNEL(read);
    ASSERT_EQ(read.listings.size(), mounts.size());
    EXPECT_EQ(read.boots, 1u);
    for (const KernelListing& listing : read.listings) {
        SCOPED_TRACE(listing.mount.image + " as " + listing.mount.fstype + " " + listing.mount.options);
        ASSERT_TRUE(listing.mounted) << listing.refusal;
        if (listing.mount.image == manyImage) {
            EXPECT_EQ(listing.entries.size(), 1u + 1 + 10 + 100 + 10000);
            EXPECT_EQ(CompareWithTree(listing, many, {true, true, true, false}), "");
            continue;
        }
        // The kernel shows names of 254 and 255 bytes shortened (isofs cuts
        // a Rock Ridge name to 250 bytes, udf ends it with "#" and a check
        // sum): that file is looked for by its bytes under its first bytes.
        const std::string longest = "/" + Repeat("長", 85);
        KernelListing rest = listing;
        bool found = false;
        for (auto it = rest.entries.begin(); it != rest.entries.end(); ++it)
            if (it->first.size() < longest.size() && it->first.rfind(longest.substr(0, 200), 0) == 0 &&
                it->second.md5 == Md5OfFile(src + longest)) {
                rest.entries.erase(it);
                found = true;
                break;
            }
        if (listing.mount.fstype == "udf") {
            // UDF holds names, bytes, links, and with -R the source's
            // owners and permissions.
            EXPECT_EQ(CompareWithTree(rest, src, {true, true, true, false}, {"/fifo", "/sock", longest}), "");
            EXPECT_TRUE(found);
        } else if (listing.mount.options == "ro") {
            EXPECT_EQ(CompareWithTree(rest, src, all, {"/fifo", "/sock", longest}), "");
            EXPECT_TRUE(found);
        } else {
            // Joliet and plain names are shortened, and links left out:
            // every file's bytes are there, once.
            std::multiset<std::string> want, got;
            const KernelListing here = ListFolder(src);
            for (const auto& [path, e] : here.entries)
                if (e.type == 'f')
                    want.insert(e.md5);
            for (const auto& [path, e] : listing.entries) {
                EXPECT_TRUE(e.type == 'f' || e.type == 'd') << path;
                if (e.type == 'f')
                    got.insert(e.md5);
            }
            // The plain records of links are empty files.
            if (listing.mount.options == PlainIsoView("").options) {
                want.erase(Md5OfFile("/dev/null"));
                got.erase(Md5OfFile("/dev/null"));
            }
            EXPECT_EQ(got, want);
        }
        for (const std::string& m : listing.messages)
            EXPECT_EQ(m.find("rror"), std::string::npos) << m;
    }
}
