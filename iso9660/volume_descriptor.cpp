// ECMA-119 8.3 volume descriptor set terminator, 8.4 primary volume
// descriptor and 8.5 supplementary volume descriptor (the Joliet one:
// UCS-2 level 3 escape sequence, UCS-2 big-endian texts).
#include <cstring>

#include "core/byte_fields.h"
#include "core/encoded_string.h"
#include "core/volume_settings.h"
#include "iso9660/directory_record.h"
#include "iso9660/hierarchy.h"
#include "iso9660/iso_builder.h"
#include "iso9660/iso_date.h"
#include "iso9660/volume_descriptor_fields.h"

namespace {

// Builds the ISO 9660 volume descriptors, one zeroed sector each, from the finished plan and the
// global volume settings. The primary and the Joliet builder take the same path:
// InitVolumeDescriptor clears the sector and writes the fields both share, then the builder sets
// its own type, short texts, hierarchy fields and long texts. They differ in the hierarchy they
// point into and in the text writer they pass on. InitVolumeDescriptor has to run first, because
// its clearing would wipe anything written earlier. The terminator needs only the standard head.
constexpr uint8_t VD_DESCRIPTOR_VERSION = 1;
constexpr uint8_t VD_STRUCTURE_VERSION = 1;
// Joliet UCS-2 level 3: "%/E".
constexpr uint8_t JOLIET_ESCAPE_SEQUENCE[] = {0x25, 0x2F, 0x45};

void WriteStandardIdentifier(uint8_t* buffer, uint8_t type)
{
    buffer[VD_TYPE] = type;
    // Copies 5 bytes, so the string's closing NUL stays out: the identifier fills bytes 1 to 5 and
    // the version follows at 6.
    std::memcpy(buffer + VD_STANDARD_IDENTIFIER, VD_STANDARD_ID, VD_STANDARD_IDENTIFIER_SIZE);
    buffer[VD_VERSION] = VD_DESCRIPTOR_VERSION;
}

typedef void (*TextWriter)(uint8_t* dest, int width, const CString& text);

// Gives the byte form the TextWriter signature, so that WriteTexts can serve both descriptors.
void WriteBytes(uint8_t* dest, int width, const CString& text) { SetTextField(dest, width, text); }

// The text fields after the root record, in descriptor order.
void WriteTexts(uint8_t* buffer, TextWriter write)
{
    // Widths are in bytes for either writer: a 128-byte field has room for 64 UCS-2 units, a
    // 37-byte one for 18 with a byte over.
    const CVolumeSettings& s = g_volumeSettings;
    write(buffer + VD_VOLUME_SET_IDENTIFIER, VD_LONG_TEXT_WIDTH, s.m_strVolumeSet);
    write(buffer + VD_PUBLISHER_IDENTIFIER, VD_LONG_TEXT_WIDTH, s.m_strPublisher);
    write(buffer + VD_DATA_PREPARER_IDENTIFIER, VD_LONG_TEXT_WIDTH, s.m_strPreparer);
    write(buffer + VD_APPLICATION_IDENTIFIER, VD_LONG_TEXT_WIDTH, s.m_strApplication);
    write(buffer + VD_COPYRIGHT_FILE_IDENTIFIER, VD_FILE_ID_WIDTH, s.m_strCopyrightFile);
    write(buffer + VD_ABSTRACT_FILE_IDENTIFIER, VD_FILE_ID_WIDTH, s.m_strAbstractFile);
    write(buffer + VD_BIBLIOGRAPHIC_FILE_IDENTIFIER, VD_FILE_ID_WIDTH, s.m_strBibliographicFile);
}

// The root's record: its head, then length 34 and the identifier 0x00.
void FinishRootRecord(uint8_t* record)
{
    // The record starts at 156 and takes 34 bytes, so it ends exactly where the volume set
    // identifier begins, at 190.
    record[DR_LENGTH] = DR_DOT_RECORD_SIZE;
    record[DR_FILE_IDENTIFIER_LENGTH] = 1;
    record[DR_FILE_IDENTIFIER] = DR_SELF_IDENTIFIER;
}

// The fields that lead into the descriptor's hierarchy: its path tables and
// its root's record.
void WriteHierarchy(uint8_t* buffer, const ImagePlan& image, const IsoHierarchy& h)
{
    // The member pointer selects this hierarchy's size; one value serves both tables, as L and M
    // are planned with equal length.
    PutBoth32(buffer + VD_PATH_TABLE_SIZE, image.*h.pPathTableSize);
    PutLE32(buffer + VD_TYPE_L_PATH_TABLE, image.SectorOf(EXTENT_PATH_TABLE_L, h.id));
    PutBE32(buffer + VD_TYPE_M_PATH_TABLE, image.SectorOf(EXTENT_PATH_TABLE_M, h.id));
    h.pFillRecord(image.m_root, buffer + VD_ROOT_DIRECTORY_RECORD);
    FinishRootRecord(buffer + VD_ROOT_DIRECTORY_RECORD);
}

}  // namespace

void CIsoBuilder::InitVolumeDescriptor(uint8_t* buffer) const
{
    const CVolumeSettings& s = g_volumeSettings;
    std::memset(buffer, 0, SECTOR_SIZE);
    WriteStandardIdentifier(buffer, 0);  // the type is set by the caller
    // Counts the whole image, in a bridge also the UDF structures; Plan sets it last, so planning
    // must be complete.
    PutBoth32(buffer + VD_VOLUME_SPACE_SIZE, m_plan.m_nTotalSectors);
    PutBoth16(buffer + VD_VOLUME_SET_SIZE, s.m_nVolumeSetSize);
    PutBoth16(buffer + VD_VOLUME_SEQUENCE_NUMBER, s.m_nVolumeSequence);
    PutBoth16(buffer + VD_LOGICAL_BLOCK_SIZE, uint16_t(m_plan.m_nSectorSize));
    IsoDateFromSystemTime(buffer + VD_CREATION_DATE, s.m_creationTime);
    IsoDateFromSystemTime(buffer + VD_MODIFICATION_DATE, s.m_modificationTime);
    IsoDateFromSystemTime(buffer + VD_EXPIRATION_DATE, s.m_expirationTime);
    IsoDateFromSystemTime(buffer + VD_EFFECTIVE_DATE, s.m_effectiveTime);
    buffer[VD_FILE_STRUCTURE_VERSION] = VD_STRUCTURE_VERSION;
    buffer[VD_RESERVED_882] = 0;
}

void CIsoBuilder::BuildIsoPvd(uint8_t* buffer) const
{
    const CVolumeSettings& s = g_volumeSettings;
    InitVolumeDescriptor(buffer);
    // Replaces the placeholder 0 that InitVolumeDescriptor left.
    buffer[VD_TYPE] = VD_TYPE_PRIMARY;
    SetTextField(buffer + VD_SYSTEM_IDENTIFIER, VD_SHORT_TEXT_WIDTH, s.m_strSystemId);
    SetTextField(buffer + VD_VOLUME_IDENTIFIER, VD_SHORT_TEXT_WIDTH, s.m_strLabel);
    WriteHierarchy(buffer, m_plan, GetHierarchy(HIERARCHY_ISO));
    WriteTexts(buffer, WriteBytes);
}

void CIsoBuilder::BuildJolietSvd(uint8_t* buffer) const
{
    const CVolumeSettings& s = g_volumeSettings;
    InitVolumeDescriptor(buffer);
    buffer[VD_TYPE] = VD_TYPE_SUPPLEMENTARY;
    SetUcs2Field(buffer + VD_SYSTEM_IDENTIFIER, VD_SHORT_TEXT_WIDTH, s.m_strSystemId);
    SetUcs2Field(buffer + VD_VOLUME_IDENTIFIER, VD_SHORT_TEXT_WIDTH, s.m_strLabel);
    // Copies three bytes; the rest of the 32-byte field stays zero from the clearing.
    std::memcpy(buffer + VD_ESCAPE_SEQUENCES, JOLIET_ESCAPE_SEQUENCE, sizeof JOLIET_ESCAPE_SEQUENCE);
    WriteHierarchy(buffer, m_plan, GetHierarchy(HIERARCHY_JOLIET));
    WriteTexts(buffer, SetUcs2Field);
}

void CIsoBuilder::BuildTerminator(uint8_t* buffer) const
{
    // Everything after the 7-byte head remains zero.
    std::memset(buffer, 0, SECTOR_SIZE);
    WriteStandardIdentifier(buffer, VD_TYPE_TERMINATOR);
}
