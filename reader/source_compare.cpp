#include "reader/source_compare.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "core/image_plan.h"
#include "core/message_list.h"
#include "iso9660/volume_descriptor_fields.h"
#include "platform/file.h"
#include "platform/string_table.h"
#include "platform/text.h"
#include "reader/format_readers.h"

namespace {

// The bytes of the source and of the image compared at a time: both
// blocks stay in the core's cache between their reads and the comparison.
constexpr size_t COMPARE_BLOCK = 256 << 10;

char16_t UpperAscii(char16_t c)
{
    return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c;
}

std::u16string UpperKey(std::u16string name)
{
    for (char16_t& c : name)
        c = UpperAscii(c);
    return name;
}

// "1 more ...", "5 more ...": the lines past the ones shown.
CString MoreText(size_t count, int oneId, int manyId)
{
    return count == 1 ? LoadText(oneId) : FormatText(LoadText(manyId), {std::to_string(count)});
}

CString HierarchyList(unsigned mask)
{
    CString text;
    for (int kind : {HIER_ISO9660, HIER_ROCK_RIDGE, HIER_JOLIET, HIER_UDF})
        if (mask & (1u << kind))
            text += (text.empty() ? "" : ", ") + CString(HierarchyName(kind));
    return text;
}

CString UtcText(int64_t seconds)
{
    const time_t t = time_t(seconds);
    struct tm parts;
    if (::gmtime_r(&t, &parts) == nullptr)
        return std::to_string(seconds);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

CString OctalMode(uint32_t mode)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
    return text;
}

bool IsLinkOrSpecial(const ImageNode& n)
{
    return n.pRock && (n.pRock->bLink || (n.pRock->bPosix && !n.bDirectory && (n.pRock->nMode & 0170000) != 0100000 &&
                                          (n.pRock->nMode & 0170000) != 0));
}

CString ReadLinkTarget(const CString& path)
{
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return CString();
        if (size_t(n) < buffer.size())
            return CString(buffer.data(), size_t(n));
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

std::u16string CSourceComparison::NameKey(int hierarchy, const CFileEntry& entry)
{
    std::u16string units;
    if (hierarchy == HIER_ISO9660) {
        for (unsigned char c : entry.m_strShortName)
            units.push_back(UpperAscii(char16_t(c)));
    } else if (hierarchy == HIER_JOLIET) {
        const uint8_t* p = entry.m_ucs2Name.GetBuffer();
        for (int i = 0; p && i < entry.m_ucs2Name.GetLength(); ++i)
            units.push_back(char16_t((p[2 * i] << 8) | p[2 * i + 1]));
    } else if (hierarchy == HIER_ROCK_RIDGE) {
        units = MultiByteToUtf16(entry.m_strName);
    } else {
        CDString dName;
        dName = entry.m_ucs2Name;  // the node's UDF identifier, as BuildFid writes it
        DecodeDString(dName.GetBuffer(), size_t(dName.GetLength()), &units);
    }
    return units;
}

CString CSourceComparison::SourcePath(const CFileEntry& entry) const
{
    std::vector<const CFileEntry*> chain;
    for (const CFileEntry* e = &entry; e && e != &m_root; e = e->m_pParent)
        chain.push_back(e);
    if (chain.empty())
        return "/";
    CString path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        path += "/" + (*it)->m_strName;
    return path;
}

bool CSourceComparison::MadeByThisProgram(const CImageReader& reader)
{
    for (uint32_t sector : {reader.m_nPrimary, reader.m_nJoliet}) {
        if (sector == 0 || !reader.InImage(uint64_t(sector) * 2048, 2048))
            continue;
        const uint8_t* field = reader.m_pData + uint64_t(sector) * 2048 + VD_APPLICATION_IDENTIFIER;
        CString text;
        for (int i = 0; i < VD_LONG_TEXT_WIDTH; ++i)
            if (field[i] != 0)  // Joliet: the low bytes of its units
                text += char(field[i] >= 'a' && field[i] <= 'z' ? field[i] - 'a' + 'A' : field[i]);
        if (text.find("ZORVANE") != CString::npos)
            return true;
    }
    return false;
}

// ECMA-119 9.1.5: the recording date of an ISO 9660 or Joliet record. A
// writer records the moment with its offset from Greenwich, or (as this
// program does) the local calendar time with the standard time's offset:
// either form of the source's time is right, to the second.
void CSourceComparison::CompareRecordedTime(const ImageNode& node, const CFileEntry& source, unsigned bit)
{
    const ImageTime& t = node.time;
    if (!t.bValid)
        return;  // not specified
    const int64_t want = int64_t(source.m_time.GetTime());
    if (EpochSeconds(t) == want)
        return;
    const time_t seconds = time_t(want);
    struct tm local;
    if (::localtime_r(&seconds, &local) == nullptr)
        return;
    if (local.tm_year + 1900 < 1900 || local.tm_year + 1900 > 2155)
        return;  // held as the nearest date the field can hold
    if (t.nYear == local.tm_year + 1900 && t.nMonth == local.tm_mon + 1 && t.nDay == local.tm_mday &&
        t.nHour == local.tm_hour && t.nMinute == local.tm_min && t.nSecond == local.tm_sec)
        return;
    m_timeDifferences.push_back({&source, bit,
                                 FormatText(LoadText(IDS_CMP_RECORDED), {UtcText(EpochSeconds(t)), UtcText(want)})});
}

void CSourceComparison::Difference(unsigned hierarchies, const CString& where, const CString& what)
{
    ImageProblem d;
    d.strWhere = where;
    d.strWhat = what;
    d.strHierarchies = HierarchyList(hierarchies);
    for (int kind : {HIER_UDF, HIER_JOLIET, HIER_ROCK_RIDGE, HIER_ISO9660})
        if (hierarchies & (1u << kind))
            d.nHierarchy = kind;
    m_differences.push_back(std::move(d));
}

// Walks the source tree and one hierarchy side by side.
void CSourceComparison::CompareTree(const ImageHierarchy& h)
{
    const unsigned bit = 1u << h.nKind;
    const bool rock = h.nKind == HIER_ROCK_RIDGE;
    // The plain records of a Rock Ridge image: its relocation, links and
    // FIFOs are Rock Ridge's to compare.
    const bool plainOfRock = h.nKind == HIER_ISO9660 && m_reader.Find(HIER_ROCK_RIDGE) != nullptr;
    if (rock) {
        m_bRationalRock = true;
        bool any = false;
        for (const ImageNode& n : h.nodes)
            if (n.pRock && n.pRock->bPosix) {
                any = true;
                // A link's own mode is never used: a writer may keep it
                // 0777 under the rational rule (as builds of this program
                // before 0555 links did).
                if (n.pRock->nUid != 0 || n.pRock->nGid != 0 || (!n.bSymlink && (n.pRock->nMode & 0222) != 0))
                    m_bRationalRock = false;
            }
        m_bRationalRock = m_bRationalRock && any;
        CompareAttributes(h.nodes[0], m_root.GetPath(), [] { return CString("/"); });
    }
    std::vector<std::pair<const CFileEntry*, int32_t>> stack{{&m_root, 0}};
    while (!stack.empty()) {
        auto [source, node] = stack.back();
        stack.pop_back();
        const ImageNode& folder = h.nodes[size_t(node)];
        std::map<std::u16string, int32_t> inImage;
        std::set<std::u16string> rockOnly;  // names of links and FIFOs in the plain records
        for (int32_t child : folder.children) {
            const ImageNode& c = h.nodes[size_t(child)];
            if (plainOfRock && (c.bRelocation || IsLinkOrSpecial(c))) {
                if (c.pRock && c.pRock->bName)
                    rockOnly.insert(MultiByteToUtf16(c.pRock->strName));
                continue;
            }
            const std::u16string key = h.nKind == HIER_ISO9660 ? UpperKey(c.name) : c.name;
            if (!inImage.emplace(key, child).second && m_nDuplicates[h.nKind]++ < CImageReader::MAX_PROBLEMS)
                Difference(bit, m_reader.PathOf(h, child), LoadText(IDS_CMP_TWO_OF_A_NAME));
        }
        std::vector<std::pair<const CFileEntry*, int32_t>> pairs;
        std::vector<const CFileEntry*> missing;
        for (const CFileEntry* child : source->m_children) {
            // Joliet cannot hold a stored link, nor ISO 9660 without Rock Ridge.
            if (child->IsSymlink() && (h.nKind == HIER_JOLIET || h.nKind == HIER_ISO9660))
                continue;
            auto it = inImage.find(NameKey(h.nKind, *child));
            if (it == inImage.end()) {
                if (!rockOnly.count(MultiByteToUtf16(child->m_strName)))
                    missing.push_back(child);
                continue;
            }
            // A relocated folder's placeholder stands for the folder.
            const int32_t relocated = h.nodes[size_t(it->second)].nRelocatedFolder;
            pairs.push_back({child, plainOfRock && relocated >= 0 ? relocated : it->second});
            inImage.erase(it);
        }
        if (h.nKind == HIER_ISO9660 && !missing.empty() && !inImage.empty())
            PairByData(h, source, &missing, &inImage, &pairs);
        if (h.nKind == HIER_JOLIET && !missing.empty() && !inImage.empty())
            PairShortened(h, &missing, &inImage, &pairs);
        for (const CFileEntry* child : missing)
            Difference(bit, SourcePath(*child),
                       LoadText(child->m_bDirectory ? IDS_CMP_FOLDER_MISSING : IDS_CMP_FILE_MISSING));
        for (const auto& [child, index] : pairs) {
            if (h.nKind != HIER_ISO9660)
                m_inLongNames.insert(child);
            // Put into words only for a difference: a path per entry from
            // the root would cost the square of a deep tree's depth.
            auto where = [this, child = child] { return SourcePath(*child); };
            const ImageNode& c = h.nodes[size_t(index)];
            if (h.nKind == HIER_ISO9660 || h.nKind == HIER_JOLIET) {
                // Folder times and hidden flags are this program's rules
                // (a folder's creation time, a name's leading dot); file
                // times are every writer's.
                if (m_bOwnImage && c.bHidden != child->m_bHidden)
                    Difference(bit, where(),
                               LoadText(c.bHidden ? IDS_CMP_HIDDEN_IN_IMAGE : IDS_CMP_HIDDEN_IN_SOURCE));
            }
            if (h.nKind == HIER_ISO9660 && m_bOwnImage && !plainOfRock) {
                std::u16string built;
                for (unsigned char ch : child->m_strShortName)
                    built.push_back(char16_t(ch));
                if (c.name != built)
                    Difference(bit, where(),
                               FormatText(LoadText(IDS_CMP_ISO_NAME), {EscapeControlCharacters(Utf16ToUtf8(c.name)),
                                                                       EscapeControlCharacters(Utf16ToUtf8(built))}));
            }
            if (child->IsSymlink() && !c.bSymlink) {
                Difference(bit, where(), LoadText(IDS_CMP_LINK_IN_SOURCE));
                continue;
            }
            if (rock) {
                CompareAttributes(c, child->GetPath(), where);
                if (c.bSymlink || c.bSpecial)
                    continue;  // its target was compared (also of a link the scan followed)
            }
            if (c.bSymlink) {
                // A UDF symbolic link: its path components against the link.
                CString target, problem;
                if (!LinkTargetOf(m_reader, c, &target, &problem))
                    Difference(bit, where(), problem);
                else if (!child->IsSymlink())
                    Difference(bit, where(), LoadText(IDS_CMP_LINK_IN_IMAGE));
                else if (target != ReadLinkTarget(child->GetPath()))
                    Difference(bit, where(),
                               FormatText(LoadText(IDS_CMP_LINK_TARGET),
                                          {EscapeControlCharacters(target),
                                           EscapeControlCharacters(ReadLinkTarget(child->GetPath()))}));
                continue;
            }
            if (bool(child->m_bDirectory) != c.bDirectory) {
                Difference(bit, where(),
                           LoadText(child->m_bDirectory ? IDS_CMP_FOLDER_IN_SOURCE : IDS_CMP_FILE_IN_SOURCE));
                continue;
            }
            const bool recordTimes = h.nKind == HIER_ISO9660 || h.nKind == HIER_JOLIET;
            if (c.bDirectory) {
                // A folder records the time the scan gives it (ECMA-167
                // 4/14.9.13 for UDF), which readers show.
                if (recordTimes && m_bOwnImage)
                    CompareRecordedTime(c, *child, bit);
                if (h.nKind == HIER_UDF)
                    CompareUdfTime(c, *child, where, child, &h.recorded);
                stack.push_back({child, index});
                continue;
            }
            if (c.nSize != child->m_nUdfSize) {
                Difference(bit, where(),
                           FormatText(LoadText(IDS_CMP_SIZE),
                                      {std::to_string(c.nSize), std::to_string(child->m_nUdfSize)}));
                continue;
            }
            if (h.nKind == HIER_UDF)
                CompareUdfTime(c, *child, where);
            if (!c.bDataReadable) {
                Difference(bit, where(), LoadText(IDS_CMP_DATA_UNREADABLE));
                continue;
            }
            if (recordTimes)
                CompareRecordedTime(c, *child, bit);
            // One job per source file and extent list: the hierarchies of a
            // bridge image share one.
            bool shared = false;
            std::vector<size_t>& jobs = m_jobsOf[child];
            for (size_t j : jobs)
                if (*m_jobs[j].pExtents == c.extents) {
                    m_jobs[j].nHierarchies |= bit;
                    shared = true;
                    break;
                }
            if (!shared) {
                jobs.push_back(m_jobs.size());
                m_jobs.push_back({child, &c.extents, bit});
            }
            if (h.nKind != HIER_ISO9660)
                for (const ImageExtent& e : c.extents)
                    if (!e.bZeros) {
                        m_sourceAt.emplace(e.nOffset, child);
                        break;
                    }
        }
        for (const auto& [key, index] : inImage) {
            const ImageNode& c = h.nodes[size_t(index)];
            if ((h.nKind == HIER_JOLIET || h.nKind == HIER_UDF) && c.bSpecial)
                continue;  // the empty stand-in of a Rock Ridge link or special file
            if (rock && (c.bSymlink || c.bSpecial)) {
                const CString name = Utf16ToUtf8(c.name);
                const CString folderPath = SourcePath(*source);
                if (HeldAsOnDisk(c, source->GetPath() + "/" + name, (folderPath == "/" ? CString() : folderPath) + "/" + name))
                    continue;
            }
            Difference(bit, m_reader.PathOf(h, index),
                       LoadText(h.nodes[size_t(index)].bDirectory ? IDS_CMP_FOLDER_NOT_IN_SOURCE
                                                                  : IDS_CMP_FILE_NOT_IN_SOURCE));
        }
    }
}

void CSourceComparison::CompareAttributes(const ImageNode& node, const CString& diskPath, const std::function<CString()>& where)
{
    const unsigned bit = 1u << HIER_ROCK_RIDGE;
    const ImageRockRidge* rock = node.pRock;
    if (rock == nullptr)
        return;
    // statx: the birth time besides what stat gives.
    struct statx st;
    const unsigned want = STATX_BASIC_STATS | STATX_BTIME;
    if (::statx(AT_FDCWD, diskPath.c_str(), AT_SYMLINK_NOFOLLOW, want, &st) != 0)
        return;  // gone since the scan: the data comparison says so
    const size_t before = m_differences.size();
    if (node.bSymlink) {
        if (!S_ISLNK(st.stx_mode)) {
            Difference(bit, where(), LoadText(IDS_CMP_LINK_IN_IMAGE));
            return;
        }
        const CString target = ReadLinkTarget(diskPath);
        if (target != rock->strTarget)
            Difference(bit, where(),
                       FormatText(LoadText(IDS_CMP_LINK_TARGET),
                                  {EscapeControlCharacters(rock->strTarget), EscapeControlCharacters(target)}));
    } else if (S_ISLNK(st.stx_mode) && ::statx(AT_FDCWD, diskPath.c_str(), 0, want, &st) != 0) {
        return;
    }
    if (rock->bPosix && !m_bRationalRock) {
        if (!node.bSymlink && (rock->nMode & 07777) != (st.stx_mode & 07777))
            Difference(bit, where(),
                       FormatText(LoadText(IDS_CMP_MODE), {OctalMode(rock->nMode), OctalMode(st.stx_mode)}));
        if (rock->nUid != st.stx_uid || rock->nGid != st.stx_gid)
            Difference(bit, where(),
                       FormatText(LoadText(IDS_CMP_OWNER),
                                  {std::to_string(rock->nUid) + ":" + std::to_string(rock->nGid),
                                   std::to_string(st.stx_uid) + ":" + std::to_string(st.stx_gid)}));
    }
    // The TF times (RRIP 4.1.6), to the second as recorded, each offset
    // from UTC applied; reproducible builds clamp later times to
    // SOURCE_DATE_EPOCH.
    const char* epochText = std::getenv("SOURCE_DATE_EPOCH");
    const bool clamp = epochText != nullptr && *epochText != '\0';
    const int64_t epoch = clamp ? int64_t(std::atoll(epochText)) : 0;
    auto source = [clamp, epoch](const struct statx_timestamp& t) {
        return clamp && t.tv_sec > epoch ? epoch : int64_t(t.tv_sec);
    };
    if (rock->modify.bValid) {
        const int64_t image = EpochSeconds(rock->modify);
        if (image != source(st.stx_mtime))
            Difference(bit, where(),
                       FormatText(LoadText(IDS_CMP_MODIFIED), {UtcText(image), UtcText(int64_t(st.stx_mtime.tv_sec))}));
    }
    // A file read since the build has a later access time than the one
    // recorded (a later one the source never had).
    if (rock->access.bValid && EpochSeconds(rock->access) > source(st.stx_atime))
        Difference(bit, where(),
                   FormatText(LoadText(IDS_RR_ACCESSED_LATER),
                              {UtcText(EpochSeconds(rock->access)), UtcText(source(st.stx_atime))}));
    if (rock->creation.bValid && (st.stx_mask & STATX_BTIME) != 0 &&
        EpochSeconds(rock->creation) != source(st.stx_btime))
        Difference(bit, where(),
                   FormatText(LoadText(IDS_RR_CREATED_AT),
                              {UtcText(EpochSeconds(rock->creation)), UtcText(source(st.stx_btime))}));
    // Every change named above changes the attribute change time too: it
    // is a difference of its own only where nothing else differs.
    if (rock->change.bValid && m_differences.size() == before && EpochSeconds(rock->change) != source(st.stx_ctime))
        Difference(bit, where(),
                   FormatText(LoadText(IDS_RR_CHANGED_AT),
                              {UtcText(EpochSeconds(rock->change)), UtcText(source(st.stx_ctime))}));
}

// Within the timestamp's precision (ECMA-167 1/7.3: to the second, the
// centisecond, the hundred microseconds or the microsecond, as far as its
// fractions are recorded; cut or rounded), its offset from UTC applied (one not known read
// as UTC); SOURCE_DATE_EPOCH clamps later times, as a build does.
void CSourceComparison::CompareUdfTime(const ImageNode& node, const CFileEntry& entry,
                                       const std::function<CString()>& where, const CFileEntry* folder,
                                       const ImageTime* volume)
{
    ImageTime time;
    uint32_t microseconds = 0;
    if (!UdfModificationTime(m_reader, node, &time, &microseconds))
        return;
    const int64_t image = EpochSeconds(time) * 1000000 + microseconds;
    const int64_t precision = microseconds % 100 ? 1 : microseconds % 10000 ? 100 : microseconds ? 10000 : 1000000;
    // Cut or rounded to that precision: from a unit before the source's
    // time to half a unit after it.
    auto near = [image, precision](int64_t want) { return want - image < precision && 2 * (image - want) <= precision; };
    // A folder's times of the scan are looked at first: the source's path
    // is made (its length is the depth of the folder) only when they differ.
    if ((folder && near(int64_t(folder->m_time.GetTime()) * 1000000)) ||
        (folder && volume && volume->bValid && near(EpochSeconds(*volume) * 1000000)))
        return;
    struct stat st;
    if (::stat(entry.GetPath().c_str(), &st) != 0)
        return;
    int64_t source = int64_t(st.st_mtim.tv_sec) * 1000000 + st.st_mtim.tv_nsec / 1000;
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (epoch != nullptr && *epoch != '\0' && int64_t(st.st_mtime) > std::atoll(epoch))
        source = int64_t(std::atoll(epoch)) * 1000000;
    if (!near(source))
        Difference(1u << HIER_UDF, where(),
                   FormatText(LoadText(IDS_CMP_MODIFIED), {UtcText(image / 1000000), UtcText(source / 1000000)}));
}

bool CSourceComparison::HeldAsOnDisk(const ImageNode& node, const CString& diskPath, const CString& where)
{
    struct stat st;
    if (::lstat(diskPath.c_str(), &st) != 0 || !node.pRock)
        return false;
    const bool held = node.bSymlink ? S_ISLNK(st.st_mode)
                                    : node.pRock->bPosix && (node.pRock->nMode & 0170000) == (st.st_mode & 0170000);
    if (!held)
        return false;
    CompareAttributes(node, diskPath, [&where] { return where; });
    m_heldByRockRidge.insert(diskPath);
    return true;
}

// ISO 9660 names are derived, and other tools derive them otherwise (an
// 8.3 name of a long name). A name the build would not give is therefore
// matched through the data: a file whose data a long-name hierarchy gives
// to a source entry of this folder is that entry; a folder, through the
// first file below it. What stays unmatched is reported.
void CSourceComparison::PairByData(const ImageHierarchy& h, const CFileEntry* folder,
                                   std::vector<const CFileEntry*>* missing, std::map<std::u16string, int32_t>* extra,
                                   std::vector<std::pair<const CFileEntry*, int32_t>>* pairs)
{
    auto firstFileOffset = [&h](int32_t node, uint64_t* offset) {
        std::vector<int32_t> stack{node};
        while (!stack.empty()) {
            const ImageNode& n = h.nodes[size_t(stack.back())];
            stack.pop_back();
            if (!n.bDirectory) {
                for (const ImageExtent& e : n.extents)
                    if (!e.bZeros) {
                        *offset = e.nOffset;
                        return true;
                    }
                continue;
            }
            for (auto it = n.children.rbegin(); it != n.children.rend(); ++it)
                stack.push_back(*it);
        }
        return false;
    };
    for (auto it = extra->begin(); it != extra->end();) {
        uint64_t offset = 0;
        const CFileEntry* found = nullptr;
        if (firstFileOffset(it->second, &offset)) {
            auto at = m_sourceAt.find(offset);
            if (at != m_sourceAt.end()) {
                // Up to the child of this folder.
                found = at->second;
                while (found && found->m_pParent != folder)
                    found = found->m_pParent;
            }
        }
        auto m = found ? std::find(missing->begin(), missing->end(), found) : missing->end();
        if (m == missing->end()) {
            ++it;
            continue;
        }
        pairs->push_back({found, it->second});
        missing->erase(m);
        it = extra->erase(it);
    }
    // What has no data to go by (empty files, folders without files) is
    // paired in order, among the entries a long-name hierarchy holds, when
    // as many folders and as many files are left on either side.
    for (bool folders : {true, false}) {
        std::vector<const CFileEntry*> left;
        for (const CFileEntry* e : *missing)
            if (bool(e->m_bDirectory) == folders && m_inLongNames.count(e))
                left.push_back(e);
        std::vector<std::map<std::u16string, int32_t>::iterator> right;
        for (auto it = extra->begin(); it != extra->end(); ++it)
            if (h.nodes[size_t(it->second)].bDirectory == folders)
                right.push_back(it);
        if (left.empty() || left.size() != right.size())
            continue;
        for (size_t i = 0; i < left.size(); ++i) {
            pairs->push_back({left[i], right[i]->second});
            missing->erase(std::find(missing->begin(), missing->end(), left[i]));
            extra->erase(right[i]);
        }
    }
}

// A name too long for Joliet may be stored shortened (as a build with
// --joliet-truncate does): its first units, perhaps "~" and digits, then
// its extension. Such an image name is that source entry's, first come
// first paired.
void CSourceComparison::PairShortened(const ImageHierarchy& h, std::vector<const CFileEntry*>* missing,
                                      std::map<std::u16string, int32_t>* extra,
                                      std::vector<std::pair<const CFileEntry*, int32_t>>* pairs)
{
    for (auto m = missing->begin(); m != missing->end();) {
        const std::u16string name = NameKey(HIER_JOLIET, **m);
        if (name.size() <= size_t(JOLIET_MAX_NAME)) {
            ++m;
            continue;
        }
        const size_t extension = KeptJolietExtension(name);
        const std::u16string tail = name.substr(name.size() - extension);
        auto shortens = [&](const std::u16string& image) {
            if (image.size() >= name.size() || image.size() < extension ||
                image.compare(image.size() - extension, extension, tail) != 0)
                return false;
            std::u16string stem = image.substr(0, image.size() - extension);
            const size_t tilde = stem.rfind(u'~');
            if (tilde != std::u16string::npos && tilde + 1 < stem.size() &&
                stem.find_first_not_of(u"0123456789", tilde + 1) == std::u16string::npos)
                stem.erase(tilde);
            return name.compare(0, stem.size(), stem) == 0;
        };
        auto e = extra->begin();
        while (e != extra->end() && !(h.nodes[size_t(e->second)].bDirectory == bool((*m)->m_bDirectory) &&
                                      shortens(e->first)))
            ++e;
        if (e == extra->end()) {
            ++m;
            continue;
        }
        pairs->push_back({*m, e->second});
        extra->erase(e);
        m = missing->erase(m);
    }
}

void CSourceComparison::Run(const Progress& progress)
{
    // The long-name hierarchies first: ISO 9660 leans on what they found.
    for (int kind : {HIER_JOLIET, HIER_UDF, HIER_ROCK_RIDGE, HIER_ISO9660})
        if (const ImageHierarchy* h = m_reader.Find(kind))
            CompareTree(*h);
    for (int kind : {HIER_ISO9660, HIER_JOLIET, HIER_UDF, HIER_ROCK_RIDGE})
        if (m_nDuplicates[kind] > CImageReader::MAX_PROBLEMS)
            Difference(1u << kind, CString(),
                       MoreText(m_nDuplicates[kind] - CImageReader::MAX_PROBLEMS, IDS_CMP_ONE_MORE_DUPLICATE,
                                IDS_CMP_MORE_DUPLICATES));
    if (m_bRationalRock)
        m_notes.push_back(LoadText(IDS_CMP_RATIONAL_ROCK));
    // The differences of the trees in the order of the hierarchies, then
    // the data in the order of the image.
    std::stable_sort(m_differences.begin(), m_differences.end(),
                     [](const ImageProblem& a, const ImageProblem& b) { return a.nHierarchy < b.nHierarchy; });
    auto firstOffset = [](const DataJob& job) {
        for (const ImageExtent& e : *job.pExtents)
            if (!e.bZeros)
                return e.nOffset;
        return uint64_t(0);
    };
    m_jobsOf.clear();
    std::stable_sort(m_jobs.begin(), m_jobs.end(),
                     [&](const DataJob& a, const DataJob& b) { return firstOffset(a) < firstOffset(b); });
    uint64_t total = 0;
    for (const DataJob& job : m_jobs)
        total += job.pSource->m_nUdfSize;
    if (progress && !progress(0, total)) {
        m_bStopped = true;
        return;
    }
    CSourceFolders folders;  // the files are opened in their folders, one after another
    for (const DataJob& job : m_jobs) {
        CompareData(job, folders, progress, total);
        if (m_bStopped)
            return;
    }
    // One line for the hierarchies that record one time.
    std::map<std::pair<const CFileEntry*, CString>, unsigned> timeLines;
    std::vector<std::pair<const CFileEntry*, CString>> timeOrder;
    for (const TimeDifference& d : m_timeDifferences) {
        if (m_dataDiffer.count(d.pSource))
            continue;
        unsigned& bits = timeLines[{d.pSource, d.strWhat}];
        if (bits == 0)
            timeOrder.push_back({d.pSource, d.strWhat});
        bits |= d.nHierarchy;
    }
    size_t times = 0;
    for (const auto& key : timeOrder)
        if (times++ < CImageReader::MAX_PROBLEMS)
            Difference(timeLines[key], SourcePath(*key.first), key.second);
    if (times > CImageReader::MAX_PROBLEMS)
        Difference(0, CString(),
                   MoreText(times - CImageReader::MAX_PROBLEMS, IDS_CMP_ONE_MORE_TIME, IDS_CMP_MORE_TIMES));
}

void CSourceComparison::ReadImage(const ImageExtentList& extents, ExtentCursor* cursor, uint64_t length, uint8_t* out) const
{
    while (length > 0 && cursor->nExtent < extents.size()) {
        const ImageExtent& e = extents[cursor->nExtent];
        const uint64_t n = std::min(length, e.nLength - cursor->nInExtent);
        const uint64_t offset = e.nOffset + cursor->nInExtent;
        if (e.bZeros) {
            std::memset(out, 0, size_t(n));
        } else {
            // Read into the buffer where the image is open: a copy at the
            // speed of the page cache, without a fault per page of the
            // mapping. Short of that (or past a shrunken end) through the
            // mapping, whose guard reads lost pages as zeros.
            size_t got = 0;
            while (m_nImageFd >= 0 && got < n) {
                const ssize_t r = ::pread(m_nImageFd, out + got, size_t(n) - got, off_t(offset + got));
                if (r <= 0)
                    break;
                got += size_t(r);
            }
            if (got < n)
                std::memcpy(out + got, m_reader.m_pData + offset + got, size_t(n) - got);
        }
        out += n;
        length -= n;
        cursor->nInExtent += n;
        if (cursor->nInExtent == e.nLength) {
            ++cursor->nExtent;
            cursor->nInExtent = 0;
        }
    }
    if (length > 0)
        std::memset(out, 0, size_t(length));  // the extents were checked to cover the size
}

void CSourceComparison::CompareData(const DataJob& job, CSourceFolders& folders, const Progress& progress,
                                     uint64_t total)
{
    auto where = [this, &job] { return SourcePath(*job.pSource); };  // for a difference only
    const size_t before = m_differences.size();
    struct Mark {
        CSourceComparison* self;
        const CFileEntry* source;
        size_t before;
        ~Mark()
        {
            if (self->m_differences.size() != before)
                self->m_dataDiffer.insert(source);
        }
    } mark{this, job.pSource, before};
    const uint64_t size = job.pSource->m_nUdfSize;
    CFile file;
    // A block of the source and the image's bytes for it, each read into
    // a buffer held for every file, then compared. One thread: a helper
    // reading ahead costs more in handing blocks over (and, on a busy
    // machine, in waiting for its turn) than the reads it overlaps.
    for (std::unique_ptr<uint8_t[]>& buffer : m_buffers)
        if (!buffer)
            buffer.reset(new uint8_t[COMPARE_BLOCK]);
    uint8_t* source = m_buffers[0].get();
    uint8_t* image = m_buffers[1].get();
    ExtentCursor cursor;  // the reads' place in the extents
    try {
        folders.Open(file, *job.pSource);
        uint64_t done = 0;
        while (done < size) {
            const size_t got = file.Read(source, size_t(std::min<uint64_t>(COMPARE_BLOCK, size - done)));
            if (got == 0) {
                Difference(job.nHierarchies, where(),
                           FormatText(LoadText(IDS_CMP_SOURCE_ENDED), {std::to_string(done), std::to_string(size)}));
                return;
            }
            ReadImage(*job.pExtents, &cursor, got, image);
            if (std::memcmp(source, image, got) != 0) {
                const size_t mismatch = size_t(std::mismatch(source, source + got, image).first - source);
                Difference(job.nHierarchies, where(),
                           FormatText(LoadText(IDS_CMP_DATA_DIFFER), {std::to_string(done + mismatch)}));
                return;
            }
            done += got;
            m_nBytes += got;
            if (progress && !progress(m_nBytes, total)) {
                m_bStopped = true;
                return;
            }
        }
        uint8_t extra;
        if (file.Read(&extra, 1) != 0)
            Difference(job.nHierarchies, where(),
                       FormatText(LoadText(IDS_CMP_SOURCE_GREW), {std::to_string(size)}));
        ++m_nFiles;
        file.Close();
    } catch (const CFileException& e) {
        CString cause = FileCauseText(e.m_cause);
        for (char& c : cause)
            if (c == '\n')
                c = ' ';
        Difference(job.nHierarchies, where(), FormatText(LoadText(IDS_CMP_SOURCE_UNREADABLE), {cause}));
    }
}
