// A temporary folder made for one test and removed with everything in it.
#pragma once

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = "/tmp/zorvane-platform-XXXXXX";
        if (const char* p = ::mkdtemp(pattern.data()))
            m_path = p;
    }
    ~TempFolder()
    {
        if (!m_path.empty()) {
            // Make every folder writable again first (permission tests).
            ::nftw(m_path.c_str(), [](const char* p, const struct stat* st, int type, struct FTW*) {
                if (type == FTW_D || type == FTW_DNR)
                    ::chmod(p, st->st_mode | S_IRWXU);
                return 0;
            }, 16, FTW_PHYS);
            ::nftw(m_path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) {
                return ::remove(p) == 0 ? 0 : 0;
            }, 16, FTW_DEPTH | FTW_PHYS);
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

    // Writes a file with the given content; returns its path.
    std::string WriteFile(const std::string& name, const std::string& content) const
    {
        const std::string path = *this / name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            size_t done = 0;
            while (done < content.size()) {
                const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
                if (n <= 0)
                    break;
                done += size_t(n);
            }
            ::close(fd);
        }
        return path;
    }
    std::string MakeFolder(const std::string& name) const
    {
        const std::string path = *this / name;
        ::mkdir(path.c_str(), 0755);
        return path;
    }

private:
    std::string m_path;
};

// Sets (or unsets, with nullptr) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name)) {
            m_bHad = true;
            m_old = old;
        }
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_bHad)
            ::setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::string m_old;
    bool m_bHad = false;
};
