// The messages of the command line on standard error: one line each, after
// the program's name.
#pragma once

#include "core/message_list.h"
#include "platform/framework.h"

// Prints "zorvane: " and the line (a MessageLine) on standard error.
void PrintMessageLine(const CString& line);

// Prints "zorvane: PATH: text" for a text of the given id that begins with
// "%s\n" (or the text alone after the program's name), with a cause joined
// to it when there is one.
void PrintPathError(int id, const CString& path, const CString& cause = CString());

// Prints and empties the collected messages; returns whether there were any.
bool PrintCollectedMessages();
