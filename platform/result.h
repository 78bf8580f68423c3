// How a call says that it failed in a way that is expected to happen: the
// user gave something that cannot be used (a path, an option, a file's
// content), or the system refused a call (errno). Such a call returns a
// CResult<T> (or a CStatus when it has nothing else to return) that holds
// either its value or a CFailure with the text id of its message and the
// path it concerns, so the caller can word the message without knowing how
// the callee failed.
//
// A fault of this program itself (a broken invariant) is no failure of
// this kind: it is INTERNAL_CHECK's (platform/check.h), which throws.
//
//     CResult<CString> content = ReadWhatever(path);
//     if (!content)
//         return content.Failure();            // hand it up, or report it:
//     use(content.Value());
//
//     g_messageList.Add(PathMessage(f.nTextId, f.strPath));  // (core)
#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/check.h"
#include "platform/framework.h"

// Who is to blame for a failure.
enum class FailureKind {
    Input,     // the user's input: fix it and run again
    Platform,  // the system refused a call; nErrno says why
};

struct CFailure {
    FailureKind kind = FailureKind::Platform;
    // The number of the message's text (string_table.h); 0 when the callee
    // has no text of its own for it and the caller words it (from nErrno).
    int nTextId = 0;
    int nErrno = 0;   // the errno of a platform failure (0 for input)
    CString strPath;  // the file, folder or setting it concerns; may be empty

    // A failure of the system's call on path.
    static CFailure Platform(int err, CString path, int textId = 0)
    {
        return CFailure{FailureKind::Platform, textId, err, std::move(path)};
    }
    // Input that cannot be used, with the text that says so.
    static CFailure Input(int textId, CString path)
    {
        return CFailure{FailureKind::Input, textId, 0, std::move(path)};
    }
};

inline bool operator==(const CFailure& a, const CFailure& b)
{
    return a.kind == b.kind && a.nTextId == b.nTextId && a.nErrno == b.nErrno && a.strPath == b.strPath;
}

// A value of type T, or the failure that stands for it.
template <class T>
class [[nodiscard]] CResult {
    static_assert(!std::is_same_v<T, CFailure>, "a result holds a value or a failure, not a failure as its value");

public:
    CResult(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    CResult(CFailure failure) : m_state(std::in_place_index<1>, std::move(failure)) {}

    bool Ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return Ok(); }

    // The value; asking a failure for one is a fault of the caller.
    const T& Value() const&
    {
        INTERNAL_CHECK(Ok());
        return *std::get_if<0>(&m_state);
    }
    T& Value() &
    {
        INTERNAL_CHECK(Ok());
        return *std::get_if<0>(&m_state);
    }
    T&& Value() &&
    {
        INTERNAL_CHECK(Ok());
        return std::move(*std::get_if<0>(&m_state));
    }
    // The failure; asking a value for one is a fault of the caller.
    const CFailure& Failure() const
    {
        INTERNAL_CHECK(!Ok());
        return *std::get_if<1>(&m_state);
    }

private:
    std::variant<T, CFailure> m_state;
};

// Success with nothing to return, or the failure.
template <>
class [[nodiscard]] CResult<void> {
public:
    CResult() = default;
    CResult(CFailure failure) : m_failure(std::move(failure)) {}

    bool Ok() const { return !m_failure.has_value(); }
    explicit operator bool() const { return Ok(); }
    const CFailure& Failure() const
    {
        INTERNAL_CHECK(!Ok());
        return *m_failure;
    }
    // The errno of a platform failure; 0 on success (and for input).
    int Errno() const { return m_failure ? m_failure->nErrno : 0; }

private:
    std::optional<CFailure> m_failure;
};

using CStatus = CResult<void>;

// How a step of a build that a stop may cut short ended: it did its work
// (Done), a stop that the user asked for ended it with nothing reported
// (Stopped), or it failed with its message in the message list (Failed).
// Tests as true only when the step is done.
class [[nodiscard]] CStepOutcome {
public:
    enum Value { DONE, STOPPED, FAILED };

    constexpr CStepOutcome(Value value) : m_value(value) {}

    constexpr Value Get() const { return m_value; }
    constexpr bool Done() const { return m_value == DONE; }
    constexpr bool Stopped() const { return m_value == STOPPED; }
    constexpr bool Failed() const { return m_value == FAILED; }
    constexpr explicit operator bool() const { return Done(); }

    friend constexpr bool operator==(CStepOutcome a, CStepOutcome b) { return a.m_value == b.m_value; }

private:
    Value m_value;
};
