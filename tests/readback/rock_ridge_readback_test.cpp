// Rock Ridge images (-R, -r, --links store) read back by every reader that
// knows Rock Ridge (xorriso, bsdtar, pycdlib, the Linux kernel), and by
// those that read the Joliet and UDF trees beside it (7-Zip, udfinfo, the
// kernel's udf): names of 65 to 253 bytes, every kind of mode, owners above
// 65535, links relative, absolute, dangling, to folders, chained and long.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixture_tree.h"
#include "support/kernel_reader.h"
#include "support/outside_readers.h"
#include "support/run_process.h"

using namespace testsupport;

namespace {

// What a Rock Ridge reader must show of one entry.
struct Shown {
    std::string mode;  // as ls -l writes it: "-rwsr-x--x"
    unsigned long uid = 0;
    unsigned long gid = 0;
    std::string target;  // of a link
};
typedef std::map<std::string, Shown> ShownTree;  // by path below the root, "a/b"

std::string ModeString(unsigned mode)
{
    std::string s = S_ISDIR(mode) ? "d" : S_ISLNK(mode) ? "l" : "-";
    const char* rwx = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i)
        s += (mode & (0400 >> i)) ? rwx[i] : '-';
    auto special = [&](int at, unsigned bit, char withX, char withoutX) {
        if (mode & bit)
            s[at] = s[at] == 'x' ? withX : withoutX;
    };
    special(3, S_ISUID, 's', 'S');
    special(6, S_ISGID, 's', 'S');
    special(9, S_ISVTX, 't', 'T');
    return s;
}

// The Rock Ridge a build records of the tree at src: as found, or with
// rational (owners 0, read bits on, folders searchable, write bits off).
ShownTree Expected(const std::string& src, bool rational)
{
    ShownTree tree;
    const ProcessResult found = RunProcess({"find", src, "-mindepth", "1", "-printf", "%P\\0"});
    std::string path;
    for (char c : found.out) {
        if (c != '\0') {
            path += c;
            continue;
        }
        struct stat st;
        EXPECT_EQ(::lstat((src + "/" + path).c_str(), &st), 0) << path;
        unsigned mode = st.st_mode;
        Shown shown{"", st.st_uid, st.st_gid, ""};
        if (S_ISLNK(mode)) {
            char target[8192];
            const ssize_t n = ::readlink((src + "/" + path).c_str(), target, sizeof target);
            shown.target.assign(target, size_t(n > 0 ? n : 0));
            // Rock Ridge records components: a doubled slash is one.
            for (size_t at; (at = shown.target.find("//")) != std::string::npos;)
                shown.target.erase(at, 1);
        }
        if (rational) {
            // Links too: lr-xr-xr-x, as genisoimage -r and xorriso -r give.
            mode = (mode | 0444) & ~0222u;
            if (S_ISDIR(mode))
                mode |= 0111;
            shown.uid = shown.gid = 0;
        }
        shown.mode = ModeString(mode);
        tree[path] = shown;
        path.clear();
    }
    return tree;
}

// One "mode links uid gid ... name[ -> target]" line of an ls -l like
// listing, with the name starting at `nameAt` (the text after the date).
void AddListed(ShownTree& tree, const std::string& mode, unsigned long uid, unsigned long gid, std::string name)
{
    Shown shown{mode, uid, gid, ""};
    const size_t arrow = name.find(" -> ");
    if (arrow != std::string::npos) {
        shown.target = name.substr(arrow + 4);
        name.resize(arrow);
    }
    tree[name] = shown;
}

// The lines "mode n uid gid size Mon DD HH:MM rest" of a long listing; each
// entry is named by nameOf from the rest of its line (after its space),
// nothing: the line is passed over.
ShownTree ReadLongListing(const std::string& out,
                          const std::function<std::optional<std::string>(const std::string&)>& nameOf)
{
    ShownTree tree;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string mode, links, size, month, day, time;
        unsigned long uid, gid;
        if (!(in >> mode >> links >> uid >> gid >> size >> month >> day >> time))
            continue;
        std::string rest;
        std::getline(in, rest);
        if (const std::optional<std::string> name = nameOf(rest.substr(1)))
            AddListed(tree, mode, uid, gid, *name);
    }
    return tree;
}

// xorriso -find / -exec lsdl: "... 'path'[ -> 'target']".
ShownTree ReadWithXorriso(const std::string& image)
{
    const ProcessResult r = RunProcess({"xorriso", "-abort_on", "NEVER", "-indev", image, "-find", "/", "-exec", "lsdl"});
    return ReadLongListing(r.out, [](const std::string& rest) -> std::optional<std::string> {
        // Quoted; the paths of this tree hold no quote.
        std::string name;
        for (char c : rest)
            if (c != '\'')
                name += c;
        if (name == "/")
            return std::nullopt;
        return name.substr(1);
    });
}

// bsdtar -tvf: "... path[ -> target]".
ShownTree ReadWithBsdtar(const std::string& image)
{
    const ProcessResult r = RunProcess({"bsdtar", "-tvf", image});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return ReadLongListing(r.out, [](const std::string& rest) -> std::optional<std::string> {
        if (rest == ".")
            return std::nullopt;
        return rest;
    });
}

// pycdlib's Rock Ridge walk.
ShownTree ReadWithPycdlib(const std::string& image)
{
    const char* script = R"PY(
import os, stat, sys, pycdlib
iso = pycdlib.PyCdlib()
iso.open(sys.argv[1])
def walk(path):
    for child in iso.list_children(rr_path=path):
        if child.is_dot() or child.is_dotdot():
            continue
        rr = child.rock_ridge
        name = rr.name().decode('utf-8', 'surrogateescape')
        full = (path.rstrip('/') + '/' + name)
        mode = rr.get_file_mode()
        target = rr.symlink_path().decode('utf-8', 'surrogateescape') if rr.is_symlink() else ''
        sys.stdout.write('%s\t%o\t%d\t%d\t%s\n' % (full[1:], mode, rr.dr_entries.px_record.posix_user_id,
                                                  rr.dr_entries.px_record.posix_group_id, target))
        if child.is_dir():
            walk(full)
walk('/')
)PY";
    ShownTree tree;
    const ProcessResult r = RunProcess({"/usr/bin/python3", "-c", script, image});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> f;
        std::istringstream in(line);
        std::string part;
        while (std::getline(in, part, '\t'))
            f.push_back(part);
        if (f.size() < 4)
            continue;
        tree[f[0]] = Shown{ModeString(unsigned(std::stoul(f[1], nullptr, 8))), std::stoul(f[2]), std::stoul(f[3]),
                           f.size() > 4 ? f[4] : ""};
    }
    return tree;
}

std::string Differences(const ShownTree& expected, const ShownTree& shown, bool withOwners)
{
    std::string out;
    for (const auto& [path, e] : expected) {
        const auto it = shown.find(path);
        if (it == shown.end()) {
            out += "missing: " + path + "\n";
            continue;
        }
        const Shown& s = it->second;
        if (s.mode != e.mode)
            out += path + ": mode " + s.mode + ", expected " + e.mode + "\n";
        if (withOwners && (s.uid != e.uid || s.gid != e.gid))
            out += path + ": owner " + std::to_string(s.uid) + ":" + std::to_string(s.gid) + ", expected " +
                   std::to_string(e.uid) + ":" + std::to_string(e.gid) + "\n";
        if (s.target != e.target)
            out += path + ": target '" + s.target + "', expected '" + e.target + "'\n";
    }
    for (const auto& [path, s] : shown)
        if (!expected.count(path))
            out += "unexpected: " + path + "\n";
    return out;
}

class RockRidgeReadBack : public ::testing::Test {
protected:
    std::string Src() const { return m_dir / "src"; }

    // Names of 65 to 253 bytes (those over 103 begin with "X", so that a
    // Joliet image can leave them out), modes 0000 to 7777, owners above
    // 65535 where the tests run as root, and links of every sort.
    void MakeTree()
    {
        const std::string src = Src();
        MakeFolders(src);
        const unsigned modes[] = {0000, 0644, 0755, 04755, 02711, 01777, 07777, 0400};
        for (unsigned mode : modes) {
            char name[32];
            std::snprintf(name, sizeof name, "/mode-%04o", mode);
            MakeFile(src + name, name);
            ASSERT_EQ(::chmod((src + name).c_str(), mode), 0);
        }
        MakeFolders(src + "/private");
        MakeFile(src + "/private/inside.txt", "inside");
        ASSERT_EQ(::chmod((src + "/private").c_str(), 0700), 0);
        MakeFolders(src + "/shared");
        MakePatternFile(src + "/shared/data.bin", 5000, 1);
        ASSERT_EQ(::chmod((src + "/shared").c_str(), 01777), 0);
        for (size_t length : {65, 103}) {
            MakeFile(src + "/" + std::string(length - 5, 'n') + ".flac", "music");
        }
        // The Linux kernel shows at most 253 bytes of a Rock Ridge name.
        for (size_t length : {104, 180, 253}) {
            MakeFile(src + "/X" + std::string(length - 6, 'l') + ".flac", "long");
            MakeFolders(src + "/shared/X" + std::string(length - 1, 'd'));
        }
        if (::geteuid() == 0) {
            ASSERT_EQ(::lchown((src + "/mode-0644").c_str(), 70000, 80000), 0);
            ASSERT_EQ(::lchown((src + "/shared/data.bin").c_str(), 123456, 654321), 0);
            ASSERT_EQ(::lchown((src + "/shared").c_str(), 65536, 99999), 0);
            ASSERT_EQ(::chmod((src + "/shared").c_str(), 01777), 0);  // chown clears nothing on folders, but be sure
        }
        auto link = [&](const std::string& target, const std::string& at) {
            ASSERT_EQ(::symlink(target.c_str(), (src + "/" + at).c_str()), 0) << at;
        };
        link("mode-0644", "link-relative");
        link("/etc/hostname", "link-absolute");
        link("no-such-file", "link-dangling");
        link("shared", "link-folder");
        link("link-relative", "link-chain");
        link("../mode-0755", "shared/link-up");
        link("./shared/../shared/data.bin", "link-dots");
        // A target longer than one SL entry, with a component longer than
        // the rest of an entry.
        std::string longTarget;
        for (int i = 0; i < 12; ++i)
            longTarget += std::string(30, char('a' + i)) + "/";
        longTarget += std::string(240, 'z');
        link(longTarget, "link-long");
    }

    TempFolder m_dir{"zorvane-rockridge"};
};

}  // namespace

// Each reader of Rock Ridge sees the whole tree as it is on disk: every
// name, mode, owner and link target; with -r the rational owners and modes.
// The Joliet image leaves the links out (and says so); 7-Zip reads the
// Joliet tree beside the Rock Ridge.
TEST_F(RockRidgeReadBack, EveryReaderSeesTheTreeAsItIs)
{
    ASSERT_FALSE(ZorvaneBinary().empty()) << "ZORVANE_BINARY is not set";
    MakeTree();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool rational;
        bool longNames;  // the names over 103 bytes are in the image
    };
    // Joliet shortens the names over 103 bytes; UDF holds at most 127
    // characters, so the bridge image leaves those names out.
    const Case cases[] = {
        {"joliet -R", {"--kind", "joliet", "-R", "--links", "store", "--joliet-truncate"}, false, true},
        {"joliet -r", {"--kind", "joliet", "-r", "--links", "store", "--joliet-truncate"}, true, true},
        {"bridge -R", {"--kind", "bridge", "-R", "--links", "store", "--joliet-long", "-x", "X*"}, false, false},
    };
    std::vector<KernelMount> mounts;
    std::vector<ShownTree> expectations;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = m_dir / (std::string(c.name).substr(0, 6) + (c.rational ? "r" : "R") + ".iso");
        const bool bridge = std::string(c.name).find("bridge") == 0;
        std::vector<std::string> args = c.args;
        args.push_back(Src());
        args.push_back(image);
        const ProcessResult r = RunZorvane(args, {"LC_ALL=C.UTF-8"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find("Joliet cannot hold symbolic links"), std::string::npos) << r.err;

        ShownTree expected = Expected(Src(), c.rational);
        if (!c.longNames)
            for (auto it = expected.begin(); it != expected.end();)
                it = it->first.find("X") != std::string::npos ? expected.erase(it) : std::next(it);
        const bool owners = true;
        if (ReaderAvailable("xorriso")) {
            EXPECT_EQ(Differences(expected, ReadWithXorriso(image), owners), "") << "xorriso";
        }
        if (ReaderAvailable("bsdtar")) {
            EXPECT_EQ(Differences(expected, ReadWithBsdtar(image), owners), "") << "bsdtar";
        }
        if (ReaderAvailable("pycdlib")) {
            EXPECT_EQ(Differences(expected, ReadWithPycdlib(image), owners), "") << "pycdlib";
        }
        if (ReaderAvailable("7zz")) {
            // The Joliet tree: the files and folders, no link.
            const ProcessResult z = RunProcess({"7zz", "l", "-tiso", image});
            EXPECT_NE(z.out.find("mode-7777"), std::string::npos) << z.out;
            EXPECT_EQ(z.out.find("link-relative"), std::string::npos) << z.out;
        }
        if (bridge && ReaderAvailable("7zz")) {
            // 7-Zip refuses a UDF tree that holds a symbolic link (a File
            // Entry of type 12, ECMA-167 4/14.6.6) as an "Unsupported
            // feature": the same image with only that type byte changed to 5
            // (and the tag's CRC) lists. The links are the whole cause: the
            // image without them is read whole.
            const ProcessResult z = RunProcess({"7zz", "l", "-tudf", image});
            EXPECT_EQ(z.exitCode, 2) << z.out;
            EXPECT_NE(z.err.find("Open ERROR: Cannot open the file as [Udf] archive"), std::string::npos) << z.err;
            EXPECT_NE(z.err.find("ERRORS:\nUnsupported feature\n"), std::string::npos) << z.err;
            const std::string followed = m_dir / "followed.iso";
            std::vector<std::string> follow = {"--kind", "bridge", "-R", "--joliet-long", "-x", "X*", Src(), followed};
            ASSERT_EQ(RunZorvane(follow, {"LC_ALL=C.UTF-8"}).exitCode, 0);
            const ProcessResult f = RunProcess({"7zz", "l", "-tudf", followed});
            EXPECT_EQ(f.err.find("Unsupported feature"), std::string::npos) << f.err;
            EXPECT_NE(f.out.find("mode-7777"), std::string::npos) << f.out;
        }
        if (bridge && ReaderAvailable("udfinfo")) {
            const ProcessResult u = RunProcess({"udfinfo", image});
            EXPECT_EQ(u.exitCode, 0) << u.err;
        }
        mounts.push_back(RockRidgeView(image));
        expectations.push_back(expected);
        if (bridge) {
            mounts.push_back(UdfView(image));
            expectations.push_back(expected);
        }
    }

    // The kernel: Rock Ridge as the source holds it, the UDF tree with its
    // links; the rational image's names and targets.
    const KernelRead read = ReadWithKernel(mounts);
    ZORVANE_REQUIRE_KERNEL(read);
    ASSERT_EQ(read.listings.size(), mounts.size());
    // Rock Ridge as found (0, 2), rational (1), the bridge's UDF tree (3).
    for (size_t i : {0, 2}) {
        ASSERT_TRUE(read.listings[i].mounted) << read.listings[i].refusal;
        if (i == 0) {
            EXPECT_EQ(CompareWithTree(read.listings[i], Src(), {true, true, true, false}), "");
        }
    }
    for (size_t i : {1, 2, 3}) {
        const KernelListing& listing = read.listings[i];
        SCOPED_TRACE(cases[i < 3 ? i : 2].name + std::string(i == 3 ? " (UDF)" : ""));
        ASSERT_TRUE(listing.mounted) << listing.refusal;
        for (const auto& [path, e] : expectations[i]) {
            const auto it = listing.entries.find("/" + path);
            ASSERT_NE(it, listing.entries.end()) << path;
            EXPECT_EQ(it->second.target, e.target) << path;
            // The bridge's UDF File Entries carry the same owners and modes;
            // a link's mode is the rational image's (-r clears its write bits).
            if (e.target.empty() || i == 1) {
                const unsigned type = it->second.type == 'd' ? S_IFDIR : it->second.type == 'l' ? S_IFLNK : S_IFREG;
                EXPECT_EQ(ModeString(it->second.mode | type), e.mode) << path;
            }
            EXPECT_EQ(it->second.uid, e.uid) << path;
            EXPECT_EQ(it->second.gid, e.gid) << path;
        }
    }
}

// The same tree and options give the same bytes under SOURCE_DATE_EPOCH,
// also from a copy made with cp -a (whose inode numbers and change times
// differ), and without -R the image is the one of a build that never heard
// of Rock Ridge.
TEST_F(RockRidgeReadBack, ReproducibleAndAbsentWithoutTheOption)
{
    MakeTree();
    const std::string copy = m_dir / "copy";
    ASSERT_EQ(RunProcess({"cp", "-a", Src(), copy}).exitCode, 0);
    const std::vector<std::string> env = {"SOURCE_DATE_EPOCH=1600000000", "TZ=UTC"};
    for (const char* kind : {"joliet", "bridge"}) {
        SCOPED_TRACE(kind);
        std::vector<std::string> options = {"--kind", kind, "-R", "--links", "store", "--joliet-long", "-x", "X*"};
        auto build = [&](const std::string& src, const std::string& image, std::vector<std::string> args) {
            args.insert(args.end(), {"--label", "SAME"});
            args.push_back(src);
            args.push_back(image);
            const ProcessResult r = RunZorvane(args, env);
            EXPECT_EQ(r.exitCode, 0) << r.err;
            return ReadWholeFile(image);
        };
        const std::string a = build(Src(), m_dir / "a.iso", options);
        const std::string b = build(copy, m_dir / "b.iso", options);
        EXPECT_FALSE(a.empty());
        EXPECT_TRUE(a == b) << "the copy gives other bytes";
        const std::string plain = build(Src(), m_dir / "plain.iso", {"--kind", kind, "--joliet-long", "-x", "X*"});
        const std::string followed =
            build(Src(), m_dir / "followed.iso", {"--kind", kind, "--links", "follow", "--joliet-long", "-x", "X*"});
        EXPECT_TRUE(plain == followed);
        EXPECT_EQ(plain.find("IEEE_P1282"), std::string::npos);
    }
}
