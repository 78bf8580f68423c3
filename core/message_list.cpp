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

// What ends a line of the texts that the joining ": " replaces: a full
// stop, or a colon before what the next line names.
constexpr const char* SENTENCE_ENDS[] = {".", ":", "\xE3\x80\x82" /* 。 */, "\xEF\xBC\x9A" /* ： */};

CString WithoutFullStop(CString line)
{
    for (const char* end : SENTENCE_ENDS) {
        const CString stop = end;
        if (line.size() > stop.size() && line.compare(line.size() - stop.size(), stop.size(), stop) == 0) {
            line.resize(line.size() - stop.size());
            break;
        }
    }
    return line;
}

CString JoinedLines(const CString& text)
{
    CStringList lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == CString::npos)
            end = text.size();
        if (end > start)
            lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    CString joined;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            joined += ": ";
        joined += i + 1 < lines.size() ? WithoutFullStop(lines[i]) : lines[i];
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

CString MessageBoxText(const CMessage& message)
{
    CString text;
    for (const CString& path : message.paths) {
        text += path;
        text += '\n';
    }
    text += message.strText;
    return text;
}

CString MessageLine(const CString& path, const CString& text)
{
    const CString said = EscapeControlCharacters(JoinedLines(text));
    if (path.empty())
        return said;
    return EscapeControlCharacters(path) + ": " + said;
}

void CMessageList::Add(int id)
{
    AddText(LoadText(id));
}

CMessage PathMessage(int id, const CString& path)
{
    const CString format = LoadText(id);
    if (format.compare(0, 3, "%s\n") == 0)
        return {{path}, format.substr(3), {}};
    return {{}, FormatText(format, {path}), {}};
}

void CMessageList::AddFormat(int id, const CString& arg)
{
    m_messages.push_back(PathMessage(id, Shown(arg)));
}

void CMessageList::AddNames(int id, const CStringList& names)
{
    CMessage message{{}, LoadText(id), LoadEachNameText(id)};
    message.paths.reserve(names.size());
    for (const CString& name : names)
        message.paths.push_back(Shown(name));
    m_messages.push_back(std::move(message));
}

void CMessageList::AddFileError(int id, const CFileException& e)
{
    if (e.m_cause == FILE_ERR_END_OF_FILE)
        return;
    // The text may name the file itself ("%s\n..."): the file is the path.
    CString action = LoadText(id);
    if (action.compare(0, 3, "%s\n") == 0)
        action.erase(0, 3);
    m_messages.push_back({{Shown(e.m_strFileName)}, action + "\n" + FileCauseText(e), {}});
}

void CMessageList::AddCaughtException()
{
    try {
        throw;
    } catch (const CInternalError& e) {
        AddText(FormatText(LoadText(IDS_INTERNAL_ERROR), {InternalErrorPlace(e)}));
    } catch (const std::bad_alloc&) {
        AddText(LoadText(IDS_OUT_OF_MEMORY));
    } catch (const CFileException& e) {
        // A file error that no caller handled: the program's fault, shown
        // with the file and its cause.
        AddText(FormatText(LoadText(IDS_INTERNAL_ERROR), {Shown(e.m_strFileName)}) + "\n" + FileCauseText(e));
    } catch (const std::exception& e) {
        AddText(FormatText(LoadText(IDS_INTERNAL_ERROR), {e.what()}));
    } catch (...) {
        AddText(FormatText(LoadText(IDS_INTERNAL_ERROR), {"unknown exception"}));
    }
}

void CMessageList::AddText(const CString& text)
{
    m_messages.push_back({{}, text, {}});
}

void CMessageList::AddMessage(CMessage message)
{
    m_messages.push_back(std::move(message));
}

CStringList CMessageList::GetMessages() const
{
    CStringList texts;
    texts.reserve(m_messages.size());
    for (const CMessage& message : m_messages)
        texts.push_back(MessageBoxText(message));
    return texts;
}

int CMessageList::Show()
{
    if (m_messages.empty())
        return 0;
    // Taken out of the list before the box is shown, so a handler that adds
    // a text meanwhile starts a new list instead of losing it.
    const CStringList shown = GetMessages();
    m_messages.clear();
    Beep();
    ShowMessageBox(Join(shown), GetAppTitle(), MB_ICON_WARNING, MB_BUTTONS_OK);
    return int(shown.size());
}

CString CMessageList::TakeAll()
{
    CString joined = Join(GetMessages());
    m_messages.clear();
    return joined;
}

CStringList CMessageList::TakeLines()
{
    CStringList lines;
    for (const CMessage& message : m_messages) {
        if (message.paths.empty()) {
            const CString line = MessageLine(CString(), message.strText);
            if (!line.empty())
                lines.push_back(line);
            continue;
        }
        const CString& text = message.strEachPath.empty() ? message.strText : message.strEachPath;
        for (const CString& path : message.paths)
            lines.push_back(MessageLine(path, text));
    }
    m_messages.clear();
    return lines;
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
