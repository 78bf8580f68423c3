/*
 * Runs the kernel helper script over lists of mounts and turns its text output into listings that
 * can be checked against a source tree. ReadWithKernel cuts the mounts into batches, runs the
 * script once per batch and hands the output to ParseOutput, which opens a KernelListing at a "V"
 * line and fills it through ParseEntry. ListFolder builds a listing of the same form from a local
 * folder, so CompareWithTree can judge either kind. Listings are matched to mounts by position
 * alone, so batches must be run and appended in the order asked.
 */
#include "support/kernel_reader.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

#include "support/run_process.h"

#ifndef ZORVANE_KERNEL_READER_SCRIPT
#error "ZORVANE_KERNEL_READER_SCRIPT names tests/support/kernel_reader.sh"
#endif

namespace testsupport {

namespace {

// Empty fields are kept: "a", two tabs and "b" give three fields, and a tab at the end gives a
// last empty one. ParseEntry depends on this, because the target that ends an "E" line is empty
// for anything but a link.
std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> out;
    size_t pos = 0;
    for (;;) {
        const size_t tab = line.find('\t', pos);
        out.push_back(line.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos));
        if (tab == std::string::npos)
            return out;
        pos = tab + 1;
    }
}

// Decodes two digits per byte, so "2f61" becomes "/a". The empty string is valid and gives an
// empty result, which is how the root's path arrives. When a pair is refused, `out` holds the
// bytes decoded so far, so callers must drop it on false.
bool FromHex(const std::string& hex, std::string& out)
{
    if (hex.size() % 2 != 0)
        return false;
    out.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        char* end = nullptr;
        const std::string byte = hex.substr(i, 2);
        const long v = std::strtol(byte.c_str(), &end, 16);
        // strtol stops at the first character it cannot use: for "4g" it stops after one, short of
        // the pair's end, and the string is refused.
        if (end != byte.c_str() + 2)
            return false;
        out += char(v);
    }
    return true;
}

// One "E" line (see kernel_reader_guest.c) into `listing`.
bool ParseEntry(const std::string& line, KernelListing& listing)
{
    const std::vector<std::string> f = SplitTabs(line);
    // The tag, the type, eight numbers, the md5 and two hex strings make 13 fields. The type must
    // be one character long because f[1][0] is read below.
    if (f.size() != 13 || f[0] != "E" || f[1].size() != 1)
        return false;
    KernelEntry e;
    std::string rel;
    try {
        e.type = f[1][0];
        // The guest prints the mode in octal, so base 8 is needed to get the same number as
        // st_mode & 07777.
        e.mode = unsigned(std::stoul(f[2], nullptr, 8));
        e.uid = std::stoull(f[3]);
        e.gid = std::stoull(f[4]);
        e.nlink = std::stoull(f[5]);
        e.size = std::stoll(f[6]);
        e.mtime = std::stoll(f[7]);
        e.atime = std::stoll(f[8]);
        e.ctime = std::stoll(f[9]);
    } catch (const std::exception&) {
        // stoul and its relatives throw on text that is no number or is out of range. The entry is
        // still local at this point, so the listing stays as it was.
        return false;
    }
    e.md5 = f[10];
    if (!FromHex(f[11], rel) || !FromHex(f[12], e.target))
        return false;
    // The guest's paths have no leading slash: "" becomes "/" and "dir/name" becomes "/dir/name",
    // the form ListFolder and CompareWithTree use. A path listed twice keeps the later entry.
    listing.entries["/" + rel] = e;
    return true;
}

// The helper's output for the mounts of one boot, in order.
std::string ParseOutput(const std::string& out, const std::vector<KernelMount>& mounts, std::vector<KernelListing>& into)
{
    // Returns "" when the output is complete, else what is wrong with it. A "V" line opens a
    // mount's section and a "W" line closes it; `current` is null outside a section.
    std::istringstream lines(out);
    std::string line;
    KernelListing* current = nullptr;
    size_t next = 0;
    bool ended = false;
    while (std::getline(lines, line)) {
        if (line == "==END==") {
            ended = true;
            break;
        }
        if (line.rfind("V ", 0) == 0) {
            // Checked before mounts[next] is read, so a surplus section ends the parse instead of
            // indexing past the list.
            if (next == mounts.size())
                return "more mounts listed than asked: " + line;
            into.push_back(KernelListing{});
            // Taken afresh after each push_back, which may move the listings and leave an older
            // pointer dangling.
            current = &into.back();
            current->mount = mounts[next++];
            continue;
        }
        // Outside a section, lines are skipped as noise, save for an "X " line, which there means
        // that the guest as a whole failed and ends the parse.
        if (current == nullptr) {
            if (line.rfind("X ", 0) == 0)
                return "the guest failed: " + line.substr(2);
            continue;
        }
        if (line == "R 0") {
            current->mounted = true;
        } else if (line.rfind("R 1", 0) == 0) {
            // "R 1 " takes four characters and the rest is the message; a bare "R 1" gets the word
            // "refused", so the refusal is not left empty.
            current->refusal = line.size() > 4 ? line.substr(4) : "refused";
        } else if (line.rfind("E\t", 0) == 0) {
            // A bad entry line becomes a problem of this listing and the parse goes on, so one
            // such line does not cost the other entries.
            if (!ParseEntry(line, *current))
                current->problems.push_back("unreadable line: " + line);
        } else if (line.rfind("X", 0) == 0) {
            // Matches "X" alone because the guest's walker puts a tab after it, not a space;
            // substr(2) drops the letter and either separator.
            current->problems.push_back(line.size() > 2 ? line.substr(2) : line);
        } else if (line.rfind("K ", 0) == 0) {
            current->messages.push_back(line.substr(2));
        } else if (line.rfind("W ", 0) == 0) {
            current = nullptr;
        }
    }
    // Without the end marker the output was cut off, and a listing that looks whole might lack
    // entries.
    if (!ended)
        return "the guest's listing has no end";
    // Compares `next` and not into.size(), since `into` also holds the listings of earlier
    // batches.
    if (next != mounts.size())
        return "the guest listed " + std::to_string(next) + " of " + std::to_string(mounts.size()) + " mounts";
    return "";
}

// Words for the messages of CompareWithTree; the '?' that TypeOf gives for an unknown mode falls
// to the default.
const char* TypeName(char type)
{
    switch (type) {
    case 'f': return "file";
    case 'd': return "folder";
    case 'l': return "link";
    case 'p': return "FIFO";
    case 's': return "socket";
    case 'c': return "character device";
    case 'b': return "block device";
    default: return "unknown";
    }
}

// The letters must stay the same as those of type_of in kernel_reader_guest.c, because
// CompareWithTree compares the two directly.
char TypeOf(mode_t mode)
{
    if (S_ISREG(mode))
        return 'f';
    if (S_ISDIR(mode))
        return 'd';
    if (S_ISLNK(mode))
        return 'l';
    if (S_ISFIFO(mode))
        return 'p';
    if (S_ISSOCK(mode))
        return 's';
    if (S_ISCHR(mode))
        return 'c';
    if (S_ISBLK(mode))
        return 'b';
    return '?';
}

}  // namespace

KernelMount RockRidgeView(const std::string& image)
{
    return {image, "iso9660", "ro"};
}

KernelMount JolietView(const std::string& image)
{
    return {image, "iso9660", "ro,norock"};
}

// Both options are needed: with Rock Ridge alone turned off, the driver would show the Joliet
// names of an image that has them.
KernelMount PlainIsoView(const std::string& image)
{
    return {image, "iso9660", "ro,norock,nojoliet"};
}

KernelMount UdfView(const std::string& image)
{
    return {image, "udf", "ro"};
}

std::string Md5OfFile(const std::string& path)
{
    // The "--" ends the options, so a path that begins with a dash is still taken as a file name.
    const ProcessResult r = RunProcess({"md5sum", "-b", "--", path});
    if (r.exitCode != 0 || r.out.size() < 32)
        return "";
    return r.out.substr(0, 32);
}

// An empty list boots nothing and returns with ran set. Otherwise each round handles the mounts
// from `begin` up to `end`, and read.listings holds exactly `begin` listings when a round starts.
KernelRead ReadWithKernel(const std::vector<KernelMount>& mounts)
{
    KernelRead read;
    size_t begin = 0;
    while (begin < mounts.size()) {
        // As many mounts as fit KERNEL_DISKS_PER_BOOT distinct images.
        std::set<std::string> images;
        // A further view of an image already in the set always fits; a new image fits while fewer
        // than 16 are in it. With 17 images of one view each, the first batch takes 16 and the
        // second takes one. The set starts empty, so a batch has at least one mount and the loop
        // advances.
        size_t end = begin;
        while (end < mounts.size() &&
               (images.count(mounts[end].image) != 0 || images.size() < KERNEL_DISKS_PER_BOOT)) {
            images.insert(mounts[end].image);
            ++end;
        }
        const std::vector<KernelMount> batch(mounts.begin() + long(begin), mounts.begin() + long(end));
        std::vector<std::string> argv = {"bash", ZORVANE_KERNEL_READER_SCRIPT};
        for (const KernelMount& m : batch)
            argv.insert(argv.end(), {m.image, m.fstype, m.options});
        const ProcessResult r = RunProcess(argv);
        ++read.boots;
        // Exit status 2 means that the helper could not start. `ran` stays false and the listings
        // of earlier batches are dropped, so the caller sees a reason to skip and no partial
        // result.
        if (r.exitCode == 2 || !r.started) {
            read.reason = r.err.empty() ? "exit status " + std::to_string(r.exitCode) : r.err;
            read.listings.clear();
            return read;
        }
        const std::string problem = ParseOutput(r.out, batch, read.listings);
        if (r.exitCode != 0 || !problem.empty()) {
            // The helper started but its guest went wrong: that is a
            // failure of the test, not a reason to skip.
            read.ran = true;
            KernelListing broken;
            broken.refusal = "kernel read-back failed (exit " + std::to_string(r.exitCode) + "): " + problem + "\n" + r.err;
            // Drops whatever ParseOutput added for this batch but keeps the earlier batches. Each
            // mount of the batch then gets an unmounted listing, whose refusal carries the exit
            // status, the parse problem and the script's error text.
            read.listings.resize(begin);
            for (const KernelMount& m : batch) {
                broken.mount = m;
                read.listings.push_back(broken);
            }
            return read;
        }
        begin = end;
    }
    read.ran = true;
    return read;
}

KernelListing ListFolder(const std::string& root)
{
    KernelListing listing;
    listing.mount = {root, "folder", ""};
    struct stat st;
    if (::lstat(root.c_str(), &st) != 0) {
        listing.refusal = "no folder " + root;
        return listing;
    }
    // Nothing is mounted here, but CompareWithTree turns away a listing without this flag.
    listing.mounted = true;
    // Paths are relative to `root` with a leading slash, such as "/dir/name"; the root itself is
    // "", so that root + rel works for all of them.
    std::vector<std::string> pending = {""};
    while (!pending.empty()) {
        const std::string rel = pending.back();
        pending.pop_back();
        const std::string full = root + rel;
        if (::lstat(full.c_str(), &st) != 0) {
            listing.problems.push_back("lstat " + full);
            continue;
        }
        KernelEntry e;
        e.type = TypeOf(st.st_mode);
        e.mode = unsigned(st.st_mode & 07777);
        e.uid = st.st_uid;
        e.gid = st.st_gid;
        e.nlink = st.st_nlink;
        e.size = int64_t(st.st_size);
        e.mtime = int64_t(st.st_mtime);
        e.atime = int64_t(st.st_atime);
        e.ctime = int64_t(st.st_ctime);
        // Only regular files are hashed; opening a FIFO to read it could block for good.
        e.md5 = e.type == 'f' ? Md5OfFile(full) : "-";
        if (e.type == 'l') {
            char target[4096];
            const ssize_t n = ::readlink(full.c_str(), target, sizeof target);
            // readlink adds no terminating zero, so the string is built from the count it returns.
            e.target = n < 0 ? "" : std::string(target, size_t(n));
        }
        listing.entries[rel.empty() ? "/" : rel] = e;
        // The type comes from lstat, so a link to a folder is an 'l' and is not entered; the walk
        // cannot run in circles through links.
        if (e.type != 'd')
            continue;
        DIR* dir = ::opendir(full.c_str());
        if (dir == nullptr) {
            listing.problems.push_back("opendir " + full);
            continue;
        }
        while (const struct dirent* d = ::readdir(dir)) {
            const std::string name = d->d_name;
            if (name != "." && name != "..")
                pending.push_back(rel + "/" + name);
        }
        ::closedir(dir);
    }
    return listing;
}

// Works in two passes: each entry of the source is looked up in the listing, then the listing is
// searched for paths the source walk did not see.
std::string CompareWithTree(const KernelListing& listing, const std::string& source, const TreeChecks& checks,
                            const std::vector<std::string>& absent)
{
    if (!listing.mounted)
        return "not mounted: " + listing.refusal + "\n";
    std::string problems;
    for (const std::string& p : listing.problems)
        problems += "walk: " + p + "\n";
    std::set<std::string> seen;
    // The source tree walked with an explicit stack; links are followed
    // unless they are checked as links.
    std::vector<std::string> pending = {""};
    while (!pending.empty()) {
        const std::string rel = pending.back();
        pending.pop_back();
        DIR* dir = ::opendir((source + rel).c_str());
        if (dir == nullptr) {
            problems += "cannot read the source folder " + source + rel + "\n";
            continue;
        }
        while (const struct dirent* d = ::readdir(dir)) {
            const std::string name = d->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string path = rel + "/" + name;
            const std::string full = source + path;
            struct stat st;
            // With checks.links off, a link is judged as what it points to. A dangling one is left
            // out of `seen`, so it is reported as unexpected if the listing has it.
            if ((checks.links ? ::lstat(full.c_str(), &st) : ::stat(full.c_str(), &st)) != 0)
                continue;  // a dangling link, followed
            // Recorded before the `absent` test, so a path that should be left out but is present
            // is reported once and not again in the second pass.
            seen.insert(path);
            const char type = TypeOf(st.st_mode);
            if (std::find(absent.begin(), absent.end(), path) != absent.end()) {
                if (listing.entries.count(path))
                    problems += path + ": in the image, which should leave it out\n";
                // Leaves before the push below, so an absent folder is not entered; anything
                // listed beneath it comes out as unexpected.
                continue;
            }
            // Pushed before the lookup, so the contents of a folder missing from the listing are
            // reported too.
            if (type == 'd')
                pending.push_back(path);
            auto it = listing.entries.find(path);
            if (it == listing.entries.end()) {
                problems += "missing " + std::string(TypeName(type)) + " " + path + "\n";
                continue;
            }
            const KernelEntry& k = it->second;
            if (k.type != type) {
                problems += path + ": a " + TypeName(k.type) + " instead of a " + TypeName(type) + "\n";
                continue;
            }
            if (type == 'f') {
                // The size is compared first, which spares an md5sum run when it already differs.
                // A file the guest could not read has "READ-ERROR:errno" as its md5, which shows
                // up in the message.
                if (k.size != int64_t(st.st_size))
                    problems += path + ": size " + std::to_string(k.size) + " instead of " + std::to_string(st.st_size) + "\n";
                else if (k.md5 != Md5OfFile(full))
                    problems += path + ": other bytes (" + k.md5 + ")\n";
            }
            if (type == 'l') {
                char target[4096];
                const ssize_t n = ::readlink(full.c_str(), target, sizeof target);
                const std::string want = n < 0 ? "" : std::string(target, size_t(n));
                if (k.target != want)
                    problems += path + ": link to \"" + k.target + "\" instead of \"" + want + "\"\n";
            }
            if (checks.modes && type != 'l' && k.mode != (st.st_mode & 07777u)) {
                char buf[64];
                std::snprintf(buf, sizeof buf, ": mode %04o instead of %04o\n", k.mode, unsigned(st.st_mode & 07777u));
                problems += path + buf;
            }
            if (checks.owners && (k.uid != st.st_uid || k.gid != st.st_gid))
                problems += path + ": owner " + std::to_string(k.uid) + ":" + std::to_string(k.gid) + " instead of " +
                            std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + "\n";
            if (checks.mtimes && k.mtime != int64_t(st.st_mtime))
                problems += path + ": modified " + std::to_string(k.mtime) + " instead of " +
                            std::to_string(st.st_mtime) + "\n";
        }
        ::closedir(dir);
    }
    for (const auto& [path, entry] : listing.entries)
        if (path != "/" && seen.count(path) == 0)
            problems += "unexpected " + std::string(TypeName(entry.type)) + " " + path + "\n";
    // The source walk does not put "/" into `seen`, so the pass above passes over it and the root
    // is checked here by itself.
    if (listing.entries.count("/") == 0 || listing.entries.at("/").type != 'd')
        problems += "no root folder\n";
    return problems;
}

}  // namespace testsupport
