/*
 * Takes a folder through planning, name check and writing, catching the sectors in memory to
 * compare them with a reference assembled from the same plan. The steps build on each other, so a
 * failed one ends that kind's run before the comparison and the caller's extra check. A separate
 * helper compares a partial image with the start of a full one.
 */
#include "support/written_image.h"

#include <gtest/gtest.h>

#include "core/message_list.h"
#include "support/byte_compare.h"
#include "support/reference_image.h"

namespace testsupport {

void WriteAndCompare(const std::string& source, int kind, const WrittenImageCheck& more)
{
    SCOPED_TRACE(KindName(kind));
    CImageBuilder image;
    MemorySink sink;
    sink.Install(image);
    ASSERT_TRUE(image.Plan(source, kind));
    ASSERT_EQ(image.CheckNames(), 0);
    ASSERT_TRUE(image.Write());
    ASSERT_EQ(sink.Sectors(), image.m_nTotalSectors);
    EXPECT_EQ(sink.m_nCalls, image.m_nTotalSectors);
    EXPECT_EQ(sink.m_nBadKind, 0);
    EXPECT_EQ(sink.m_nBadLength, 0);
    EXPECT_EQ(sink.m_nBadAnnouncement, 0);
    EXPECT_FALSE(g_messageList.HasMessages());
    EXPECT_EQ(CompareWithReference(image, sink.Bytes(), AssembleReferenceImage(image)), "");
    if (more)
        more(image, sink);
}

void WriteAndCompareEveryKind(const std::string& source, const WrittenImageCheck& more)
{
    for (int kind : {FS_JOLIET, FS_UDF_BRIDGE, FS_UDF, FS_UDF250})
        WriteAndCompare(source, kind, more);
}

std::string CheckPrefix(const CImageBuilder& image, const std::string& full, const std::string& part)
{
    // If full is the shorter, substr returns just what there is, so bounding the loop by a.size()
    // keeps the writes inside b too.
    std::string a = full.substr(0, part.size());
    std::string b = part;
    for (const ByteRange& r : TimeDependentRanges(image))
        for (uint64_t i = r.offset; i < r.offset + r.length && i < a.size(); ++i)
            a[i] = b[i] = 0;
    return DescribeFirstDifference(a, b);
}

}  // namespace testsupport
