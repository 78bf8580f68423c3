// Text services: conversion from the system code page (UTF-8) to UTF-16,
// linguistic collation and case-insensitive comparison (ICU).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/framework.h"

// Converts UTF-8 to UTF-16 in native code units: a character above U+FFFF
// gives a surrogate pair (high unit first), every other character one unit,
// and every invalid byte one U+FFFD.
std::u16string MultiByteToUtf16(const CString& text);

// Number of UTF-16 units MultiByteToUtf16 gives, without building them.
int CountUtf16Units(const CString& text);

// The bytes the text would take in a double-byte code page, as the length
// limits of the dialogs count them: 1 for an ASCII character and for a
// half-width katakana (U+FF61 to U+FF9F), 2 for any other character and for
// every byte that is not UTF-8.
int DoubleByteWidth(const CString& text);

// The length of the longest head of a text of at most maxBytes bytes that
// ends between two characters (a byte that is not UTF-8 counts as one).
size_t WholeCharacterPrefix(const CString& text, size_t maxBytes);

// True when the bytes are exactly one well-formed UTF-8 character.
bool IsOneCharacter(std::string_view bytes);

// ASCII letter case: only "A" to "Z" and "a" to "z" change; every other byte
// (UTF-8 included) is left as it is.
char AsciiLower(char c);
char AsciiUpper(char c);
CString AsciiLowerText(CString text);
CString AsciiUpperText(CString text);
// Whole-string comparison ignoring the case of ASCII letters only.
bool EqualsAsciiNoCase(const CString& a, const CString& b);

// Splits a text into its lines without their line ends: a line feed ends a
// line and a carriage return just before it is dropped; a last line without
// a line end counts (a carriage return there is kept); an empty text has no
// lines.
std::vector<CString> SplitLines(const CString& text);

// Fills the placeholders of a text (of the string table) with the
// arguments: "%s" takes the next argument in order, "%1" to "%9" the
// argument of that number, "%%" gives "%". A placeholder without an argument
// is left as it stands. The arguments are inserted as they are, so a "%"
// inside a path is never read as a placeholder.
CString FormatText(const CString& format, std::initializer_list<CString> args);

// Collation of two paths under the locale named by the environment
// (LC_ALL, LC_COLLATE, LANG; the root collation when unset, "C" or "POSIX").
// Case-sensitive, linguistic. Paths that collate equal are ordered by their
// bytes, so the result is 0 only for identical byte strings.
int CollatePaths(const CString& a, const CString& b);
// Entries of one folder: CollateEntryNames(a, b) orders d + "/" + a and
// d + "/" + b as CollatePaths does, for any folder d, and so do the keys of
// AppendEntryCollationKey; both compare "/" + name, which gives the name's
// first character the context it has in the path (after a "/", a mark
// that combines with nothing may be ignored). False under a locale that
// compares accents from the end of the text (French-Canadian), where the
// folder's accents are weighed after the names': the paths decide there.
bool NamesCollateLikeTheirPaths();
int CollateEntryNames(const CString& a, const CString& b);

// A sort key for CollatePaths: comparing two keys with memcmp (or as
// std::string) orders them exactly as CollatePaths orders their paths.
std::string CollationKey(const CString& path);
// Appends CollationKey(path) to *pKey (one buffer for many keys).
void AppendCollationKey(const CString& path, std::string* pKey);
// Appends CollationKey("/" + name) to *pKey (see NamesCollateLikeTheirPaths).
void AppendEntryCollationKey(const CString& name, std::string* pKey);

// Re-reads the collation locale from the environment (tests use it).
void ResetCollator();

// Whole-string comparison ignoring letter case (ICU full case folding).
bool EqualsNoCase(const CString& a, const CString& b);

// The case-folded form of a text: EqualsNoCase(a, b) exactly when
// FoldCase(a) == FoldCase(b), so folded texts can be hashed.
CString FoldCase(const CString& text);

// A text as it may be shown on a terminal, on one line: control characters
// (C0, DEL, C1) and bytes that are not UTF-8 are written as escapes, "\n",
// "\r" and "\t" by name, the others as "\x1b" (a byte) or "\u009b" (a C1
// character). Everything else, backslashes included, is left as it is.
CString EscapeControlCharacters(const CString& text);

// UTF-16 code units to UTF-8; a surrogate pair becomes its character, a
// lone surrogate U+FFFD.
CString Utf16ToUtf8(const std::u16string& units);
