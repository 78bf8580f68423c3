// The messages of the command line on standard error: one line each, after
// the program's name.
#pragma once

#include "core/message_list.h"
#include "platform/framework.h"

// Prints "zorvane: " and the line (a MessageLine) on standard error.
void PrintMessageLine(const CString& line);

// Prints "zorvane: PATH: text" for a text of the given id that begins with
// "%s\n" (or the text alone after the program's name), with the cause of a
// file error joined to it when cause is not 0.
void PrintPathError(int id, const CString& path, int cause = 0);

// Prints and empties the collected messages; returns whether there were any.
bool PrintCollectedMessages();
