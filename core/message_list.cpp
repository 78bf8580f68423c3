#include "core/message_list.h"

#include <new>
#include <string>
#include <utility>

#include "platform/hooks.h"
#include "platform/string_table.h"
#include "platform/text.h"

CMessageList g_messageList;

namespace {

CString Join(const CStringList& texts)
{
    CString joined;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0)
            joined += '\n';
        joined += texts[i];
    }
    return joined;
}

}  // namespace

CString FileCauseText(int cause)
{
    if (cause == FILE_ERR_END_OF_FILE)
        return CString();
    if (cause >= FILE_ERR_NOT_FOUND && cause <= FILE_ERR_DISK_FULL)
        return LoadText(IDS_CAUSE_NOT_FOUND + (cause - FILE_ERR_NOT_FOUND));
    return LoadText(IDS_CAUSE_UNKNOWN);
}

CString FileCauseText(const CFileException& e)
{
    if (e.m_cause == FILE_ERR_GENERIC && e.m_lOsError != 0)
        return ErrnoCauseText(e.m_lOsError);
    return FileCauseText(e.m_cause);
}

CString InternalErrorPlace(const CInternalError& e)
{
    return CString(e.m_pszFile) + ":" + std::to_string(e.m_nLine) + ": " + e.m_pszWhat;
}

void CMessageList::Add(int id)
{
    m_messages.push_back(LoadText(id));
}

void CMessageList::AddFormat(int id, const CString& arg)
{
    m_messages.push_back(FormatText(LoadText(id), {Shown(arg)}));
}

void CMessageList::AddNames(int id, const CStringList& names)
{
    CString text;
    for (const CString& name : names) {
        text += Shown(name);
        text += '\n';
    }
    text += LoadText(id);
    m_messages.push_back(std::move(text));
}

void CMessageList::AddFileError(int id, const CFileException& e)
{
    if (e.m_cause == FILE_ERR_END_OF_FILE)
        return;
    CString text = Shown(e.m_strFileName);
    text += '\n';
    text += LoadText(id);
    text += '\n';
    text += FileCauseText(e);
    m_messages.push_back(std::move(text));
}

void CMessageList::AddCaughtException()
{
    try {
        throw;
    } catch (const CInternalError& e) {
        m_messages.push_back(FormatText(LoadText(IDS_INTERNAL_ERROR), {InternalErrorPlace(e)}));
    } catch (const std::bad_alloc&) {
        m_messages.push_back(LoadText(IDS_OUT_OF_MEMORY));
    } catch (const CFileException& e) {
        // A file error that no caller handled: the program's fault, shown
        // with the file and its cause.
        m_messages.push_back(FormatText(LoadText(IDS_INTERNAL_ERROR), {Shown(e.m_strFileName)}) + "\n" +
                             FileCauseText(e));
    } catch (const std::exception& e) {
        m_messages.push_back(FormatText(LoadText(IDS_INTERNAL_ERROR), {e.what()}));
    } catch (...) {
        m_messages.push_back(FormatText(LoadText(IDS_INTERNAL_ERROR), {"unknown exception"}));
    }
}

void CMessageList::AddText(const CString& text)
{
    m_messages.push_back(text);
}

int CMessageList::Show()
{
    if (m_messages.empty())
        return 0;
    // Taken out of the list before the box is shown, so a handler that adds
    // a text meanwhile starts a new list instead of losing it.
    CStringList shown;
    shown.swap(m_messages);
    Beep();
    ShowMessageBox(Join(shown), GetAppTitle(), MB_ICON_WARNING, MB_BUTTONS_OK);
    return int(shown.size());
}

CString CMessageList::TakeAll()
{
    CString joined = Join(m_messages);
    m_messages.clear();
    return joined;
}

CString LeftOutReasonText(int reason)
{
    static_assert(IDS_LEFT_OUT_FOLDER_VANISHED - IDS_LEFT_OUT_FIFO == LEFT_OUT_FOLDER_VANISHED - LEFT_OUT_FIFO,
                  "one text per reason, in the order of LeftOutReason");
    if (reason < LEFT_OUT_FIFO || reason > LEFT_OUT_FOLDER_VANISHED)
        reason = LEFT_OUT_VANISHED;
    return LoadText(IDS_LEFT_OUT_FIFO + (reason - LEFT_OUT_FIFO));
}

CString LeftOutLine(const LeftOutEntry& entry)
{
    return FormatText(LoadText(IDS_LEFT_OUT), {entry.strPath, LeftOutReasonText(entry.nReason)});
}
