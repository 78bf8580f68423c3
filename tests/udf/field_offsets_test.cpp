// The field offsets of the udf/ headers are ECMA-167's and OSTA UDF's.
// The builders, the image reader and the tests' own checks all address the
// fields through these names, so a wrong offset here would pass all of
// them alike: this table holds each one against the number the standard
// gives for it.
#include <gtest/gtest.h>

#include <cstdint>

#include "udf/descriptor_tag.h"
#include "udf/file_structure_fields.h"
#include "udf/volume_structure_fields.h"

namespace {

struct Pin {
    const char* name;
    uint64_t offset;
    uint64_t standard;
};

#define PIN(name, standard) Pin{#name, uint64_t(name), standard}

TEST(UdfFieldOffsets, AreTheStandardsOffsets)
{
    const Pin pins[] = {
        // Descriptor tag, ECMA-167 3/7.2; regid, 1/7.4; timestamp, 1/7.3;
        // the sizes of extent_ad (3/7.1), short_ad and long_ad (4/14.14),
        // timestamp, tag, regid and charspec (1/7.2.1).
        PIN(EXTENT_AD_SIZE, 8),
        PIN(REGID_FLAGS, 0),
        PIN(REGID_IDENTIFIER, 1),
        PIN(REGID_IDENTIFIER_SIZE, 23),
        PIN(REGID_SUFFIX, 24),
        PIN(TAG_IDENTIFIER, 0),
        PIN(TAG_DESCRIPTOR_VERSION, 2),
        PIN(TAG_CHECKSUM, 4),
        PIN(TAG_RESERVED, 5),
        PIN(TAG_SERIAL_NUMBER, 6),
        PIN(TAG_DESCRIPTOR_CRC, 8),
        PIN(TAG_DESCRIPTOR_CRC_LENGTH, 10),
        PIN(TAG_LOCATION, 12),
        PIN(TIMESTAMP_TYPE_AND_TIMEZONE, 0),
        PIN(UDF_SHORT_AD_SIZE, 8),
        PIN(UDF_TIMESTAMP_SIZE, 12),
        PIN(UDF_LONG_AD_SIZE, 16),
        PIN(UDF_TAG_SIZE, 16),
        PIN(UDF_REGID_SIZE, 32),
        PIN(UDF_CHARSPEC_SIZE, 64),
        // Volume Structure Descriptor, ECMA-167 2/9.1; Anchor, 3/10.2.
        PIN(AVDP_MAIN_VDS_LENGTH, 16),
        PIN(AVDP_MAIN_VDS_LOCATION, 20),
        PIN(AVDP_RESERVE_VDS_LENGTH, 24),
        PIN(AVDP_RESERVE_VDS_LOCATION, 28),
        PIN(AVDP_RESERVED, 32),
        PIN(VSD_STRUCTURE_TYPE, 0),
        PIN(VSD_STANDARD_IDENTIFIER, 1),
        PIN(VSD_STANDARD_IDENTIFIER_SIZE, 5),
        PIN(VSD_STRUCTURE_VERSION, 6),
        PIN(VSD_STRUCTURE_DATA, 7),
        // Primary Volume Descriptor, 3/10.1.
        PIN(PVD_VDS_NUMBER, 16),
        PIN(PVD_VOLUME_IDENTIFIER, 24),
        PIN(PVD_VOLUME_SEQUENCE_NUMBER, 56),
        PIN(PVD_MAX_VOLUME_SEQUENCE_NUMBER, 58),
        PIN(PVD_INTERCHANGE_LEVEL, 60),
        PIN(PVD_MAX_INTERCHANGE_LEVEL, 62),
        PIN(PVD_CHARACTER_SET_LIST, 64),
        PIN(PVD_MAX_CHARACTER_SET_LIST, 68),
        PIN(PVD_VOLUME_SET_IDENTIFIER, 72),
        PIN(PVD_VOLUME_SET_IDENTIFIER_SIZE, 128),
        PIN(PVD_DESCRIPTOR_CHARACTER_SET, 200),
        PIN(PVD_EXPLANATORY_CHARACTER_SET, 264),
        PIN(PVD_RECORDING_DATE_AND_TIME, 376),
        PIN(PVD_IMPLEMENTATION_IDENTIFIER, 388),
        PIN(PVD_IMPLEMENTATION_USE, 420),
        // Implementation Use Volume Descriptor, 3/10.4, and OSTA UDF 2.2.7.2.
        PIN(IUVD_VDS_NUMBER, 16),
        PIN(IUVD_IMPLEMENTATION_IDENTIFIER, 20),
        PIN(IUVD_LVI_CHARSET, 52),
        PIN(IUVD_LOGICAL_VOLUME_IDENTIFIER, 116),
        PIN(IUVD_LV_INFO, 244),
        PIN(IUVD_IMPLEMENTATION_ID, 352),
        PIN(IUVD_IMPLEMENTATION_USE, 384),
        // Partition Descriptor, 3/10.5.
        PIN(PD_VDS_NUMBER, 16),
        PIN(PD_PARTITION_FLAGS, 20),
        PIN(PD_PARTITION_NUMBER, 22),
        PIN(PD_PARTITION_CONTENTS, 24),
        PIN(PD_ACCESS_TYPE, 184),
        PIN(PD_PARTITION_STARTING_LOCATION, 188),
        PIN(PD_PARTITION_LENGTH, 192),
        PIN(PD_IMPLEMENTATION_IDENTIFIER, 196),
        PIN(PD_IMPLEMENTATION_USE, 228),
        // Logical Volume Descriptor, 3/10.6; partition maps, 3/10.7 and
        // OSTA UDF 2.50 2.2.10.
        PIN(LVD_VDS_NUMBER, 16),
        PIN(LVD_DESCRIPTOR_CHARACTER_SET, 20),
        PIN(LVD_LOGICAL_VOLUME_IDENTIFIER, 84),
        PIN(LVD_LOGICAL_BLOCK_SIZE, 212),
        PIN(LVD_DOMAIN_IDENTIFIER, 216),
        PIN(LVD_FSD_EXTENT_LENGTH, 248),
        PIN(LVD_FSD_BLOCK, 252),
        PIN(LVD_FSD_PARTITION, 256),
        PIN(LVD_MAP_TABLE_LENGTH, 264),
        PIN(LVD_NUMBER_OF_PARTITION_MAPS, 268),
        PIN(LVD_IMPLEMENTATION_IDENTIFIER, 272),
        PIN(LVD_INTEGRITY_SEQUENCE_LENGTH, 432),
        PIN(LVD_INTEGRITY_SEQUENCE_LOCATION, 436),
        PIN(LVD_PARTITION_MAPS, 440),
        PIN(MPM_PARTITION_TYPE_IDENTIFIER, 4),
        PIN(MPM_VOLUME_SEQUENCE_NUMBER, 36),
        PIN(MPM_PARTITION_NUMBER, 38),
        PIN(MPM_METADATA_FILE_LOCATION, 40),
        PIN(MPM_METADATA_MIRROR_FILE_LOCATION, 44),
        PIN(MPM_METADATA_BITMAP_FILE_LOCATION, 48),
        PIN(MPM_ALLOCATION_UNIT_SIZE, 52),
        PIN(MPM_ALIGNMENT_UNIT_SIZE, 56),
        PIN(MPM_FLAGS, 58),
        PIN(PARTITION_MAP_TYPE_1_LENGTH, 6),
        PIN(PM_TYPE, 0),
        PIN(PM_LENGTH, 1),
        // Unallocated Space Descriptor, 3/10.8; Logical Volume Integrity
        // Descriptor, 3/10.10, and its implementation use, OSTA UDF 2.2.6.4.
        PIN(LVID_RECORDING_DATE_AND_TIME, 16),
        PIN(LVID_INTEGRITY_TYPE, 28),
        PIN(LVID_NEXT_INTEGRITY_EXTENT, 32),
        PIN(LVID_UNIQUE_ID, 40),
        PIN(LVID_NUMBER_OF_PARTITIONS, 72),
        PIN(LVID_LENGTH_OF_IMPLEMENTATION_USE, 76),
        PIN(LVID_FREE_SPACE_TABLE, 80),
        PIN(LvidSizeTable(1), 84),
        PIN(LvidImplementationUse(1), 88),
        PIN(LvidSizeTable(2), 88),
        PIN(LvidImplementationUse(2), 96),
        PIN(LVIU_IMPLEMENTATION_ID, 0),
        PIN(LVIU_NUMBER_OF_FILES, 32),
        PIN(LVIU_NUMBER_OF_DIRECTORIES, 36),
        PIN(LVIU_MIN_UDF_READ_REVISION, 40),
        PIN(LVIU_MIN_UDF_WRITE_REVISION, 42),
        PIN(LVIU_MAX_UDF_WRITE_REVISION, 44),
        PIN(USD_VDS_NUMBER, 16),
        PIN(USD_NUMBER_OF_ALLOCATION_DESCRIPTORS, 20),
        // File Set Descriptor, 4/14.1; File Identifier Descriptor, 4/14.4.
        PIN(FID_FILE_VERSION_NUMBER, 16),
        PIN(FID_FILE_CHARACTERISTICS, 18),
        PIN(FID_LENGTH_OF_FILE_IDENTIFIER, 19),
        PIN(FID_ICB_EXTENT_LENGTH, 20),
        PIN(FID_ICB_BLOCK, 24),
        PIN(FID_ICB_PARTITION, 28),
        PIN(FID_ICB_FLAGS, 30),
        PIN(FID_ICB_UNIQUE_ID, 32),
        PIN(FID_LENGTH_OF_IMPLEMENTATION_USE, 36),
        PIN(FID_IMPLEMENTATION_USE, 38),
        PIN(FSD_RECORDING_DATE_AND_TIME, 16),
        PIN(FSD_INTERCHANGE_LEVEL, 28),
        PIN(FSD_MAX_INTERCHANGE_LEVEL, 30),
        PIN(FSD_CHARACTER_SET_LIST, 32),
        PIN(FSD_MAX_CHARACTER_SET_LIST, 36),
        PIN(FSD_FILE_SET_NUMBER, 40),
        PIN(FSD_FILE_SET_DESCRIPTOR_NUMBER, 44),
        PIN(FSD_LOGICAL_VOLUME_ID_CHARACTER_SET, 48),
        PIN(FSD_LOGICAL_VOLUME_IDENTIFIER, 112),
        PIN(FSD_FILE_SET_CHARACTER_SET, 240),
        PIN(FSD_FILE_SET_IDENTIFIER, 304),
        PIN(FSD_COPYRIGHT_FILE_IDENTIFIER, 336),
        PIN(FSD_ABSTRACT_FILE_IDENTIFIER, 368),
        PIN(FSD_ROOT_DIRECTORY_ICB, 400),
        PIN(FSD_ROOT_ICB_LENGTH, 400),
        PIN(FSD_ROOT_ICB_BLOCK, 404),
        PIN(FSD_ROOT_ICB_PARTITION, 408),
        PIN(FSD_DOMAIN_IDENTIFIER, 416),
        PIN(FSD_NEXT_EXTENT, 448),
        // ICB tag, 4/14.6; File Entry, 4/14.9; Extended File Entry, 4/14.17.
        PIN(EFE_OBJECT_SIZE, 64),
        PIN(EFE_LOGICAL_BLOCKS_RECORDED, 72),
        PIN(EFE_UNIQUE_ID, 200),
        PIN(EFE_LENGTH_OF_EXTENDED_ATTRIBUTES, 208),
        PIN(EFE_LENGTH_OF_ALLOCATION_DESCRIPTORS, 212),
        PIN(EFE_EXTENDED_ATTRIBUTES, 216),
        PIN(FE_ICB_PRIOR_DIRECT_ENTRIES, 16),
        PIN(FE_ICB_STRATEGY_TYPE, 20),
        PIN(FE_ICB_MAX_ENTRIES, 24),
        PIN(FE_ICB_FILE_TYPE, 27),
        PIN(FE_ICB_PARENT_ICB_LOCATION, 28),
        PIN(FE_ICB_FLAGS, 34),
        PIN(FE_UID, 36),
        PIN(FE_GID, 40),
        PIN(FE_PERMISSIONS, 44),
        PIN(FE_FILE_LINK_COUNT, 48),
        PIN(FE_INFORMATION_LENGTH, 56),
        PIN(FE_LOGICAL_BLOCKS_RECORDED, 64),
        PIN(FE_ACCESS_TIME, 72),
        PIN(FE_MODIFICATION_TIME, 84),
        PIN(FE_ATTRIBUTE_TIME, 96),
        PIN(FE_CHECKPOINT, 108),
        PIN(FE_EXTENDED_ATTRIBUTE_ICB, 112),
        PIN(FE_IMPLEMENTATION_IDENTIFIER, 128),
        PIN(FE_UNIQUE_ID, 160),
        PIN(FE_LENGTH_OF_EXTENDED_ATTRIBUTES, 168),
        PIN(FE_LENGTH_OF_ALLOCATION_DESCRIPTORS, 172),
        PIN(FE_EXTENDED_ATTRIBUTES, 176),
        // Extended attributes, 4/14.10.1 and 4/14.10.8; allocation descriptors,
        // 4/14.14.1 and 4/14.14.2.
        PIN(EAH_IMPLEMENTATION_ATTRIBUTES_LOCATION, 16),
        PIN(EAH_APPLICATION_ATTRIBUTES_LOCATION, 20),
        PIN(IUEA_ATTRIBUTE_TYPE, 0),
        PIN(IUEA_ATTRIBUTE_SUBTYPE, 4),
        PIN(IUEA_ATTRIBUTE_LENGTH, 8),
        PIN(IUEA_IMPLEMENTATION_USE_LENGTH, 12),
        PIN(IUEA_IMPLEMENTATION_IDENTIFIER, 16),
        PIN(IUEA_HEADER_LENGTH, 48),
        PIN(IUEA_IMPLEMENTATION_USE, 48),
        PIN(LAD_EXTENT_LENGTH, 0),
        PIN(LAD_LOGICAL_BLOCK_NUMBER, 4),
        PIN(LAD_PARTITION_REFERENCE_NUMBER, 8),
        PIN(SAD_EXTENT_LENGTH, 0),
        PIN(SAD_EXTENT_POSITION, 4),
    };
    for (const Pin& p : pins)
        EXPECT_EQ(p.offset, p.standard) << p.name;
}

#undef PIN

}  // namespace
