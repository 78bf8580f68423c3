// Generated 8.3 names (the FAT short-name form): Linux keeps none, so a
// folder's entries get theirs from their long names.
#pragma once

#include <string_view>
#include <vector>

#include "platform/framework.h"

// "." and "..": a folder's links to itself and to its parent.
inline bool IsDotsName(std::string_view name)
{
    return name == "." || name == "..";
}

// Generates the 8.3 names of one folder's entries. names: the long names in
// the folder's sorted order; isDirectory: parallel flags. Returns, per entry,
// the alternate name, or "" when the long name already is a valid 8.3 name
// that no earlier entry holds (ignoring letter case).
//
// Generated names: letters upper-cased, characters outside the 8.3 set
// (every non-ASCII character and every invalid byte among them) become "_",
// spaces and dots dropped from the base, the extension (after the last dot,
// files only) cut to 3, the base cut so that base + "~N" has at most 8 bytes
// (6 + "~1" .. "~9", 5 + "~10" .. "~99", ...), N the smallest number that
// gives a name no other entry of the folder holds. Files get at most 12
// bytes, folders at most 8 and no extension. Long names kept as they are
// take their names first; the generated ones are numbered in the given
// order. "" is also returned when no number is left (the long name is then
// used, and refused by the name checks).
std::vector<CString> GenerateAlternateNames(const std::vector<CString>& names, const std::vector<bool>& isDirectory);
// The same over names held elsewhere, which are not copied.
std::vector<CString> GenerateAlternateNamesFromViews(const std::vector<std::string_view>& names,
                                                     const std::vector<bool>& isDirectory);

// True when name is a valid 8.3 name kept as it is (base 1-8, optional
// extension 1-3, allowed characters only; a folder at most 8 bytes in all).
bool IsValidShortName(const CString& name, bool isDirectory);
