// The collector of user messages, shown together in one box when a run ends.
#pragma once

#include "platform/check.h"
#include "platform/file.h"
#include "platform/file_find.h"
#include "platform/framework.h"

class CMessageList {
public:
    CMessageList() = default;
    virtual ~CMessageList() = default;

    void Add(int id);
    void AddFormat(int id, const CString& arg);
    void AddNames(int id, const CStringList& names);
    void AddFileError(int id, const CFileException& e);
    // Adds the text of the exception being handled: call it only inside a
    // catch block. An internal error (CInternalError) with its place, a
    // shortage of memory (std::bad_alloc) as IDS_OUT_OF_MEMORY, anything else
    // as an internal error with what it says.
    void AddCaughtException();
    // Adds a text that has no resource id (for the command line and tests).
    void AddText(const CString& text);
    BOOL HasMessages() const { return !m_messages.empty(); }
    // Shows all pending texts in one box (beep first), empties the list and
    // returns how many there were.
    int Show();
    // Joins the pending texts with "\n", empties the list and returns them
    // (the command line prints them instead of showing a box).
    CString TakeAll();
    const CStringList& GetMessages() const { return m_messages; }

    // How names (AddFormat's argument, AddNames's names, a file error's file
    // name) appear in the texts added from now on; null, the default, keeps
    // them as they are. The command line shows them escaped for a terminal.
    typedef CString (*NameFilter)(const CString& name);
    void SetNameFilter(NameFilter filter) { m_pfnNameFilter = filter; }
    // A name as the texts show it (through the filter), for a text that is
    // put together before it is added.
    CString ShownName(const CString& name) const { return Shown(name); }

private:
    CString Shown(const CString& name) const { return m_pfnNameFilter ? m_pfnNameFilter(name) : name; }

    CStringList m_messages;
    NameFilter m_pfnNameFilter = nullptr;
};

extern CMessageList g_messageList;

// Cause text for a file exception's cause code ("" for end of file).
CString FileCauseText(int cause);
// Cause text of a file exception: that of its cause code, or, for the
// generic cause, what its errno says (ErrnoCauseText).
CString FileCauseText(const CFileException& e);

// The place of an internal error as its text shows it: "file:line: what".
CString InternalErrorPlace(const CInternalError& e);

// What one entry the scan left out is, in the user's language ("a FIFO").
CString LeftOutReasonText(int reason);
// The line that names an entry the scan left out: "PATH: left out: a FIFO".
CString LeftOutLine(const LeftOutEntry& entry);
