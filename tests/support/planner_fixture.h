// Source trees on disk for the planner tests, made in a fresh temporary
// folder: <temp>/src is the source folder. Files get fixed times.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "layout/planner.h"
#include "core/message_list.h"
#include "support/fixture_tree.h"

class PlannerTree {
public:
    PlannerTree() : m_base("zorvane-planner"), m_strSource(m_base.Folder("src")) {}

    const CString& Source() const { return m_strSource; }
    CString Path(const CString& relative) const { return m_strSource + "/" + relative; }

    void Dir(const CString& relative) { EXPECT_EQ(::mkdir(Path(relative).c_str(), 0755), 0) << relative; }

    // A file of size bytes: written out when small, sparse when large.
    // Returns false when the file system refuses the size.
    bool File(const CString& relative, uint64_t size, int64_t mtime = 1100000000)
    {
        int fd = ::open(Path(relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0) << relative;
        if (fd < 0)
            return false;
        bool ok = true;
        if (size <= 65536) {
            std::string data(size, 'x');
            ok = ::write(fd, data.data(), data.size()) == ssize_t(data.size());
        } else {
            ok = ::ftruncate(fd, off_t(size)) == 0;
        }
        struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
        ::futimens(fd, times);
        ::close(fd);
        return ok;
    }

private:
    testsupport::TempFolder m_base;
    CString m_strSource;
};

// Takes every pending message, so each test starts with an empty list.
inline CStringList TakeMessages()
{
    CStringList messages = g_messageList.GetMessages();
    g_messageList.TakeAll();
    return messages;
}
