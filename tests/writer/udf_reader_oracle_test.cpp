// The UDF structures of a planned tree, placed at their planned sectors in
// an image file (sparse where the data is zero), read back by independent
// readers: udfinfo for the volume and its integrity, 7zz for the listing
// and the files' bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "writer/image_builder.h"
#include "core/message_list.h"
#include "core/volume_settings.h"
#include "support/fixture_tree.h"
#include "support/outside_readers.h"
#include "support/run_process.h"
#include "support/scoped_env.h"
#include "support/udf_assembly.h"

namespace {

constexpr uint64_t SPARSE_SIZE = 0x3FFFF801;  // one byte over the largest extent
constexpr size_t MANY_FILES = 60;             // a stream of three blocks

using testsupport::TempFolder;

// Runs a reader and returns what it printed on both of its outputs, as the
// checks look for words in either; *pStatus gets its exit status.
std::string RunReader(const std::vector<std::string>& argv, int* pStatus)
{
    const testsupport::ProcessResult r = testsupport::RunProcess(argv);
    *pStatus = r.exitCode;
    return r.out + r.err;
}

struct FixtureFile {
    std::string path;  // relative to the source folder
    std::string content;
};

class UdfReaderOracleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_source = m_temp.Path() + "/source";
        const std::string long127(123, 'L');
        m_files = {
            {"a.txt", "hello, UDF\n"},
            {"empty.txt", ""},
            {"日本語フォルダ/ファイル名.txt", "日本語の内容\n"},
            {"nested/deeper/deepest/x.bin", std::string(5000, '\x5A') + "end"},
            {long127 + ".txt", "a name of 127 characters\n"},
        };
        for (size_t i = 0; i < MANY_FILES; ++i) {
            char name[64];
            std::snprintf(name, sizeof(name), "many/entry-with-a-long-name-%03zu.dat", i);
            m_files.push_back({name, "file " + std::to_string(i) + "\n"});
        }
        for (const char* dir : {"", "/日本語フォルダ", "/nested", "/nested/deeper", "/nested/deeper/deepest",
                                       "/many", "/empty-folder"})
            ASSERT_EQ(::mkdir((m_source + dir).c_str(), 0755), 0) << dir;
        for (const FixtureFile& f : m_files)
            testsupport::MakeFile(m_source + "/" + f.path, f.content);
        // A sparse file: zeros that occupy no disk space.
        const int fd = ::open((m_source + "/sparse.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t(SPARSE_SIZE)), 0);
        ::close(fd);

        SYSTEMTIME date, time;
        date.wYear = 2024;
        date.wMonth = 3;
        date.wDay = 1;
        time.wHour = 12;
        g_volumeSettings.m_strVolumeSet.clear();
        g_volumeSettings.ApplyLabelAndDate("ORACLE", &date, &time);
    }

    // Plans the source folder and writes the UDF structures and the data of
    // every small file at their planned sectors.
    std::string WriteImage(CImageBuilder& b)
    {
        EXPECT_TRUE(b.Plan(m_source, FS_UDF));
        EXPECT_EQ(b.CheckNames(), 0) << g_messageList.TakeAll();
        const std::string image = m_temp.Path() + "/image.iso";
        const int fd = ::open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::ftruncate(fd, off_t(b.GetImageBytes())), 0);
        EmitUdfStructures(b, [&](uint64_t sector, const uint8_t* bytes, size_t count) {
            EXPECT_EQ(::pwrite(fd, bytes, count, off_t(sector * b.m_nSectorSize)), ssize_t(count));
        });
        for (const CFileEntry* file : b.m_files) {
            if (file->m_nUdfSize == SPARSE_SIZE)
                continue;  // zeros: the hole reads back as zeros
            const std::string content = testsupport::ReadWholeFile(file->GetPath());
            const uint64_t at = uint64_t(file->DataSector()) * b.m_nSectorSize;
            EXPECT_EQ(::pwrite(fd, content.data(), content.size(), off_t(at)), ssize_t(content.size()));
        }
        ::close(fd);
        return image;
    }

    testsupport::ScopedTimeZone m_zone{"JST-9"};
    TempFolder m_temp{"zorvane-udf"};
    std::string m_source;
    std::vector<FixtureFile> m_files;
};

TEST_F(UdfReaderOracleTest, UdfinfoFindsAClosedVolumeWithTheRightCounts)
{
    if (!testsupport::ReaderAvailable("udfinfo"))
        return;
    CImageBuilder b;
    const std::string image = WriteImage(b);
    int status = 0;
    const std::string out = RunReader({"udfinfo", image}, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("label=ORACLE\n"), std::string::npos) << out;
    EXPECT_NE(out.find("integrity=closed\n"), std::string::npos) << out;
    EXPECT_NE(out.find("udfrev=1.02\n"), std::string::npos) << out;
    EXPECT_NE(out.find("numfiles=" + std::to_string(m_files.size() + 1) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("numdirs=7\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("warning"), std::string::npos) << out;
    EXPECT_EQ(out.find("error"), std::string::npos) << out;
}

TEST_F(UdfReaderOracleTest, SevenZipListsAndExtractsEveryFile)
{
    if (!testsupport::ReaderAvailable("7zz"))
        return;
    CImageBuilder b;
    const std::string image = WriteImage(b);
    int status = 0;
    const std::string list = RunReader({"7zz", "l", "-tUdf", image}, &status);
    EXPECT_EQ(status, 0) << list;
    EXPECT_NE(list.find(std::to_string(SPARSE_SIZE) + " "), std::string::npos) << list;
    EXPECT_NE(list.find("empty-folder"), std::string::npos) << list;

    const std::string out = m_temp.Path() + "/out";
    const std::string extract = RunReader({"7zz", "x", "-tUdf", "-y", "-o" + out, image, "-x!sparse.bin"}, &status);
    ASSERT_EQ(status, 0) << extract;
    EXPECT_EQ(extract.find("ERROR"), std::string::npos) << extract;
    for (const FixtureFile& f : m_files) {
        struct stat st;
        ASSERT_EQ(::stat((out + "/" + f.path).c_str(), &st), 0) << f.path << " was not extracted";
        EXPECT_EQ(testsupport::ReadWholeFile(out + "/" + f.path), f.content) << f.path;
    }
    struct stat st;
    EXPECT_EQ(::stat((out + "/empty-folder").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

}  // namespace
