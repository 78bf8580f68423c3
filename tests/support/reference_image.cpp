#include "support/reference_image.h"

#include <cstring>

#include "support/byte_compare.h"
#include "support/fixture_tree.h"

namespace testsupport {

namespace {

// ECMA-167 3/10.1: Volume Set Identifier of the Primary Volume Descriptor.
constexpr uint64_t UDF_PVD_VOLUME_SET_ID = 72;
constexpr uint64_t UDF_PVD_VOLUME_SET_ID_LENGTH = 128;
// ECMA-167 3/7.2: Tag Checksum and Descriptor CRC.
constexpr uint64_t TAG_CHECKSUM = 4;
constexpr uint64_t TAG_CRC = 8;

void Put(std::string& image, uint64_t sector, const uint8_t* data, uint64_t bytes)
{
    std::memcpy(image.data() + sector * SECTOR_SIZE, data, size_t(bytes));
}

uint64_t Sectors(uint64_t bytes)
{
    return (bytes + SECTOR_SIZE - 1) / SECTOR_SIZE;
}

}  // namespace

std::vector<ByteRange> TimeDependentRanges(const CImageBuilder& image)
{
    std::vector<ByteRange> ranges;
    if (!image.m_bUdf)
        return ranges;
    for (uint64_t sector : {uint64_t(image.m_nMainVds), uint64_t(image.m_nReserveVds)}) {
        const uint64_t base = sector * SECTOR_SIZE;
        ranges.push_back({base + TAG_CHECKSUM, 1});
        ranges.push_back({base + TAG_CRC, 2});
        ranges.push_back({base + UDF_PVD_VOLUME_SET_ID, UDF_PVD_VOLUME_SET_ID_LENGTH});
    }
    return ranges;
}

std::string AssembleReferenceImage(const CImageBuilder& image,
                                   const std::function<std::string(const CFileEntry&)>& fileData)
{
    std::string out(size_t(image.GetImageBytes()), '\0');
    std::vector<uint8_t> buffer(image.m_nBufferSize + SECTOR_SIZE);
    uint8_t* b = buffer.data();
    auto clear = [&] { std::memset(b, 0, buffer.size()); };

    if (image.m_bIso) {
        clear();
        image.BuildIsoPvd(b);
        Put(out, 16, b, SECTOR_SIZE);
        if (image.m_bJoliet) {
            clear();
            image.BuildJolietSvd(b);
            Put(out, 17, b, SECTOR_SIZE);
        }
        clear();
        image.BuildTerminator(b);
        Put(out, image.m_bJoliet ? 18 : 17, b, SECTOR_SIZE);

        const uint64_t isoTable = Sectors(image.m_nIsoPathTableSize) * SECTOR_SIZE;
        clear();
        image.BuildIsoPathTableL(b);
        Put(out, image.m_nIsoPathTableL, b, isoTable);
        clear();
        image.BuildIsoPathTableM(b);
        Put(out, image.m_nIsoPathTableM, b, isoTable);
        for (const CFileEntry* dir : image.m_dirs) {
            clear();
            dir->BuildIsoDirectory(b, SECTOR_SIZE);
            Put(out, dir->m_nIsoLocation, b, Sectors(dir->m_nIsoSize) * SECTOR_SIZE);
        }
        if (image.m_bJoliet) {
            const uint64_t table = Sectors(image.m_nJolietPathTableSize) * SECTOR_SIZE;
            clear();
            image.BuildJolietPathTableL(b);
            Put(out, image.m_nJolietPathTableL, b, table);
            clear();
            image.BuildJolietPathTableM(b);
            Put(out, image.m_nJolietPathTableM, b, table);
            for (const CFileEntry* dir : image.m_dirs) {
                clear();
                dir->BuildJolietDirectory(b, SECTOR_SIZE);
                Put(out, dir->m_nJolietLocation, b, Sectors(dir->m_nJolietSize) * SECTOR_SIZE);
            }
        }
    }
    if (image.m_bUdf) {
        const uint64_t recognition = image.m_bIso ? 19 : 16;
        clear();
        image.BuildBea01(b);
        Put(out, recognition, b, SECTOR_SIZE);
        image.BuildNsr02(b);
        Put(out, recognition + 1, b, SECTOR_SIZE);
        image.BuildTea01(b);
        Put(out, recognition + 2, b, SECTOR_SIZE);
        for (uint32_t g : {image.m_nMainVds, image.m_nReserveVds}) {
            image.BuildUdfPvd(b, g);
            Put(out, g, b, SECTOR_SIZE);
            image.BuildImplUseVd(b, g + 1);
            Put(out, g + 1, b, SECTOR_SIZE);
            image.BuildPartitionDesc(b, g + 2);
            Put(out, g + 2, b, SECTOR_SIZE);
            image.BuildLogicalVolumeDesc(b, g + 3);
            Put(out, g + 3, b, SECTOR_SIZE);
            image.BuildUnallocSpaceDesc(b, g + 4);
            Put(out, g + 4, b, SECTOR_SIZE);
            image.BuildTerminatingDesc(b, g + 5);
            Put(out, g + 5, b, SECTOR_SIZE);
        }
        image.BuildIntegrityDesc(b, image.m_nIntegrity);
        Put(out, image.m_nIntegrity, b, SECTOR_SIZE);
        image.BuildTerminatingDesc(b, image.m_nIntegrity + 1);
        Put(out, image.m_nIntegrity + 1, b, SECTOR_SIZE);
        image.BuildAnchor(b, 256);
        Put(out, 256, b, SECTOR_SIZE);
        image.BuildAnchor(b, image.m_nTotalSectors - 1);
        Put(out, image.m_nTotalSectors - 1, b, SECTOR_SIZE);
        const uint32_t start = image.m_nPartitionStart;
        image.BuildFileSetDesc(b, 0);
        Put(out, start, b, SECTOR_SIZE);
        image.BuildTerminatingDesc(b, 1);
        Put(out, start + 1, b, SECTOR_SIZE);
        std::vector<const CFileEntry*> nodes(image.m_dirs.begin(), image.m_dirs.end());
        nodes.insert(nodes.end(), image.m_files.begin(), image.m_files.end());
        for (const CFileEntry* node : nodes) {
            node->BuildFileEntry(b, SECTOR_SIZE);
            Put(out, uint64_t(node->m_nUdfIcbBlock) + start, b, SECTOR_SIZE);
            if (node->IsDirectory()) {
                clear();
                node->BuildDirectoryStream(b, SECTOR_SIZE);
                Put(out, uint64_t(node->m_nUdfDataBlock) + start, b, Sectors(node->m_nUdfSize) * SECTOR_SIZE);
            }
        }
    }
    for (const CFileEntry* file : image.m_files) {
        const std::string data = fileData ? fileData(*file) : ReadWholeFile(file->GetPath());
        const uint64_t sector =
            image.m_bUdf ? uint64_t(file->m_nUdfDataBlock) + image.m_nPartitionStart : file->m_nIsoLocation;
        Put(out, sector, reinterpret_cast<const uint8_t*>(data.data()), data.size());
    }
    return out;
}

std::string CompareWithReference(const CImageBuilder& image, const std::string& actual, const std::string& reference)
{
    std::string a = actual;
    std::string r = reference;
    for (const ByteRange& range : TimeDependentRanges(image)) {
        for (uint64_t i = range.offset; i < range.offset + range.length; ++i) {
            if (i < a.size())
                a[size_t(i)] = 0;
            if (i < r.size())
                r[size_t(i)] = 0;
        }
    }
    const std::string diff = DescribeFirstDifference(r, a);
    if (diff.empty())
        return "";
    size_t at = 0;
    while (at < a.size() && at < r.size() && a[at] == r[at])
        ++at;
    return "image differs from its plan in sector " + std::to_string(at / SECTOR_SIZE) + ": " + diff;
}

const CFileEntry* FindNode(const CImageBuilder& image, const std::string& relative)
{
    const std::string suffix = "/" + relative;
    auto matches = [&](const CFileEntry* e) {
        return e->GetPath().size() >= suffix.size() &&
               e->GetPath().compare(e->GetPath().size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    for (const CFileEntry* e : image.m_files)
        if (matches(e))
            return e;
    for (const CFileEntry* e : image.m_dirs)
        if (matches(e))
            return e;
    return nullptr;
}

}  // namespace testsupport
