// The command line's message lines as the tests expect them (run_process.h),
// from the string table and the file-error causes of core.
#include "support/run_process.h"

#include <gtest/gtest.h>

#include "core/message_list.h"
#include "platform/string_table.h"

namespace testsupport {

std::string CliLine(const std::string& path, const std::string& text)
{
    return "zorvane: " + (path.empty() ? text : path + ": " + text) + "\n";
}

std::string CliPathLine(int id, const std::string& path)
{
    const std::string text = LoadText(id);
    EXPECT_EQ(text.compare(0, 3, "%s\n"), 0) << id;
    return CliLine(path, text.substr(3));
}

std::string CliFileErrorLine(const std::string& path, int id, int cause)
{
    std::string action = LoadText(id);
    if (action.compare(0, 3, "%s\n") == 0)
        action.erase(0, 3);
    for (const std::string stop : {".", "\xE3\x80\x82"})
        if (action.size() > stop.size() && action.compare(action.size() - stop.size(), stop.size(), stop) == 0)
            action.resize(action.size() - stop.size());
    return CliLine(path, action + ": " + FileCauseText(cause));
}

std::string CliFailedLine()
{
    return CliLine("", LoadText(IDS_FAILED).substr(1));
}

}  // namespace testsupport
