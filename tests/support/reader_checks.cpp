/*
 * Derives from the plan what each view of an image must show, and compares that with what the
 * outside readers show. ExpectedEntries produces the lists, and the Check functions run one reader
 * each, or take a kernel listing, and return "" or the problems found. Readers that extract to
 * scratch share CompareExtracted, which walks the folder and compares names, types and bytes;
 * single files are compared through StreamCompare as the reader prints them. A reader that fails
 * or complains is described with its output, and its entries are then not compared.
 */
#include "support/reader_checks.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "writer/image_builder.h"
#include "support/byte_compare.h"
#include "support/fixture_tree.h"
#include "support/run_process.h"

using namespace testsupport;

namespace readers {

namespace {

std::string NameIn(const CFileEntry* e, View view)
{
    // Only the ISO view uses the short name; Joliet and UDF show the same long one.
    return view == View::ISO ? e->m_strShortName : e->m_strName;
}

std::string ViewPath(const CFileEntry* e, View view)
{
    std::string path;
    // Climbs from the entry to the root and puts each name in front: "/a.txt", then "/docs/a.txt".
    // The root has no parent and adds no name, so the root itself comes out as "/".
    for (; e != nullptr && e->m_pParent != nullptr; e = e->m_pParent)
        path = "/" + NameIn(e, view) + path;
    return path.empty() ? "/" : path;
}

std::string Describe(const ProcessResult& r, const std::string& what)
{
    // Keeps the first 4000 bytes of each stream, so that a talkative reader does not flood the
    // test's report.
    return what + " exited with " + std::to_string(r.exitCode) + "\nstderr: " + r.err.substr(0, 4000) +
           "\nstdout: " + r.out.substr(0, 4000);
}

// Walks an extracted folder: relative path -> is folder.
void WalkFolder(const std::string& root, const std::string& rel, std::map<std::string, bool>& out)
{
    // root has no closing slash and rel is empty or starts with one, so the keys look like
    // "/docs/a.txt" and can be compared with viewPath directly.
    DIR* dir = ::opendir((root + rel).c_str());
    // A folder that can't be opened is passed over without a word; what it holds then turns up as
    // missing in CompareExtracted.
    if (dir == nullptr)
        return;
    while (struct dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string child = rel + "/" + name;
        struct stat st;
        // lstat does not follow links, so a link to a folder counts as no folder and the walk
        // can't leave the tree or run in circles.
        if (::lstat((root + child).c_str(), &st) != 0)
            continue;
        out[child] = S_ISDIR(st.st_mode);
        if (S_ISDIR(st.st_mode))
            WalkFolder(root, child, out);
    }
    ::closedir(dir);
}

// Every expected entry extracted under its name with its bytes, and
// nothing else.
std::string CompareExtracted(const std::string& root, const std::vector<Expected>& entries, const std::string& who)
{
    std::map<std::string, bool> found;
    WalkFolder(root, "", found);
    std::string problems;
    std::set<std::string> expected;
    for (const Expected& e : entries) {
        // Noted before any check, so an entry of the wrong type is not reported a second time as
        // unexpected.
        expected.insert(e.viewPath);
        auto it = found.find(e.viewPath);
        if (it == found.end()) {
            problems += who + ": missing " + e.viewPath + "\n";
            continue;
        }
        if (it->second != e.directory) {
            problems += who + ": wrong type of " + e.viewPath + "\n";
            continue;
        }
        if (!e.directory) {
            const std::string diff = CompareFiles(e.sourcePath, root + e.viewPath);
            if (!diff.empty())
                problems += who + ": " + diff + "\n";
        }
    }
    // The loop above finds what is missing or different; this one finds what the reader shows
    // beyond the plan.
    for (const auto& [path, isDir] : found)
        if (expected.count(path) == 0)
            problems += who + ": unexpected " + path + "\n";
    return problems;
}

void MakeWritable(const std::string& path)
{
    // Extracted folders can carry read-only modes from the image, which would hinder both
    // WalkFolder and RemoveTree, so this must run before them. The capital X gives the search
    // right to folders without making plain files executable.
    RunProcess({"chmod", "-R", "u+rwX", path});
}

// Complaints that a reader reports on its standard error or output.
bool MentionsTrouble(const std::string& text, const std::vector<std::string>& words)
{
    // Plain search that respects case: "WARNING" does not match "warning".
    for (const std::string& w : words)
        if (text.find(w) != std::string::npos)
            return true;
    return false;
}

// A path as isoinfo shows Joliet names: "_" for each character outside ASCII.
std::string AsciiShown(const std::string& path)
{
    std::string out;
    for (size_t i = 0; i < path.size(); ++i) {
        const uint8_t c = uint8_t(path[i]);
        // In UTF-8 each character outside ASCII has one lead byte and one to three bytes of the
        // form 10xxxxxx. Only the lead byte gives "_", so the two bytes C3 A9 become a single "_".
        if (c < 0x80)
            out += char(c);
        else if ((c & 0xC0) != 0x80)
            out += '_';
    }
    return out;
}

}  // namespace

std::vector<Expected> ExpectedEntries(const std::string& source, int kind, View view)
{
    CImageBuilder image;
    std::vector<Expected> out;
    // A plan that fails gives an empty list, the same as an empty source folder.
    if (!image.Plan(source, kind))
        return out;
    // Starts at 1 to leave out the root, which the lists don't carry; CheckUdfinfo and CheckKernel
    // allow for it on their own.
    for (size_t i = 1; i < image.m_dirs.size(); ++i)
        out.push_back({ViewPath(image.m_dirs[i], view), image.m_dirs[i]->GetPath(), true, 0});
    // Every view expects the file's full size, even where ISO 9660 splits the file into several
    // sections.
    for (const CFileEntry* f : image.m_files)
        out.push_back({ViewPath(f, view), f->GetPath(), false, f->m_nUdfSize});
    return out;
}

void WriteManifest(const std::string& path, const std::vector<Expected>& entries)
{
    std::ofstream out(path, std::ios::binary);
    // PYCDLIB_WALKER splits each line at its tabs into exactly three fields, so the paths must
    // hold neither a tab nor a line break.
    for (const Expected& e : entries)
        out << e.viewPath << '\t' << e.sourcePath << '\t' << (e.directory ? 'd' : 'f') << '\n';
}

std::string StreamCompare(const std::vector<std::string>& argv, const std::string& sourcePath, bool bridgeUdf)
{
    // Compares while the reader is still writing, so a file of any size needs neither a copy on
    // disk nor its whole content in memory.
    StreamComparer comparer(sourcePath);
    const ProcessResult r =
        RunProcess(argv, [&](const uint8_t* data, size_t count) { return comparer.Feed(data, count); });
    // A difference in the bytes is reported before the exit code is looked at, so a reader that
    // breaks off halfway shows up by its output.
    const std::string diff = comparer.Finish();
    std::string where = argv[0];
    for (size_t i = 1; i < argv.size(); ++i)
        where += " " + argv[i];
    if (!diff.empty())
        return where + ": " + diff;
    // See Check7zz: 7-Zip flags the bridge layout's tail; the bytes count.
    if (bridgeUdf && r.exitCode == 2 && r.err.find("Headers Error") != std::string::npos)
        return "";
    if (r.exitCode != 0)
        return Describe(r, where);
    return "";
}

std::string CheckIsoinfo(const std::string& image, const std::vector<Expected>& entries, View view,
                         unsigned long long maxStream)
{
    const bool joliet = view == View::JOLIET;
    ProcessResult d = RunProcess({"isoinfo", "-d", "-i", image});
    // Any text on standard error counts as a failure, even when isoinfo exits with 0.
    if (d.exitCode != 0 || !d.err.empty())
        return Describe(d, "isoinfo -d");
    if (joliet && d.out.find("Joliet") == std::string::npos)
        return "isoinfo -d finds no Joliet volume:\n" + d.out;

    // This isoinfo converts Joliet names to no multibyte character set: it
    // shows every character outside ASCII as "_". The expected names are
    // shown the same way, and only ASCII paths can be extracted by name.
    std::vector<std::string> list = {"isoinfo", "-l", "-i", image};
    if (joliet)
        list = {"isoinfo", "-J", "-l", "-i", image};
    const ProcessResult l = RunProcess(list);
    if (l.exitCode != 0 || !l.err.empty())
        return Describe(l, "isoinfo -l");

    // Directory listing of /PATH/, then one line per record.
    // The flags of a multi-extent record (0x80) come out sign-extended and
    // cut ("FFFF") without the closing bracket.
    static const std::regex RECORD(
        R"(^(\S+)\s+\d+\s+\d+\s+\d+\s+(\d+)\s+\S+\s+\d+\s+\d+\s+\[\s*\d+\s+[0-9A-Fa-f]+\]?\s+(.*)$)");
    // Path to total size and "is a folder".
    std::map<std::string, std::pair<unsigned long long, bool>> listed;
    std::istringstream lines(l.out);
    std::string line, dir;
    while (std::getline(lines, line)) {
        if (line.rfind("Directory listing of ", 0) == 0) {
            // 21 is the length of "Directory listing of ". What remains, such as "/DOCS/", applies
            // to all records up to the next such line.
            dir = line.substr(21);
            continue;
        }
        std::smatch m;
        // Lines that are no record, such as blank ones, are passed over. The groups are the mode,
        // the size and the name.
        if (!std::regex_match(line, m, RECORD))
            continue;
        std::string name = m[3].str();
        // Takes off a single closing space, so a name that itself ends in spaces keeps the others.
        if (!name.empty() && name.back() == ' ')
            name.pop_back();
        if (name == "." || name == "..")
            continue;
        const bool isDir = m[1].str()[0] == 'd';
        // "A.TXT;1" becomes "A.TXT", as the plan names it. Folders carry no version, so theirs
        // stay untouched.
        if (!isDir && name.size() > 2 && name.compare(name.size() - 2, 2, ";1") == 0)
            name.erase(name.size() - 2);
        const std::string path = dir + name;
        // A new path starts at size 0, so sections of 3000 and 500 bytes listed under one name
        // give 3500.
        auto& slot = listed[path];
        if (!isDir)
            slot.first += std::stoull(m[2].str());  // sections of a multi-extent file add up
        slot.second = isDir;
    }
    std::string problems;
    std::set<std::string> expected;
    for (const Expected& e : entries) {
        const std::string shown = joliet ? AsciiShown(e.viewPath) : e.viewPath;
        expected.insert(shown);
        auto it = listed.find(shown);
        if (it == listed.end()) {
            problems += "isoinfo: missing " + shown + "\n";
            continue;
        }
        // Sizes are compared for files only; the plan gives folders the size 0.
        if (it->second.second != e.directory || (!e.directory && it->second.first != e.size))
            problems += "isoinfo: wrong size or type of " + e.viewPath + "\n";
        // With a maxStream of 1000, a file of 1000 bytes is still extracted and one of 1001 is
        // only listed. The last condition leaves out paths in which AsciiShown replaced something.
        if (!e.directory && e.size <= maxStream && shown == e.viewPath) {
            // isoinfo finds a file by its recorded name, so the version cut off above goes back
            // on.
            std::vector<std::string> x = {"isoinfo", "-i", image, "-x", e.viewPath + ";1"};
            if (joliet)
                x = {"isoinfo", "-J", "-i", image, "-x", e.viewPath + ";1"};
            const std::string diff = StreamCompare(x, e.sourcePath);
            if (!diff.empty())
                problems += diff + "\n";
        }
    }
    for (const auto& [path, info] : listed)
        if (expected.count(path) == 0)
            problems += "isoinfo: unexpected " + path + "\n";
    return problems;
}

std::string CheckXorriso(const std::string& image, const std::vector<Expected>& entries, View view,
                         const std::string& scratch)
{
    const std::string out = scratch + (view == View::ISO ? "/xorriso-iso" : "/xorriso-joliet");
    // Leftovers of an earlier run would be reported as unexpected entries.
    RemoveTree(out);
    // Any warning makes xorriso exit with 32, which the Joliet case below recognizes. The
    // character set makes the extracted names UTF-8, like those in viewPath.
    std::vector<std::string> argv = {"xorriso", "-return_with", "WARNING", "32", "-local_charset", "UTF-8"};
    if (view == View::ISO) {
        argv.insert(argv.end(), {"-read_fs", "ecma119"});
    } else {
        argv.insert(argv.end(), {"-read_fs", "norock"});
    }
    // Copying out of an image is disabled in xorriso until -osirrox turns it on.
    argv.insert(argv.end(), {"-indev", image, "-osirrox", "on", "-extract", "/", out});
    ProcessResult r = RunProcess(argv);
    MakeWritable(out);
    if (view == View::JOLIET && r.exitCode == 32) {
        // Joliet names with surrogate pairs (characters above U+FFFF) are
        // UTF-16 rather than the UCS-2 that Joliet names, and libisofs warns
        // about each while it reads them back correctly. Only that warning
        // is forgiven; the names and bytes are still compared below.
        std::string kept;
        bool forgiven = false;
        size_t pos = 0;
        // Goes through the text line by line. A line ends just past its line break, or at the end
        // of the text when the last one has none, so pos moves on every time.
        while (pos < r.err.size()) {
            size_t end = r.err.find('\n', pos);
            end = end == std::string::npos ? r.err.size() : end + 1;
            const std::string line = r.err.substr(pos, end - pos);
            if (line.find("valid only with character set UTF-16") != std::string::npos ||
                line.find("not suitable for Joliet character set UCS-2") != std::string::npos) {
                forgiven = true;
            } else if (line.find("-return_with WARNING 32 triggered") == std::string::npos) {
                // Keeps every other complaint, so a second kind of warning still fails the test
                // below. The line that only names the exit code 32 is dropped, but does not count
                // as a reason to forgive.
                kept += line;
            }
            pos = end;
        }
        // Without a forgiven line the 32 stays and the run fails.
        if (forgiven) {
            r.err = kept;
            r.exitCode = 0;
        }
    }
    // Looks for the words as well, because the exit code has been set to 0 where a warning was
    // forgiven.
    if (r.exitCode != 0 || MentionsTrouble(r.err, {"WARNING", "SORRY", "FAILURE", "FATAL", "MISHAP"}))
        return Describe(r, "xorriso");
    std::string problems = CompareExtracted(out, entries, "xorriso");
    RemoveTree(out);
    return problems;
}

std::string CheckKernel(const KernelListing& listing, const std::vector<Expected>& entries, View view)
{
    const std::string who = "kernel " + listing.mount.fstype + " " + listing.mount.options;
    if (!listing.mounted)
        return who + ": not mounted: " + listing.refusal + "\n";
    std::string problems;
    // What went wrong while the mount was being read is reported along with the differences found
    // below.
    for (const std::string& p : listing.problems)
        problems += who + ": " + p + "\n";
    std::set<std::string> expected;
    for (const Expected& e : entries) {
        std::string shown = e.viewPath;
        // Linux shows plain ISO 9660 names in lower case, without the version and without a
        // closing dot, so the expected name gets the same treatment: "/README.;1" becomes
        // "/readme". The version must go first, or the dot would not be at the end.
        if (view == View::ISO) {
            // The cast matters: tolower is undefined for the negative values that bytes above 0x7F
            // have where char is signed.
            for (char& c : shown)
                c = char(std::tolower(uint8_t(c)));
            if (shown.size() > 2 && shown.compare(shown.size() - 2, 2, ";1") == 0)
                shown.erase(shown.size() - 2);
            if (!shown.empty() && shown.back() == '.')
                shown.pop_back();
        }
        expected.insert(shown);
        auto it = listing.entries.find(shown);
        if (it == listing.entries.end()) {
            problems += who + ": missing " + shown + "\n";
            continue;
        }
        const KernelEntry& k = it->second;
        if (k.type != (e.directory ? 'd' : 'f')) {
            problems += who + ": wrong type of " + shown + "\n";
            continue;
        }
        // The sizes are compared first, so the source file is read for its MD5 only when they
        // agree.
        if (!e.directory && (uint64_t(k.size) != e.size || k.md5 != Md5OfFile(e.sourcePath)))
            problems += who + ": other size or bytes of " + shown + " (" + std::to_string(k.size) + " bytes, " +
                        k.md5 + ")\n";
    }
    // The kernel's listing can include the mounted root, which the expected entries leave out.
    for (const auto& [path, entry] : listing.entries)
        if (path != "/" && expected.count(path) == 0)
            problems += who + ": unexpected " + path + "\n";
    return problems;
}

std::string CheckBsdtar(const std::string& image, const std::vector<Expected>& entries, const std::string& scratch)
{
    const std::string out = scratch + "/bsdtar";
    RemoveTree(out);
    // bsdtar's -C changes into a folder that must already exist, so it is made anew after the old
    // one is removed.
    MakeFolders(out);
    const ProcessResult r = RunProcess({"bsdtar", "-x", "-f", image, "-C", out});
    MakeWritable(out);
    // Extraction must be silent: any text on standard error fails the check, even with exit code
    // 0.
    if (r.exitCode != 0 || !r.err.empty())
        return Describe(r, "bsdtar");
    std::string problems = CompareExtracted(out, entries, "bsdtar");
    RemoveTree(out);
    return problems;
}

std::string Check7zz(const std::string& image, const std::vector<Expected>& entries, View view,
                     const std::string& scratch, bool bridge)
{
    const std::string type = view == View::UDF ? "-tudf" : "-tiso";
    // The type is part of the folder's name, giving "/7zz-tudf" or "/7zz-tiso", so the two views
    // don't share a folder.
    const std::string out = scratch + "/7zz" + type;
    RemoveTree(out);
    // -o takes its folder without a space between them, and -y answers every question, so the run
    // can't stop to wait for input.
    const ProcessResult r = RunProcess({"7zz", "x", type, "-y", "-bd", "-o" + out, image});
    MakeWritable(out);
    // 7-Zip's UDF reader takes the UDF file data's end for the end of the
    // volume and flags a bridge image, whose Joliet and ISO 9660 tables lie
    // between that end and the closing anchor (as the layout puts them).
    // That one complaint is tolerated for bridge images; any other is not.
    const bool tolerated = bridge && view == View::UDF &&
                           r.out.find("There are data after the end of archive") != std::string::npos;
    // Without the tolerated complaint, both exit code 0 and the closing "Everything is Ok" are
    // required. With it neither is, and the comparison below has to show that names and bytes are
    // right.
    if (!tolerated && (r.exitCode != 0 || r.out.find("Everything is Ok") == std::string::npos))
        return Describe(r, "7zz x " + type);
    std::string problems = CompareExtracted(out, entries, "7zz " + type);
    RemoveTree(out);
    return problems;
}

namespace {

// Takes the image, the view's name and the manifest. The script walks the view into "seen", which
// maps each path without ";1" to its type and to the path as pycdlib knows it, since extraction
// needs the latter. Compare stands in for an output file: it checks each block against the source
// as pycdlib writes it and remembers only the first difference, and finish() finds a source that
// goes on after the last block. Problems go to standard output and make the exit code 1.
const char PYCDLIB_WALKER[] = R"PY(
import os, sys, pycdlib
image, view, manifest = sys.argv[1:4]
key = {'udf': 'udf_path', 'joliet': 'joliet_path', 'iso': 'iso_path'}[view]
expected = {}
with open(manifest, encoding='utf-8', errors='surrogateescape') as m:
    for line in m:
        vp, sp, kind = line.rstrip('\n').split('\t')
        expected[vp] = (sp, kind)

class Compare:
    def __init__(self, path):
        self.f = open(path, 'rb')
        self.offset = 0
        self.bad = None
    def write(self, data):
        if self.bad is None:
            src = self.f.read(len(data))
            if src != data:
                i = 0
                while i < len(src) and i < len(data) and src[i] == data[i]:
                    i += 1
                self.bad = 'differs at offset %d' % (self.offset + i)
        self.offset += len(data)
        return len(data)
    def finish(self):
        if self.bad is None and self.f.read(1):
            self.bad = 'ends early at %d' % self.offset
        self.f.close()
        return self.bad

problems = []
iso = pycdlib.PyCdlib()
iso.open(image)
has_iso = True
seen = {}
for dirpath, dirs, files in iso.walk(**{key: '/'}):
    base = dirpath.rstrip('/')
    for d in dirs:
        seen[base + '/' + d] = ('d', None)
    for f in files:
        shown = f[:-2] if f.endswith(';1') else f
        seen[base + '/' + shown] = ('f', base + '/' + f)
for vp, (sp, kind) in expected.items():
    if vp not in seen:
        problems.append('missing ' + vp)
        continue
    if seen[vp][0] != kind:
        problems.append('wrong type of ' + vp)
        continue
    if kind == 'f' and view == 'udf':
        rec = iso.get_record(udf_path=seen[vp][1])
        size = os.path.getsize(sp)
        if rec.info_len != size or sum(a.extent_length for a in rec.alloc_descs) != size:
            problems.append(vp + ' UDF length %d, expected %d' % (rec.info_len, size))
            continue
        if size > 0xFFFFF800 and has_iso:
            # pycdlib shares one inode between a file's UDF entry and its
            # first ISO 9660 section and extracts only that section's length;
            # the lengths above are checked, the bytes by the other readers.
            continue
    if kind == 'f':
        c = Compare(sp)
        iso.get_file_from_iso_fp(c, blocksize=1 << 20, **{key: seen[vp][1]})
        bad = c.finish()
        if bad:
            problems.append(vp + ' ' + bad)
for vp in seen:
    if vp not in expected:
        problems.append('unexpected ' + vp)
iso.close()
for p in problems:
    print(p)
print('walked %d entries' % len(seen))
sys.exit(1 if problems else 0)
)PY";

}  // namespace

std::string CheckPycdlib(const std::string& image, const std::vector<Expected>& entries, View view,
                         const std::string& scratch)
{
    // These names must be keys of the walker's table of path arguments; any other stops the script
    // with a KeyError.
    const char* name = view == View::UDF ? "udf" : view == View::JOLIET ? "joliet" : "iso";
    // The view is part of the name, so the manifests of one image's views don't overwrite each
    // other in scratch.
    const std::string manifest = scratch + "/manifest-" + name + ".txt";
    WriteManifest(manifest, entries);
    // PYTHONWARNINGS=error turns each Python warning into an exception, so that it fails the
    // check. The UTF-8 setting lets the script print paths outside ASCII whatever the locale.
    const ProcessResult r = RunProcess({SYSTEM_PYTHON, "-c", PYCDLIB_WALKER, image, name, manifest},
                                       nullptr, {"PYTHONIOENCODING=utf-8", "PYTHONWARNINGS=error"});
    if (r.exitCode != 0 || !r.err.empty())
        return Describe(r, std::string("pycdlib ") + name);
    return "";
}

std::string CheckUdfinfo(const std::string& image, const std::vector<Expected>& entries,
                         unsigned long long totalSectors, const std::string& revision)
{
    const ProcessResult r = RunProcess({"udfinfo", image});
    if (r.exitCode != 0 || !r.err.empty())
        return Describe(r, "udfinfo");
    std::map<std::string, std::string> info;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t eq = line.find('=');
        // Splits at the first "=", so a value may contain others. The first line of a key counts
        // and later ones are ignored.
        if (eq != std::string::npos && info.count(line.substr(0, eq)) == 0)
            info[line.substr(0, eq)] = line.substr(eq + 1);
    }
    unsigned long long files = 0, dirs = 1;  // the root counts as a folder
    // One folder and three files give numdirs 2, with the root, and numfiles 3.
    for (const Expected& e : entries)
        (e.directory ? dirs : files)++;
    std::string problems;
    // A key that udfinfo did not print reads as empty text, so it is reported as a difference and
    // not passed over.
    auto expect = [&](const char* key, const std::string& value) {
        if (info[key] != value)
            problems += std::string("udfinfo: ") + key + "=" + info[key] + ", expected " + value + "\n";
    };
    expect("integrity", "closed");
    expect("numfiles", std::to_string(files));
    expect("numdirs", std::to_string(dirs));
    // Compares the number of blocks with the total that the caller worked out, so an image cut
    // short or with extra blocks shows up here.
    expect("blocks", std::to_string(totalSectors));
    // The image must give the same revision twice: as its own and as the lowest one that a writer
    // must support.
    expect("udfrev", revision);
    expect("udfwriterev", revision);
    return problems;
}

}  // namespace readers
