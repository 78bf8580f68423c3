// Checks of single ISO 9660 and Joliet fields, written from ECMA-119 and
// the Joliet extensions (not from this program's encoders). Each gives
// "" when the field is well formed, else what is wrong with it.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/framework.h"

// ECMA-119 9.1.5: the recording date of a directory record (all zeros:
// not specified).
CString CheckRecordingDate(const uint8_t* field);

// ECMA-119 8.4.26.1: a volume descriptor's date and time (sixteen digits
// and the offset from Greenwich; all digits "0" and offset 0: not
// specified).
CString CheckVolumeDate(const uint8_t* field);

// ECMA-119 7.5 and 7.6: a file identifier (name, ".", extension, ";" and a
// version number from 1 to 32767; the "." may be left out with an empty
// extension) or a directory identifier of the ISO 9660 hierarchy. The
// characters are those a reader can take in a name: printable ASCII
// without the separators of paths and patterns (the strict d-characters of
// 7.4.1 are not asked for: writers of 8.3 names use more, and every writer
// keeps a "." in a directory identifier).
CString CheckIsoIdentifier(const uint8_t* id, unsigned length, bool directory);

// Joliet: an identifier of UCS-2 units, high byte first: an even length,
// no unit below U+0020 nor * / : ; ? \ (a file's ";" and version number
// excepted), no surrogate without its pair, at most 103 units (64 is
// Joliet's own limit; 103 is what writers of long Joliet names record).
CString CheckJolietIdentifier(const uint8_t* id, unsigned length, bool directory);

// Where a file identifier's ";" and version number begin: the last ";"
// when digits, and only digits, follow it; npos otherwise.
size_t VersionSeparator(std::u16string_view units);

// True when the units hold a high surrogate not followed by a low one, or
// a low one not after a high one.
bool HasUnpairedSurrogate(std::u16string_view units);
