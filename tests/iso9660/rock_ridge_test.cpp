// The System Use entries of Rock Ridge, byte for byte, their sharing out
// between a record and its continuation areas, and the continuation areas
// in the planned sector map.
#include "iso9660/rock_ridge.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/image_plan.h"
#include "support/scoped_env.h"
#include "core/sector_map.h"
#include "core/volume_settings.h"
#include "iso9660/directory_record.h"
#include "iso9660/hierarchy.h"
#include "core/byte_fields.h"
#include "core/file_entry.h"

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> out;
    for (int v : values)
        out.push_back(uint8_t(v));
    return out;
}

template <class Put>
std::vector<uint8_t> Built(Put put)
{
    std::vector<uint8_t> out(put(nullptr));
    EXPECT_EQ(put(out.data()), out.size());
    return out;
}

}  // namespace

TEST(RockRidgeEntries, FixedEntriesByteForByte)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> built;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {"SP", Built([](uint8_t* d) { return PutSpEntry(d); }), Bytes({'S', 'P', 7, 1, 0xBE, 0xEF, 0})},
        {"CE", Built([](uint8_t* d) { return PutCeEntry(d, 0x01020304, 200, 300); }),
         Bytes({'C', 'E', 28, 1, 4, 3, 2, 1, 1, 2, 3, 4, 200, 0, 0, 0, 0, 0, 0, 200, 0x2C, 1, 0, 0, 0, 0, 1, 0x2C})},
        {"PX", Built([](uint8_t* d) { return PutPxEntry(d, 0104755, 2, 70000, 80000, 17); }),
         Bytes({'P', 'X', 44, 1, 0xED, 0x89, 0, 0, 0, 0, 0x89, 0xED, 2, 0, 0, 0, 0, 0, 0, 2,
                0x70, 0x11, 1, 0, 0, 1, 0x11, 0x70, 0x80, 0x38, 1, 0, 0, 1, 0x38, 0x80, 17, 0, 0, 0, 0, 0, 0, 17})},
        {"SL", Built([](uint8_t* d) { return PutSlEntries(d, "/a/../b//c/."); }),
         Bytes({'S', 'L', 20, 1, 0, 8, 0, 0, 1, 'a', 4, 0, 0, 1, 'b', 0, 1, 'c', 2, 0})},
        {"NM", Built([](uint8_t* d) { return PutNmEntries(d, "name"); }), Bytes({'N', 'M', 9, 1, 0, 'n', 'a', 'm', 'e'})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.built, c.expected);
    }
    // ER: the identifier, descriptor and source the readers look for.
    const std::vector<uint8_t> er = Built([](uint8_t* d) { return PutErEntry(d); });
    ASSERT_GT(er.size(), 18u);
    EXPECT_EQ(er[ER_LEN_ID], 10);
    EXPECT_EQ(er[ER_EXT_VER], 1);
    EXPECT_EQ(std::string(er.begin() + ER_EXT_ID, er.begin() + ER_EXT_ID + 10), "IEEE_P1282");
    EXPECT_EQ(er.size(), size_t(ER_EXT_ID + er[ER_LEN_ID] + er[ER_LEN_DES] + er[ER_LEN_SRC]));
}

// One set of entries composes the records of a whole build, keeping the
// stamps it converted: every record's TF entry must still be the one built
// alone, over more distinct times than it keeps, in any order, and across a
// change of the zone.
TEST(RockRidgeEntries, TimeStampsOfManyRecordsAsEachBuiltAlone)
{
    testsupport::ScopedEnv epoch("SOURCE_DATE_EPOCH", nullptr);
    testsupport::ScopedTimeZone zone("Europe/Berlin");
    const int32_t savedZone = g_nTimeZoneMinutes;
    const int64_t times[] = {0, 1, 86400, 1000000000, 1700000000, 1711846800 /* DST starts */, 1729990800, -86400};
    CSystemUseEntries entries;
    CFileEntry node;
    unsigned pick = 7;
    for (int record = 0; record < 60; ++record) {
        g_nTimeZoneMinutes = record < 30 ? 60 : 540;
        auto next = [&] {
            pick = pick * 1103515245u + 12345u;
            return CTime(times[(pick >> 16) % (sizeof times / sizeof times[0])]);
        };
        PosixAttributes posix;
        posix.nMode = 0100644;
        posix.bBirthKnown = record % 3 == 0;
        posix.birthTime = next();
        posix.modifyTime = next();
        posix.accessTime = record % 4 == 0 ? posix.modifyTime : next();
        posix.changeTime = next();
        node.SetPosix(posix, {}, nullptr);
        ComposeRockRidge(entries, node, RR_DOT, false);
        SCOPED_TRACE(record);

        std::vector<CTime> stamps;
        uint8_t flags = TF_MODIFY | TF_ACCESS | TF_ATTRIBUTES;
        if (posix.bBirthKnown) {
            flags |= TF_CREATION;
            stamps.push_back(posix.birthTime);
        }
        stamps.insert(stamps.end(), {posix.modifyTime, posix.accessTime, posix.changeTime});
        const std::vector<uint8_t> alone = Built([&](uint8_t* d) { return PutTfEntry(d, flags, stamps.data()); });
        bool found = false;
        for (size_t i = 0; i < entries.Count(); ++i)
            if (entries.Entry(i)[0] == 'T' && entries.Entry(i)[1] == 'F') {
                found = true;
                EXPECT_EQ(std::vector<uint8_t>(entries.Entry(i), entries.Entry(i) + entries.Length(i)), alone);
            }
        EXPECT_TRUE(found);
    }
    g_nTimeZoneMinutes = savedZone;
}

// Names and link targets longer than one entry continue in the next.
TEST(RockRidgeEntries, LongNamesAndTargetsContinue)
{
    const std::string name(300, 'n');
    const std::vector<uint8_t> nm = Built([&](uint8_t* d) { return PutNmEntries(d, name); });
    ASSERT_EQ(nm.size(), 255u + 5 + 50);
    EXPECT_EQ(nm[SUE_LENGTH], 255);
    EXPECT_EQ(nm[NM_FLAGS], NM_CONTINUE);
    EXPECT_EQ(nm[255 + SUE_LENGTH], 55);
    EXPECT_EQ(nm[255 + NM_FLAGS], 0);

    // A 300-byte component: 248 bytes in the first entry (continued), 52 in
    // the second.
    const std::vector<uint8_t> sl = Built([&](uint8_t* d) { return PutSlEntries(d, std::string(300, 'c')); });
    ASSERT_EQ(sl.size(), 255u + 5 + 2 + 52);
    EXPECT_EQ(sl[SUE_LENGTH], 255);
    EXPECT_EQ(sl[SL_FLAGS], SL_CONTINUE);
    EXPECT_EQ(sl[SL_COMPONENT_AREA + SLC_FLAGS], SLC_CONTINUE);
    EXPECT_EQ(sl[SL_COMPONENT_AREA + SLC_LEN], 248);
    EXPECT_EQ(sl[255 + SUE_LENGTH], 59);
    EXPECT_EQ(sl[255 + SL_FLAGS], 0);
    EXPECT_EQ(sl[255 + SL_COMPONENT_AREA + SLC_FLAGS], 0);
    EXPECT_EQ(sl[255 + SL_COMPONENT_AREA + SLC_LEN], 52);
}

// A link target whose entries would part between two components parts
// inside the last name instead (libarchive joins the components on either
// side of an entry's end without their "/"): the name continues into an
// empty record that opens the next entry, with the PARENT and CURRENT
// records that followed it. Only a run of such records alone parts between
// components.
TEST(RockRidgeEntries, LinkEntriesPartInsideAName)
{
    struct Component {
        uint8_t flags;
        std::string content;
    };
    struct Entry {
        uint8_t flags;
        std::vector<Component> components;
    };
    auto parse = [](const std::vector<uint8_t>& bytes) {
        std::vector<Entry> entries;
        for (size_t at = 0; at < bytes.size(); at += bytes[at + SUE_LENGTH]) {
            EXPECT_EQ(std::string(bytes.begin() + at, bytes.begin() + at + 2), "SL");
            Entry entry{bytes[at + SL_FLAGS], {}};
            const size_t end = at + bytes[at + SUE_LENGTH];
            for (size_t c = at + SL_COMPONENT_AREA; c < end; c += SLC_CONTENT + bytes[c + SLC_LEN])
                entry.components.push_back(
                    {bytes[c + SLC_FLAGS], std::string(bytes.begin() + c + SLC_CONTENT,
                                                       bytes.begin() + c + SLC_CONTENT + bytes[c + SLC_LEN])});
            entries.push_back(entry);
        }
        return entries;
    };
    std::string xs;
    for (int i = 0; i < 84; ++i)
        xs += "x/";
    // 83 one-byte names fill 249 of the 250 bytes: the 83rd continues.
    std::vector<Entry> e = parse(Built([&](uint8_t* d) { return PutSlEntries(d, xs + "y"); }));
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].flags, SL_CONTINUE);
    EXPECT_EQ(e[1].flags, 0);
    ASSERT_EQ(e[0].components.size(), 83u);
    EXPECT_EQ(e[0].components.back().flags, SLC_CONTINUE);
    EXPECT_EQ(e[0].components.back().content, "x");
    ASSERT_EQ(e[1].components.size(), 3u);
    EXPECT_EQ(e[1].components[0].flags, 0);
    EXPECT_EQ(e[1].components[0].content, "");
    EXPECT_EQ(e[1].components[1].content, "x");
    EXPECT_EQ(e[1].components[2].content, "y");

    // PARENT records after the last name move with it.
    std::string before;
    for (int i = 0; i < 82; ++i)
        before += "x/";
    e = parse(Built([&](uint8_t* d) { return PutSlEntries(d, before + "../../w"); }));
    ASSERT_EQ(e.size(), 2u);
    ASSERT_EQ(e[0].components.size(), 82u);
    EXPECT_EQ(e[0].components.back().flags, SLC_CONTINUE);
    ASSERT_EQ(e[1].components.size(), 4u);
    EXPECT_EQ(e[1].components[0].content, "");
    EXPECT_EQ(e[1].components[1].flags, SLC_PARENT);
    EXPECT_EQ(e[1].components[2].flags, SLC_PARENT);
    EXPECT_EQ(e[1].components[3].content, "w");

    // Nothing but PARENT records: 125 fill an entry, the rest open the next.
    std::string parents;
    for (int i = 0; i < 130; ++i)
        parents += "../";
    e = parse(Built([&](uint8_t* d) { return PutSlEntries(d, parents); }));
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].components.size(), 125u);
    EXPECT_EQ(e[1].components.size(), 5u);
}

// What fits stays in the record; the rest goes to continuation areas of at
// most one sector each, chained by CE entries, a new area starting a new
// sector when it would cross one.
TEST(RockRidgeEntries, SharingOutBetweenRecordAndContinuation)
{
    CSystemUseEntries entries;
    entries.Add([](uint8_t* d) { return PutPxEntry(d, 0100644, 1, 0, 0, 1); });
    entries.Add([](uint8_t* d) { return PutNmEntries(d, "abc"); });  // 8 bytes: padded to 52
    ContinuationSpace space;
    space.nFirstSector = 40;
    uint8_t record[256] = {};
    EXPECT_EQ(PlaceSystemUse(entries, 200, record, space), 52u);
    EXPECT_EQ(space.nUsed, 0u);

    // Twenty 255-byte names: one CE in the record, three areas.
    entries.Clear();
    entries.Add([](uint8_t* d) { return PutPxEntry(d, 0100644, 1, 0, 0, 1); });
    entries.Add([](uint8_t* d) { return PutNmEntries(d, std::string(20 * 250, 'x')); });
    std::vector<uint8_t> areas(3 * 2048 + 2048);
    space = ContinuationSpace();
    space.nFirstSector = 40;
    space.nUsed = 2000;  // another record's area: the next one starts a new sector
    space.pBuffer = areas.data();
    const unsigned inRecord = PlaceSystemUse(entries, 100, record, space);
    EXPECT_EQ(inRecord, 44u + 28);
    EXPECT_EQ(std::string(record + 44, record + 46), "CE");
    EXPECT_EQ(GetLE32(record + 44 + CE_BLOCK_LOCATION), 41u);
    EXPECT_EQ(GetLE32(record + 44 + CE_OFFSET), 0u);
    // Each area holds seven names (7 x 255 + 28 <= 2048) and its CE.
    EXPECT_EQ(GetLE32(record + 44 + CE_LENGTH_OF_CONTINUATION_AREA), 7u * 255 + 28);
    const uint8_t* first = areas.data() + 2048;
    EXPECT_EQ(std::string(first + 7 * 255, first + 7 * 255 + 2), "CE");
    EXPECT_EQ(GetLE32(first + 7 * 255 + CE_BLOCK_LOCATION), 42u);
    EXPECT_EQ(space.nUsed, 3u * 2048 + 6 * 255);
}
