// Field offsets and flags of the System Use entries of the ISO 9660
// directory records: the System Use Sharing Protocol (IEEE P1281, SUSP 1.10
// and 1.12) and the Rock Ridge Interchange Protocol over it (IEEE P1282,
// RRIP 1.10 and 1.12). Offsets are bytes from the start of an entry. The
// builders (iso9660/rock_ridge.h) write by these offsets and the image
// reader reads by them.
#pragma once

#include <cstdint>

// SUSP 4.1 System Use Entry.
constexpr int SUE_SIGNATURE_WORD = 0;  // 2 bytes
constexpr int SUE_LENGTH = 2;          // of the whole entry
constexpr int SUE_VERSION = 3;
constexpr int SUE_HEAD_SIZE = 4;
constexpr unsigned SUE_MAX_LENGTH = 255;
constexpr uint8_t SUE_ENTRY_VERSION = 1;

// SUSP 5.3 SP, the SUSP indicator: first entry of the root's "." record.
constexpr int SP_CHECK_BYTES = 4;  // 0xBE 0xEF
constexpr int SP_LEN_SKP = 6;
constexpr unsigned SP_LENGTH = 7;
constexpr uint8_t SP_CHECK_BYTE_1 = 0xBE;
constexpr uint8_t SP_CHECK_BYTE_2 = 0xEF;

// SUSP 5.1 CE, the continuation area.
constexpr int CE_BLOCK_LOCATION = 4;                 // both-byte order
constexpr int CE_OFFSET = 12;                       // both-byte order
constexpr int CE_LENGTH_OF_CONTINUATION_AREA = 20;  // both-byte order
constexpr unsigned CE_LENGTH = 28;

// SUSP 5.5 ER, the extensions reference.
constexpr int ER_LEN_ID = 4;
constexpr int ER_LEN_DES = 5;
constexpr int ER_LEN_SRC = 6;
constexpr int ER_EXT_VER = 7;
constexpr int ER_EXT_ID = 8;  // then EXT_DES, then EXT_SRC

// RRIP 4.1.1 PX, POSIX file attributes (RRIP 1.10 has no serial number).
constexpr int PX_FILE_MODE = 4;  // both-byte order, each field
constexpr int PX_FILE_LINKS = 12;
constexpr int PX_FILE_USER_ID = 20;
constexpr int PX_FILE_GROUP_ID = 28;
constexpr int PX_FILE_SERIAL_NUMBER = 36;
constexpr unsigned PX_LENGTH = 44;
constexpr unsigned PX_LENGTH_1_10 = 36;

// RRIP 4.1.3 SL, the symbolic link, and its component records.
constexpr int SL_FLAGS = 4;
constexpr int SL_COMPONENT_AREA = 5;
constexpr uint8_t SL_CONTINUE = 0x01;  // the link continues in the next SL entry
constexpr int SLC_FLAGS = 0;
constexpr int SLC_LEN = 1;
constexpr int SLC_CONTENT = 2;
constexpr uint8_t SLC_CONTINUE = 0x01;  // the component continues in the next record
constexpr uint8_t SLC_CURRENT = 0x02;
constexpr uint8_t SLC_PARENT = 0x04;
constexpr uint8_t SLC_ROOT = 0x08;
constexpr uint8_t SLC_VOLROOT = 0x10;
constexpr uint8_t SLC_HOST = 0x20;

// RRIP 4.1.4 NM, the alternate name.
constexpr int NM_FLAGS = 4;
constexpr int NM_NAME_CONTENT = 5;
constexpr uint8_t NM_CONTINUE = 0x01;
constexpr uint8_t NM_CURRENT = 0x02;
constexpr uint8_t NM_PARENT = 0x04;
constexpr uint8_t NM_HOST = 0x20;
constexpr unsigned NM_MAX_CONTENT = SUE_MAX_LENGTH - NM_NAME_CONTENT;

// RRIP 4.1.5.1 CL and 4.1.5.2 PL, the relocated folder's places.
constexpr int CL_LOCATION = 4;  // both-byte order
constexpr unsigned CL_LENGTH = 12;

// RRIP 4.1.6 TF, time stamps, in the order of the flag bits: the 7-byte
// form of ECMA-119 9.1.5, or with TF_LONG_FORM the 17-byte form of 8.4.26.1.
constexpr int TF_FLAGS = 4;
constexpr int TF_TIME_STAMPS = 5;
constexpr uint8_t TF_CREATION = 0x01;
constexpr uint8_t TF_MODIFY = 0x02;
constexpr uint8_t TF_ACCESS = 0x04;
constexpr uint8_t TF_ATTRIBUTES = 0x08;
constexpr uint8_t TF_LONG_FORM = 0x80;  // never written
constexpr unsigned TF_SHORT_SIZE = 7;
constexpr unsigned TF_LONG_SIZE = 17;
constexpr unsigned TF_STAMP_KINDS = 7;  // creation to effective
