/*
 * Writes messages to standard error under the program's name; single path errors and the collected
 * list both go out through PrintMessageLine.
 */
#include "app/cli/terminal_messages.h"

#include <cstdio>

#include "platform/string_table.h"

void PrintMessageLine(const CString& line)
{
    std::fprintf(stderr, "zorvane: %s\n", line.c_str());
}

void PrintPathError(int id, const CString& path, const CString& cause)
{
    CMessage message = PathMessage(id, path);
    if (!cause.empty())
        message.strText += "\n" + cause;
    // front() on an empty vector is undefined, so a message without a path passes an empty one.
    PrintMessageLine(MessageLine(message.paths.empty() ? CString() : message.paths.front(), message.strText));
}

bool PrintCollectedMessages()
{
    if (!g_messageList.HasMessages())
        return false;
    for (const CString& line : g_messageList.TakeLines())
        PrintMessageLine(line);
    return true;
}
