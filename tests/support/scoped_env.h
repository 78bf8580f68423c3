// Guards that change the process environment for one scope and put back
// what they changed: one variable, or the time zone the C library's
// local-time conversion reads.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

namespace testsupport {

// Sets (or unsets, with nullptr) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name)) {
            m_bHad = true;
            m_old = old;
        }
        Set(value);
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

    // Another value within the same scope; the destructor still restores
    // the value from before the first.
    void Set(const char* value)
    {
        if (value)
            ::setenv(m_name.c_str(), value, 1);
        else
            ::unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::string m_old;
    bool m_bHad = false;
};

// Sets TZ for one scope and lets the C library read it again, on entry, on
// each Set and on leaving.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) : m_env("TZ", tz) { ::tzset(); }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

    void Set(const char* tz)
    {
        m_env.Set(tz);
        ::tzset();
    }

private:
    // Destroyed after m_env has put TZ back.
    struct ReadAgain {
        ~ReadAgain() { ::tzset(); }
    } m_readAgain;
    ScopedEnv m_env;
};

}  // namespace testsupport
