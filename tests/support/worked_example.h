// The small tree used throughout the ISO 9660 tests: a source folder with
// the file a.txt (100 bytes, its own 8.3 name) and the empty folder sub.
// Joliet  (CD-ROM) places it in 28 sectors:
//   16 primary descriptor, 17 Joliet descriptor, 18 terminator,
//   19/20 ISO path tables L/M, 21/22 ISO extents of the root and sub,
//   23/24 Joliet path tables L/M, 25/26 Joliet extents, 27 data of a.txt.
// The checks below run on a hand-built tree and on one planned from disk.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/byte_fields.h"
#include "core/file_entry.h"
#include "core/image_plan.h"
#include "iso9660/directory_record.h"
#include "iso9660/iso_date.h"
#include "iso9660/iso_builder.h"
#include "iso9660/record_fields.h"
#include "iso9660/volume_descriptor_fields.h"

namespace worked_example {

typedef std::vector<uint8_t> Bytes;

inline Bytes Slice(const uint8_t* p, size_t n) { return Bytes(p, p + n); }

inline Bytes Date7(CTime t)
{
    uint8_t d[ISO_RECORDING_DATE_SIZE];
    IsoDateFromTime(d, t);
    return Slice(d, sizeof d);
}

inline const CFileEntry* Child(const CFileEntry& dir, const char* name)
{
    for (const CFileEntry* c : dir.m_children)
        if (c->m_strName == name)
            return c;
    return nullptr;
}

// One directory record at p: length, location, data length, flags,
// identifier, recording date, volume sequence number.
inline void ExpectRecord(const uint8_t* p, unsigned length, uint32_t location, uint32_t dataLength, uint8_t flags,
                         const Bytes& identifier, CTime time)
{
    EXPECT_EQ(p[0], length);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(GetLE32(p + 2), location);
    EXPECT_EQ(GetBE32(p + 6), location);
    EXPECT_EQ(GetLE32(p + 10), dataLength);
    EXPECT_EQ(GetBE32(p + 14), dataLength);
    EXPECT_EQ(Slice(p + 18, 7), Date7(time));
    EXPECT_EQ(p[25], flags);
    EXPECT_EQ(p[26], 0);
    EXPECT_EQ(p[27], 0);
    EXPECT_EQ(Slice(p + 28, 4), (Bytes{0x01, 0x00, 0x00, 0x01}));
    EXPECT_EQ(p[32], identifier.size());
    EXPECT_EQ(Slice(p + 33, identifier.size()), identifier);
    for (unsigned i = 33 + unsigned(identifier.size()); i < length; ++i)
        EXPECT_EQ(p[i], 0) << "padding at " << i;
}

inline Bytes Ascii(const char* s) { return Bytes(s, s + std::strlen(s)); }

inline Bytes Ucs2(const char* s)
{
    Bytes b;
    for (; *s; ++s) {
        b.push_back(0);
        b.push_back(uint8_t(*s));
    }
    return b;
}

// Checks path tables and directory extents of both hierarchies.
inline void CheckIsoStructures(const ImagePlan& b)
{
    ASSERT_EQ(b.m_dirs.size(), 2u);
    const CFileEntry& root = *b.m_dirs[0];
    const CFileEntry& sub = *b.m_dirs[1];
    const CFileEntry* file = Child(root, "a.txt");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(&root, &b.m_root);
    ASSERT_EQ(sub.m_strName, "sub");

    std::vector<uint8_t> buf(4096, 0);
    auto fresh = [&buf]() { std::fill(buf.begin(), buf.end(), 0); return buf.data(); };

    // Path tables.
    EXPECT_EQ(CIsoBuilder(b).BuildIsoPathTableL(fresh()), 22);
    EXPECT_EQ(Slice(buf.data(), 24), (Bytes{0x01, 0x00, 0x15, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00,
                                            0x16, 0x00, 0x00, 0x00, 0x01, 0x00, 0x73, 0x75, 0x62, 0x00, 0x00, 0x00}));
    EXPECT_EQ(CIsoBuilder(b).BuildIsoPathTableM(fresh()), 22);
    EXPECT_EQ(Slice(buf.data(), 22), (Bytes{0x01, 0x00, 0x00, 0x00, 0x00, 0x15, 0x00, 0x01, 0x00, 0x00, 0x03,
                                            0x00, 0x00, 0x00, 0x00, 0x16, 0x00, 0x01, 0x73, 0x75, 0x62, 0x00}));
    EXPECT_EQ(CIsoBuilder(b).BuildJolietPathTableL(fresh()), 24);
    EXPECT_EQ(Slice(buf.data(), 24),
              (Bytes{0x01, 0x00, 0x19, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x00, 0x1A, 0x00, 0x00, 0x00,
                     0x01, 0x00, 0x00, 0x73, 0x00, 0x75, 0x00, 0x62}));
    EXPECT_EQ(CIsoBuilder(b).BuildJolietPathTableM(fresh()), 24);
    EXPECT_EQ(Slice(buf.data(), 24),
              (Bytes{0x01, 0x00, 0x00, 0x00, 0x00, 0x19, 0x00, 0x01, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x1A,
                     0x00, 0x01, 0x00, 0x73, 0x00, 0x75, 0x00, 0x62}));

    // The root's ISO extent.
    EXPECT_EQ(BuildIsoDirectory(root, fresh(), 2048), 144u);
    ExpectRecord(buf.data(), 34, 21, 2048, 0x02, Bytes{0x00}, root.m_time);
    ExpectRecord(buf.data() + 34, 34, 21, 2048, 0x02, Bytes{0x01}, root.m_time);
    ExpectRecord(buf.data() + 68, 40, 27, 100, 0x00, Ascii("a.txt;1"), file->m_time);
    ExpectRecord(buf.data() + 108, 36, 22, 2048, 0x02, Ascii("sub"), sub.m_time);
    for (size_t i = 144; i < buf.size(); ++i)
        ASSERT_EQ(buf[i], 0) << i;

    // The root's Joliet extent.
    EXPECT_EQ(BuildJolietDirectory(root, fresh(), 2048), 156u);
    ExpectRecord(buf.data(), 34, 25, 2048, 0x02, Bytes{0x00}, root.m_time);
    ExpectRecord(buf.data() + 34, 34, 25, 2048, 0x02, Bytes{0x01}, root.m_time);
    Bytes jolietFile = Ucs2("a.txt;1");
    ExpectRecord(buf.data() + 68, 48, 27, 100, 0x00, jolietFile, file->m_time);
    ExpectRecord(buf.data() + 116, 40, 26, 2048, 0x02, Ucs2("sub"), sub.m_time);
    for (size_t i = 156; i < buf.size(); ++i)
        ASSERT_EQ(buf[i], 0) << i;

    // The extents of sub: self and parent only.
    EXPECT_EQ(BuildIsoDirectory(sub, fresh(), 2048), 68u);
    ExpectRecord(buf.data(), 34, 22, 2048, 0x02, Bytes{0x00}, sub.m_time);
    ExpectRecord(buf.data() + 34, 34, 21, 2048, 0x02, Bytes{0x01}, root.m_time);
    EXPECT_EQ(BuildJolietDirectory(sub, fresh(), 2048), 68u);
    ExpectRecord(buf.data(), 34, 26, 2048, 0x02, Bytes{0x00}, sub.m_time);
    ExpectRecord(buf.data() + 34, 34, 25, 2048, 0x02, Bytes{0x01}, root.m_time);

    // A file has no extent of its own.
    EXPECT_EQ(BuildIsoDirectory(*file, fresh(), 2048), 0u);
    EXPECT_EQ(BuildJolietDirectory(*file, fresh(), 2048), 0u);
    EXPECT_EQ(buf[0], 0);
}

// Checks the volume descriptors' numbers of the 28-sector image.
inline void CheckDescriptors(const ImagePlan& b)
{
    uint8_t pvd[2048], svd[2048];
    CIsoBuilder(b).BuildIsoPvd(pvd);
    CIsoBuilder(b).BuildJolietSvd(svd);
    // Both-byte-order fields: the little-endian half, then the big-endian.
    constexpr int ROOT = VD_ROOT_DIRECTORY_RECORD;
    for (const uint8_t* d : {pvd, svd}) {
        EXPECT_EQ(GetLE32(d + VD_VOLUME_SPACE_SIZE), 28u);
        EXPECT_EQ(GetBE32(d + VD_VOLUME_SPACE_SIZE + 4), 28u);
        EXPECT_EQ(d[ROOT + DR_LENGTH], DR_DOT_RECORD_SIZE);
        EXPECT_EQ(GetLE32(d + ROOT + DR_DATA_LENGTH), 2048u);
        EXPECT_EQ(GetBE32(d + ROOT + DR_DATA_LENGTH + 4), 2048u);
        EXPECT_EQ(d[ROOT + DR_FILE_FLAGS] & DR_FLAG_DIRECTORY, DR_FLAG_DIRECTORY);
        EXPECT_EQ(d[ROOT + DR_FILE_IDENTIFIER_LENGTH], 1);
        EXPECT_EQ(d[ROOT + DR_FILE_IDENTIFIER], 0);
    }
    EXPECT_EQ(GetLE32(pvd + VD_PATH_TABLE_SIZE), 22u);
    EXPECT_EQ(GetBE32(pvd + VD_PATH_TABLE_SIZE + 4), 22u);
    EXPECT_EQ(GetLE32(pvd + VD_TYPE_L_PATH_TABLE), 19u);
    EXPECT_EQ(GetBE32(pvd + VD_TYPE_M_PATH_TABLE), 20u);
    EXPECT_EQ(GetLE32(pvd + ROOT + DR_LOCATION_OF_EXTENT), 21u);
    EXPECT_EQ(GetBE32(pvd + ROOT + DR_LOCATION_OF_EXTENT + 4), 21u);
    EXPECT_EQ(GetLE32(svd + VD_PATH_TABLE_SIZE), 24u);
    EXPECT_EQ(GetBE32(svd + VD_PATH_TABLE_SIZE + 4), 24u);
    EXPECT_EQ(GetLE32(svd + VD_TYPE_L_PATH_TABLE), 23u);
    EXPECT_EQ(GetBE32(svd + VD_TYPE_M_PATH_TABLE), 24u);
    EXPECT_EQ(GetLE32(svd + ROOT + DR_LOCATION_OF_EXTENT), 25u);
    EXPECT_EQ(GetBE32(svd + ROOT + DR_LOCATION_OF_EXTENT + 4), 25u);
}

}  // namespace worked_example
