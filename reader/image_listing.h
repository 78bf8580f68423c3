// The entries of an image's hierarchies as lines of text, one entry a line:
//
//   HIERARCHY <tab> SIZE <tab> DATE [<tab> EXTENTS] <tab> PATH
//
// in the order ISO 9660, Rock Ridge, Joliet, UDF, each hierarchy depth first
// in the order of its records. Rock Ridge lines hold two fields more after
// DATE, the mode as ls shows it ("drwxr-xr-x", "-" for none recorded) and
// the owners "UID:GID", and a link's path is followed by " -> TARGET". A folder's path ends in "/". DATE is the recorded
// date "YYYY-MM-DD HH:MM:SS" with its offset from UTC ("+0900"), or "-".
// EXTENTS (verbose) are the sectors of a file's data ("300-310", several
// joined by ","; "zeros:N" for N bytes not recorded, "in-entry:S" for data
// embedded in the File Entry at sector S; "-" for none), or of a folder's
// directory extent or File Entry ("dir:S", "entry:S"). Names are escaped
// as on the terminal (EscapeControlCharacters).
#pragma once

#include <functional>

#include "reader/image_reader.h"

void ListImage(const CImageReader& reader, bool verbose, const std::function<void(const CString&)>& line);

// A POSIX mode as ls shows it: the type letter, then rwx three times with
// s, S, t, T for the set-id and sticky bits.
CString FormatMode(uint32_t mode);

// A recorded date as DATE above.
CString FormatImageTime(const ImageTime& time);
