// Reading the header of a TI-86 string file, the frame around a level pack.
#pragma once

#include "core/piblev.h"
#include "output/tifile.h"

/// The fields of a TI-86 string file as they stand in the file.
struct PackFileHeader {
  char comment[kCommentSize + 1];  ///< NUL-terminated copy of the comment
  WORD dataSectionLength;          ///< word at 53
  WORD varHeaderLength;            ///< word at 55
  WORD varDataLength;              ///< word at 57
  BYTE varType;                    ///< byte at 59
  BYTE nameLength;                 ///< byte at 60
  BYTE name[kNameFieldSize];       ///< the 8 name bytes at 61, tail included
  WORD varDataLengthAgain;         ///< word at 69
  WORD stringLength;               ///< word at 71: the pack length P
  WORD storedChecksum;             ///< word at 73 + P
  WORD computedChecksum;           ///< sum of the data section as stored
  DWORD fileSize;
};

enum class FileProblem : BYTE {
  kNone,
  kNotTi86,          ///< no "**TI86**" signature
  kHeaderTruncated,  ///< ends before the string length at 71
  kNotString,        ///< the variable is not of the string type
  kDataTruncated,    ///< ends before the string's characters and checksum
  kDataSectionLength,
  kVarHeaderLength,
  kVarDataLength,
  kVarDataLengthAgain,
  kNameLength,     ///< differs from the characters before the first zero
  kTrailingBytes,  ///< bytes behind the checksum
  kChecksum,
};

struct FileReport {
  FileProblem problem;
  DWORD offset;  ///< file offset of the field in question
};

/// Reads the header of the `size` bytes of `file`. Returns the first problem
/// that stops reading (kNotTi86 to kDataTruncated); *header is filled as far
/// as the file goes.
FileReport ReadPackFileHeader(const BYTE* file, DWORD size, PackFileHeader* header);

/// The first inconsistency of a readable file: lengths that disagree with the
/// string length, a wrong name length, trailing bytes, a wrong checksum.
FileReport CheckPackFileHeader(const PackFileHeader& header);

/// One line, no line break, for a problem; `offset` is not part of it.
const char* DescribeFileProblem(FileProblem problem);
