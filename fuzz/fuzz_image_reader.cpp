// The image reader on mutated images. The input edits one of seven small
// images built once at start, so that short inputs reach every structure:
// a Joliet, a bridge and a UDF image of a small tree, and four whose
// structures multiply the reader's work (many identifiers naming one File
// Entry of many extents, an unrecorded root stream, folders over one run of
// records, path tables naming one deep folder; tests/support/
// hostile_images.h), where a mutation easily makes the multiplication worse.
// scripts/fuzz.sh bounds each input's memory and time.
//
//   byte 0       the image: 0 Joliet, 1 bridge, 2 UDF, 3 to 6 the others
//                above (modulo 7)
//   bytes 1-4    little-endian: 0 keeps the image's length, else the image
//                is cut to (or padded with zeros up to) this many bytes,
//                modulo twice its length
//   then patches: 4 bytes little-endian offset (modulo the length), 1 byte
//                count, count bytes written there
//
// Reading, listing and comparing with the source folder must end without a
// fault whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/file_entry.h"
#include "core/image_plan.h"
#include "core/message_list.h"
#include "core/volume_settings.h"
#include "platform/file.h"
#include "reader/image_listing.h"
#include "reader/image_reader.h"
#include "reader/source_compare.h"
#include "support/hostile_images.h"
#include "writer/image_job.h"

namespace {

std::string g_source;
std::vector<std::vector<uint8_t>> g_images;
CFileEntry g_root;  // the source tree, scanned once

void WriteFile(const std::string& path, const std::string& bytes)
{
    CFile file;
    file.Open(path, CFile::modeCreateWrite);
    file.Write(bytes.data(), bytes.size());
    file.Close();
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    CFile file;
    file.Open(path, CFile::modeRead);
    std::vector<uint8_t> bytes(size_t(file.GetLength()));
    file.Read(bytes.data(), bytes.size());
    file.Close();
    return bytes;
}

void BuildImages()
{
    char tmpl[] = "/tmp/zorvane-fuzz-reader-XXXXXX";
    if (!mkdtemp(tmpl))
        abort();
    const std::string top = tmpl;
    g_source = top + "/src";
    static_cast<void>(CreateFolderPath(g_source + "/sub/deeper"));
    WriteFile(g_source + "/readme.txt", "hello");
    WriteFile(g_source + "/a long name.bin", std::string(5000, 'x'));
    WriteFile(g_source + "/sub/deeper/f", std::string(2048, 'y'));
    WriteFile(g_source + "/sub/empty", "");
    for (int kind : {FS_JOLIET, FS_UDF_BRIDGE, FS_UDF}) {
        const std::string image = top + "/image" + std::to_string(kind) + ".iso";
        CImageJob job(nullptr);
        if (job.Run(g_source, image, kind) != JobOutcome::BUILT)
            abort();
        g_images.push_back(ReadFile(image));
        unlink(image.c_str());
    }
    g_images.push_back(hostile::UdfSharedFileEntry(2000, 100));
    g_images.push_back(hostile::UdfUnrecordedRoot(uint64_t(1) << 30, 260 * 2048));
    g_images.push_back(hostile::IsoFoldersOverOneRun(40, 4));
    g_images.push_back(hostile::IsoDeepPathTable(200, 5000));
    g_messageList.TakeAll();
    if (!g_root.InitRoot(g_source))
        abort();
}

uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (g_images.empty())
        BuildImages();
    if (size < 5)
        return 0;
    std::vector<uint8_t> image = g_images[data[0] % g_images.size()];
    const uint32_t length = Le32(data + 1);
    if (length != 0)
        image.resize(length % (2 * image.size()));
    size_t at = 5;
    while (!image.empty() && at + 5 <= size) {
        const uint64_t offset = Le32(data + at) % image.size();
        const size_t count = data[at + 4];
        at += 5;
        for (size_t i = 0; i < count && at < size && offset + i < image.size(); ++i)
            image[size_t(offset + i)] = data[at++];
    }

    CImageReader reader(image.data(), image.size());
    reader.Read();
    size_t lines = 0;
    ListImage(reader, true, [&lines](const CString&) { ++lines; });
    for (const ImageProblem& p : reader.m_problems)
        lines += ProblemLine(p).size() > 0;
    CSourceComparison comparison(reader, g_root);
    comparison.Run(nullptr);
    return lines == size_t(-1);
}
