// Text services: conversion from the system code page (UTF-8) to UTF-16,
// linguistic collation and case-insensitive comparison (ICU).
#pragma once

#include <cstdint>
#include <string>

#include "platform/framework.h"

// Replacement unit for a character above U+FFFF: one unit per character, so
// every character of a text gives exactly one 16-bit unit.
constexpr uint16_t UCS2_REPLACEMENT_ABOVE_BMP = 0xFFFD;

// Converts UTF-8 to UCS-2 in native code units: one unit per character;
// every invalid byte becomes U+FFFD (one unit per byte); a character above
// U+FFFF becomes UCS2_REPLACEMENT_ABOVE_BMP.
std::u16string MultiByteToUcs2(const CString& text);

// Number of UCS-2 units MultiByteToUcs2 gives, without building them.
int CountUcs2Units(const CString& text);

// Collation of two paths under the locale named by the environment
// (LC_ALL, LC_COLLATE, LANG; the root collation when unset, "C" or "POSIX").
// Case-sensitive, linguistic. Paths that collate equal are ordered by their
// bytes, so the result is 0 only for identical byte strings.
int CollatePaths(const CString& a, const CString& b);

// A sort key for CollatePaths: comparing two keys with memcmp (or as
// std::string) orders them exactly as CollatePaths orders their paths.
std::string CollationKey(const CString& path);

// Re-reads the collation locale from the environment (tests use it).
void ResetCollator();

// Whole-string comparison ignoring letter case (ICU full case folding).
bool EqualsNoCase(const CString& a, const CString& b);
