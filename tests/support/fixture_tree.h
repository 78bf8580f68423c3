// Fixture trees made by the tests themselves: a unique temporary folder
// removed with everything in it (the one temporary folder of every test), files with a deterministic byte pattern
// (dense or sparse), fixed file times.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under $TMPDIR (mkdtemp), removed recursively at the end.
class TempFolder {
public:
    explicit TempFolder(const std::string& tag = "zorvane");
    // A fresh folder under `parent` (made by mkdtemp there).
    TempFolder(const std::string& tag, const std::string& parent);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& relative) const { return m_path + "/" + relative; }

    // Writes a file below this folder (parents made), with the given
    // modification time in seconds when >= 0; returns its path. A failure
    // fails the test.
    std::string File(const std::string& relative, const std::string& content = "", int64_t mtime = -1) const;
    // Writes a file of `size` pattern bytes (see PatternByte); returns its path.
    std::string PatternFile(const std::string& relative, uint64_t size, uint32_t seed = 0) const;
    // Creates a folder below this one (and its parents); returns its path.
    std::string Folder(const std::string& relative) const;
    // Creates a symbolic link to `target`; returns its path.
    std::string Link(const std::string& target, const std::string& relative) const;

private:
    std::string m_path;
};

// A folder kept in memory for large fixture trees that cost a disk much to
// make and remove (/dev/shm where the machine has it), else $TMPDIR.
std::string MemoryBackedTempParent();

// Removes a path and everything below it, however deep; quiet when it does
// not exist.
void RemoveTree(const std::string& path);

// The byte at `offset` of a pattern file with `seed`: differs from sector to
// sector, so a sector in the wrong place shows.
inline uint8_t PatternByte(uint32_t seed, uint64_t offset)
{
    const uint64_t sector = offset >> 11;
    return uint8_t((offset * 131u) ^ (sector * 0x9Du) ^ (seed * 0x3Bu) ^ (offset >> 8));
}
void FillPattern(uint8_t* dest, size_t count, uint32_t seed, uint64_t offset);

// A chain of `depth` folders below `base` whose names are `nameLength`
// bytes each (deep enough, the whole path is longer than PATH_MAX), made
// relative to each folder's descriptor as no path call could, with a file
// `leaf` holding `content` in the deepest. Returns the chain's path
// relative to base, "" on failure.
std::string MakeDeepChain(const std::string& base, size_t depth, size_t nameLength, const std::string& leaf,
                          const std::string& content);

// Creates the folders of `path` (like mkdir -p).
void MakeFolders(const std::string& path);
// Writes a file of `size` pattern bytes (parents created).
void MakePatternFile(const std::string& path, uint64_t size, uint32_t seed);
// Writes raw bytes.
void MakeFile(const std::string& path, const std::string& bytes);
// A sparse file of `size` bytes: holes everywhere except pattern islands of
// a few KiB at the start, at each given offset and at the very end, so
// readers must get every section of a large file right.
void MakeSparseFile(const std::string& path, uint64_t size, uint32_t seed, const std::vector<uint64_t>& islands);
// Sets access and modification time (seconds since 1970, UTC) of a path;
// a link gets the time itself, its target keeps its own.
void SetFileTime(const std::string& path, int64_t seconds);
// The birth time the file system keeps, or the modification time where it
// keeps none (what a folder's enumeration reports as the creation time).
int64_t CreationTime(const std::string& path);
// Whole file into memory (small files only).
std::string ReadWholeFile(const std::string& path);
// The lines of a text file, without their line ends.
std::vector<std::string> ReadLines(const std::string& path);
uint64_t FileSize(const std::string& path);
bool PathExists(const std::string& path);

// `count` copies of a text (a UTF-8 character, say) one after the other.
std::string Repeat(const std::string& unit, size_t count);

}  // namespace testsupport
