// A temporary folder made for one test and removed with everything in it
// when the test ends, with small helpers to fill it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

class FixtureFolder {
public:
    FixtureFolder()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zorvane-core-XXXXXX";
        char* made = ::mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        m_path = made ? made : "";
    }
    ~FixtureFolder()
    {
        if (!m_path.empty()) {
            std::error_code ec;
            // Folder links must not lead the removal outside the fixture.
            std::filesystem::remove_all(m_path, ec);
        }
    }
    FixtureFolder(const FixtureFolder&) = delete;
    FixtureFolder& operator=(const FixtureFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& rel) const { return m_path + "/" + rel; }

    // Writes a file with the given content; mtime in seconds when >= 0.
    std::string File(const std::string& rel, const std::string& content = "", long long mtime = -1) const
    {
        std::string p = *this / rel;
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0) << p;
        if (fd >= 0) {
            EXPECT_EQ(::write(fd, content.data(), content.size()), ssize_t(content.size()));
            ::close(fd);
        }
        if (mtime >= 0)
            SetTimes(p, mtime);
        return p;
    }

    std::string Folder(const std::string& rel) const
    {
        std::string p = *this / rel;
        EXPECT_EQ(::mkdir(p.c_str(), 0755), 0) << p;
        return p;
    }

    std::string Link(const std::string& target, const std::string& rel) const
    {
        std::string p = *this / rel;
        EXPECT_EQ(::symlink(target.c_str(), p.c_str()), 0) << p;
        return p;
    }

    // Sets access and modification time of a path (not following a link).
    static void SetTimes(const std::string& path, long long seconds)
    {
        struct timespec times[2];
        times[0].tv_sec = time_t(seconds);
        times[0].tv_nsec = 0;
        times[1] = times[0];
        EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
    }

    // The birth time the file system keeps, or the modification time where
    // it keeps none (what the enumeration reports as the creation time).
    static long long CreationTime(const std::string& path)
    {
        struct statx stx;
        EXPECT_EQ(::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &stx), 0) << path;
        if (stx.stx_mask & STATX_BTIME)
            return stx.stx_btime.tv_sec;
        return stx.stx_mtime.tv_sec;
    }

private:
    std::string m_path;
};
