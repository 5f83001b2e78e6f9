// The TI-86 variable file: the pack as one string variable, and its checksum.
#pragma once

#include "core/piblev.h"

// File layout; P is the pack length.
constexpr WORD kSignatureSize = 11;
constexpr WORD kCommentOffset = 11;
constexpr WORD kCommentSize = 42;
constexpr WORD kDataSectionLengthOffset = 53;
constexpr WORD kDataSectionOffset = 55;
constexpr WORD kVarDataLengthOffset = 57;
constexpr WORD kVarTypeOffset = 59;
constexpr WORD kNameLengthOffset = 60;
constexpr WORD kNameOffset = 61;
constexpr WORD kNameFieldSize = 8;
constexpr WORD kVarDataLengthAgainOffset = 69;
constexpr WORD kStringLengthOffset = 71;
constexpr WORD kStringOffset = 73;
constexpr WORD kVarHeaderLength = 12;
constexpr BYTE kStringType = 12;
constexpr WORD kFileOverhead = 75;         // file length is P + 75
constexpr WORD kDataSectionOverhead = 18;  // data section is P + 18 bytes
static_assert(kCommentOffset == kSignatureSize);
static_assert(kDataSectionLengthOffset == kCommentOffset + kCommentSize);
static_assert(kDataSectionOffset == kDataSectionLengthOffset + 2);
static_assert(kVarDataLengthOffset == kDataSectionOffset + 2);
static_assert(kNameOffset == kNameLengthOffset + 1 && kVarTypeOffset + 1 == kNameLengthOffset);
static_assert(kVarDataLengthAgainOffset == kNameOffset + kNameFieldSize);
static_assert(kStringOffset == kStringLengthOffset + 2);
static_assert(kFileOverhead == kStringOffset + 2);
static_assert(kDataSectionOverhead == kStringOffset - kDataSectionOffset);

extern const BYTE kSignature[kSignatureSize];
extern const char kComment[kCommentSize + 1];

/// Writes Val to Out low byte first and adds both bytes to ChkSum.
void WriteW(WORD Val);
/// Writes the low byte of Val to Out and adds Val to ChkSum.
void WriteB(WORD Val);

/// Writes the whole file for the AtO pack bytes of BufO to Out, through
/// WriteW and WriteB where the sum takes the bytes as they are written.
void WritePackFile();

/// Lays out in `file` (room for `room` bytes, at least AtO + kFileOverhead)
/// the whole file WritePackFile writes for the AtO pack bytes of BufO, as if
/// no file had been written before. Returns its length, or 0 (errno set)
/// when it can't.
std::size_t CopyPackFile(BYTE* file, std::size_t room);

/// What the checksum confirmation found.
enum class Confirmation {
  kConfirmed,   ///< the data section read back sums to ChkSum
  kUnreadable,  ///< the file could not be read back (reported)
  kDiffers,     ///< it sums to something else (the console text tells both)
};

/// Reads the finished temporary output back (FLen + 18 bytes from byte 55,
/// through ReadOutputBack) and compares its sum with ChkSum; each byte
/// missing at the file's end counts as -1. `output` is the output's name as
/// given, for the message when it can't be read.
Confirmation ConfirmChecksum(const char* output);
