/*
 * Pairs each outside reader with a check function and runs chosen pairs of reader and view over
 * images, gathering every disagreement as text. Oracles() holds the pairs, AllReads turns reader
 * names into the reads that an image can serve, and ReadBack carries them out. ReadBack makes the
 * kernel reads of all images first, in one ReadWithKernel call, and keeps the listings in a
 * ReadBatch that it hands to each check; only Kernel looks into it. The other checks start their
 * programs when their turn comes.
 */
#include "support/oracles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>

#include "writer/image_builder.h"
#include "support/fixture_tree.h"
#include "support/kernel_reader.h"
#include "support/outside_readers.h"
#include "support/run_process.h"

using namespace testsupport;

namespace readers {

// What a reader prepared for all the images of one ReadBack call: the
// kernel's listings, one per (image, view), from one boot.
struct ReadBatch {
    // Stays false when no kernel read was asked for or the kernel could not start; Kernel() then
    // returns no problem.
    bool kernelRan = false;
    std::string kernelReason;
    // Keyed by the image's path, so two images of one call must not share a path, or the later
    // listing replaces the earlier.
    std::map<std::pair<std::string, View>, KernelListing> kernel;
};

namespace {

// The files of a view that are over the image's maxExtract.
std::vector<const Expected*> LargeFiles(const ImageToRead& image, View view)
{
    // The pointers lead into the image's own entry lists and hold only while those stay unchanged.
    // A file of exactly maxExtract bytes is not large, and with the default limit no file is.
    std::vector<const Expected*> out;
    for (const Expected& e : image.Entries(view))
        if (!e.directory && e.size > image.maxExtract)
            out.push_back(&e);
    return out;
}

std::string Relative(const std::string& viewPath)
{
    // "/docs/a.txt" becomes "docs/a.txt", as the members are named inside the archive. The path
    // must hold a name: for slashes alone the search gives npos and substr throws.
    return viewPath.substr(viewPath.find_first_not_of('/'));
}

std::string Isoinfo(const ImageToRead& image, View view, const ReadBatch&)
{
    // The limit is passed on instead of being applied here, because CheckIsoinfo still lists large
    // files and leaves out only their extraction.
    return CheckIsoinfo(image.image, image.Entries(view), view, image.maxExtract);
}

std::string Xorriso(const ImageToRead& image, View view, const ReadBatch&)
{
    // One file over the limit switches the whole view to a listing of its large files; the other
    // entries of the view are not compared then.
    const std::vector<const Expected*> large = LargeFiles(image, view);
    if (large.empty())
        return CheckXorriso(image.image, image.Entries(view), view, image.scratch);
    std::string problems;
    for (const Expected* e : large) {
        // -return_with makes xorriso exit with 32 on a mere warning, so a warning is reported here
        // like a failure. "norock" ignores Rock Ridge names and so brings up the Joliet tree.
        const ProcessResult r =
            RunProcess({"xorriso", "-return_with", "WARNING", "32", "-read_fs", view == View::ISO ? "ecma119" : "norock",
                        "-indev", image.image, "-find", e->viewPath, "-exec", "lsdl"});
        if (r.exitCode != 0)
            problems += "xorriso -find " + e->viewPath + " exited with " + std::to_string(r.exitCode) + ": " + r.err +
                        "\n";
        else if (r.out.find(std::to_string(e->size)) == std::string::npos)
            problems += "xorriso lists " + e->viewPath + " without its size " + std::to_string(e->size) + ": " +
                        r.out + "\n";
    }
    return problems;
}

std::string Bsdtar(const ImageToRead& image, View view, const ReadBatch&)
{
    const std::vector<const Expected*> large = LargeFiles(image, view);
    if (large.empty())
        return CheckBsdtar(image.image, image.Entries(view), image.scratch);
    std::string problems;
    // -O sends the member to standard output, where StreamCompare checks it against the source, so
    // nothing of this size is written to scratch.
    for (const Expected* e : large)
        problems += StreamCompare({"bsdtar", "-x", "-O", "-f", image.image, Relative(e->viewPath)}, e->sourcePath);
    return problems;
}

std::string SevenZip(const ImageToRead& image, View view, const ReadBatch&)
{
    // The bridge's tail, which 7-Zip's UDF reader flags, is tolerated only
    // in the UDF view of an image that has both.
    const bool bridge = view == View::UDF ? image.HasIso() : image.HasUdf();
    // A bridge image can be opened both ways, so the -t option decides which hierarchy 7-Zip
    // reads. Large files go through standard output (-so) one at a time and never reach scratch.
    const std::vector<const Expected*> large = LargeFiles(image, view);
    if (large.empty())
        return Check7zz(image.image, image.Entries(view), view, image.scratch, bridge);
    std::string problems;
    for (const Expected* e : large)
        problems += StreamCompare({"7zz", "e", view == View::UDF ? "-tudf" : "-tiso", "-so", image.image,
                                   Relative(e->viewPath)},
                                  e->sourcePath, view == View::UDF && bridge);
    return problems;
}

std::string Pycdlib(const ImageToRead& image, View view, const ReadBatch&)
{
    // Needs no case for large files: the walker compares the bytes as they come, and scratch
    // receives only the manifest.
    return CheckPycdlib(image.image, image.Entries(view), view, image.scratch);
}

bool PycdlibOpens(const ImageToRead& image, View)
{
    return image.HasIso();  // its UDF view is read on bridge images only
}

std::string Udfinfo(const ImageToRead& image, View view, const ReadBatch&)
{
    // Without a given total, the file's length decides: 2,048,000 bytes make 1000 blocks of 2048.
    const unsigned long long sectors = image.totalSectors != 0 ? image.totalSectors : FileSize(image.image) / 2048;
    // Only FS_UDF250 expects revision 2.50; every other kind, bridge images included, expects
    // 1.02.
    return CheckUdfinfo(image.image, image.Entries(view), sectors, image.kind == FS_UDF250 ? "2.50" : "1.02");
}

KernelMount KernelView(const std::string& image, View view)
{
    return view == View::ISO ? PlainIsoView(image) : view == View::JOLIET ? JolietView(image) : UdfView(image);
}

std::string Kernel(const ImageToRead& image, View view, const ReadBatch& batch)
{
    if (!batch.kernelRan)
        return "";  // reported once by ReadBack
    // The key must be built as ReadBack builds it. After a wrong number of listings ReadBack
    // stores none, so every kernel read ends here.
    auto it = batch.kernel.find({image.image, view});
    if (it == batch.kernel.end())
        return "no kernel listing\n";
    std::string problems = CheckKernel(it->second, image.Entries(view), view);
    // "rror" finds both "Error" and "error". A logged error counts even when the listing agrees.
    for (const std::string& m : it->second.messages)
        if (m.find("rror") != std::string::npos)
            problems += "the kernel logged: " + m + "\n";
    return problems;
}

std::string Checkisomd5(const ImageToRead& image, View, const ReadBatch&)
{
    const ProcessResult r = RunProcess({"checkisomd5", image.image});
    if (r.exitCode != 0)
        return "checkisomd5 exited with " + std::to_string(r.exitCode) + "\n" + r.out + r.err;
    return "";
}

const Oracle* Find(std::string_view tool)
{
    // The result points into the static table, so callers may keep it.
    for (const Oracle& o : Oracles())
        if (o.tool == tool)
            return &o;
    return nullptr;
}

}  // namespace

const char* ViewName(View view)
{
    return view == View::ISO ? "ISO 9660" : view == View::JOLIET ? "Joliet" : "UDF";
}

const std::vector<Expected>& ImageToRead::Entries(View view) const
{
    return view == View::ISO ? iso : view == View::JOLIET ? joliet : udf;
}

bool ImageToRead::HasIso() const
{
    return kind == FS_JOLIET || kind == FS_UDF_BRIDGE;
}

bool ImageToRead::HasUdf() const
{
    // Every kind but FS_JOLIET counts as having UDF, so a new kind without it must be added here.
    return kind != FS_JOLIET;
}

ImageToRead ImageOfTree(const std::string& path, const std::string& source, int kind, const std::string& scratch)
{
    ImageToRead image;
    image.image = path;
    image.kind = kind;
    image.scratch = scratch;
    // Lists of hierarchies that the image lacks stay empty. totalSectors and maxExtract keep their
    // defaults, and a caller who needs others sets them afterwards.
    if (image.HasIso()) {
        image.iso = ExpectedEntries(source, kind, View::ISO);
        image.joliet = ExpectedEntries(source, kind, View::JOLIET);
    }
    if (image.HasUdf())
        image.udf = ExpectedEntries(source, kind, View::UDF);
    return image;
}

const std::vector<Oracle>& Oracles()
{
    // A row without a fourth value leaves opens null, which AllReads takes as "opens every image".
    static const std::vector<Oracle> table = {
        {"isoinfo", {View::ISO, View::JOLIET}, Isoinfo},
        {"xorriso", {View::ISO, View::JOLIET}, Xorriso},
        {"bsdtar", {View::JOLIET}, Bsdtar},
        {"7zz", {View::JOLIET, View::UDF}, SevenZip},
        {"pycdlib", {View::ISO, View::JOLIET, View::UDF}, Pycdlib, PycdlibOpens},
        {"udfinfo", {View::UDF}, Udfinfo},
        {"kernel", {View::ISO, View::JOLIET, View::UDF}, Kernel},
        {"checkisomd5", {View::ISO}, Checkisomd5},
    };
    return table;
}

const std::vector<std::string_view> USER_SPACE_READERS = {"isoinfo", "xorriso", "bsdtar", "7zz", "pycdlib", "udfinfo"};

std::vector<Read> AllReads(const ImageToRead& image, const std::vector<std::string_view>& tools)
{
    std::vector<Read> out;
    for (std::string_view tool : tools) {
        const Oracle* o = Find(tool);
        // A misspelled name fails the test instead of quietly checking less; the remaining tools
        // are still gathered.
        EXPECT_NE(o, nullptr) << tool << " is no reader of the table";
        if (o == nullptr)
            continue;
        for (View view : o->views) {
            // HasIso answers for Joliet too, as the two come together. For a UDF-only image,
            // pycdlib passes this test on its UDF view but is then turned down by PycdlibOpens.
            const bool has = view == View::UDF ? image.HasUdf() : image.HasIso();
            if (has && (o->opens == nullptr || o->opens(image, view)))
                out.push_back({o->tool, view});
        }
    }
    return out;
}

ReadBackResult ReadBack(const std::vector<std::pair<ImageToRead, std::vector<Read>>>& images)
{
    ReadBackResult result;
    ReadBatch batch;
    // Remembers each answer for this call, so a missing reader is reported once and not again for
    // every view and image.
    std::map<std::string_view, bool> available;
    auto installed = [&available](std::string_view tool) {
        // The kernel is no program to look for, so it counts as installed; whether it can start
        // shows in the result of ReadWithKernel.
        auto it = available.find(tool);
        if (it == available.end())
            it = available.emplace(tool, tool == "kernel" || ReaderAvailable(std::string(tool))).first;
        return it->second;
    };
    // The kernel first: one boot for every view of every image.
    std::vector<KernelMount> mounts;
    // keys[i] tells which image and view mounts[i] belongs to, so both must grow together.
    std::vector<std::pair<std::string, View>> keys;
    for (const auto& [image, reads] : images)
        for (const Read& r : reads)
            if (r.tool == "kernel") {
                mounts.push_back(KernelView(image.image, r.view));
                keys.emplace_back(image.image, r.view);
            }
    if (!mounts.empty()) {
        const KernelRead read = ReadWithKernel(mounts);
        result.kernelBoots = read.boots;
        batch.kernelRan = read.ran;
        if (!read.ran) {
            // GTEST_SKIP returns from the function it stands in. Inside the lambda it ends only
            // the lambda, and the other readers below still run.
            const std::string why = "the kernel read-back cannot start: " + read.reason;
            if (RunningUnderCi())
                result.problems += why + "\n";
            else
                [&why] { GTEST_SKIP() << why; }();
        } else if (read.listings.size() != mounts.size()) {
            // With a wrong count, listings can't be matched to mounts by position, so none is
            // stored.
            result.problems += "the kernel read " + std::to_string(read.listings.size()) + " of " +
                               std::to_string(mounts.size()) + " mounts\n";
        } else {
            for (size_t i = 0; i < keys.size(); ++i)
                batch.kernel[keys[i]] = read.listings[i];
        }
    }
    for (const auto& [image, reads] : images) {
        for (const Read& r : reads) {
            const Oracle* o = Find(r.tool);
            if (o == nullptr) {
                result.problems += std::string(r.tool) + ": no reader of the table\n";
                continue;
            }
            // ReaderAvailable has already reported the missing reader, so nothing is added to the
            // problems.
            if (!installed(o->tool))
                continue;
            const std::string p = o->check(image, r.view, batch);
            // Adds a line break only where the check's text lacks one, so that the blocks stay
            // apart.
            if (!p.empty())
                result.problems += std::string(o->tool) + ", " + ViewName(r.view) + " view of " + image.image + ":\n" +
                                   p + (p.back() == '\n' ? "" : "\n");
        }
    }
    return result;
}

std::string ReadBack(const ImageToRead& image, const std::vector<Read>& reads)
{
    return ReadBack({{image, reads}}).problems;
}

}  // namespace readers
