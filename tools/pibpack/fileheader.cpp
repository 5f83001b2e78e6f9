// Reading the header of a TI-86 string file, the frame around a level pack.
#include "fileheader.h"

#include <cstring>

#include "core/little_endian.h"

// Reads the frame of a TI-86 string file into a PackFileHeader and judges it in two stages.
// ReadPackFileHeader stops at the first problem that keeps the string from being read;
// CheckPackFileHeader then looks for fields that disagree with each other. The second works on the
// filled header alone, so it needs a read that returned kNone. Both name the problem and its file
// offset, and DescribeFileProblem supplies the words.
FileReport ReadPackFileHeader(const BYTE* file, DWORD size, PackFileHeader* header) {
  // Gives the comment its closing NUL and leaves the fields behind an early end of the file at 0.
  std::memset(header, 0, sizeof *header);
  header->fileSize = size;
  if (size < kSignatureSize || std::memcmp(file, kSignature, kSignatureSize) != 0)
    return {FileProblem::kNotTi86, 0};
  DWORD comment = size < kDataSectionLengthOffset ? size - kCommentOffset : kCommentSize;
  std::memcpy(header->comment, file + kCommentOffset, comment);
  // The fixed fields read below all lie before kStringOffset, so this one test covers them.
  if (size < kStringOffset) return {FileProblem::kHeaderTruncated, size};
  header->dataSectionLength = ReadLE16(file + kDataSectionLengthOffset);
  header->varHeaderLength = ReadLE16(file + kDataSectionOffset);
  header->varDataLength = ReadLE16(file + kVarDataLengthOffset);
  header->varType = file[kVarTypeOffset];
  header->nameLength = file[kNameLengthOffset];
  std::memcpy(header->name, file + kNameOffset, kNameFieldSize);
  header->varDataLengthAgain = ReadLE16(file + kVarDataLengthAgainOffset);
  header->stringLength = ReadLE16(file + kStringLengthOffset);
  if (header->varType != kStringType) return {FileProblem::kNotString, kVarTypeOffset};
  // A string of 100 characters puts the checksum at 173, so the file needs at least 175 bytes.
  DWORD checksumAt = kStringOffset + static_cast<DWORD>(header->stringLength);
  if (size < checksumAt + 2) return {FileProblem::kDataTruncated, size};
  header->storedChecksum = ReadLE16(file + checksumAt);
  // The sum wraps at 16 bits, as the stored word does: 0xFFF0 plus 0x20 gives 0x10. The checksum
  // itself is not summed.
  WORD sum = 0;
  for (DWORD i = kDataSectionOffset; i < checksumAt; ++i) sum = static_cast<WORD>(sum + file[i]);
  header->computedChecksum = sum;
  return {FileProblem::kNone, 0};
}

// The order decides which of several faults is reported; the checksum comes last. For a string
// length of 100, both variable data lengths must be 102, as they include the string's own length
// word.
FileReport CheckPackFileHeader(const PackFileHeader& header) {
  const DWORD p = header.stringLength;
  if (header.dataSectionLength != p + kDataSectionOverhead)
    return {FileProblem::kDataSectionLength, kDataSectionLengthOffset};
  if (header.varHeaderLength != kVarHeaderLength)
    return {FileProblem::kVarHeaderLength, kDataSectionOffset};
  if (header.varDataLength != p + 2) return {FileProblem::kVarDataLength, kVarDataLengthOffset};
  // A name that fills the field has no zero, so the count stops at kNameFieldSize.
  if (header.nameLength != strnlen(reinterpret_cast<const char*>(header.name), kNameFieldSize))
    return {FileProblem::kNameLength, kNameLengthOffset};
  if (header.varDataLengthAgain != p + 2)
    return {FileProblem::kVarDataLengthAgain, kVarDataLengthAgainOffset};
  if (header.fileSize > p + kFileOverhead) return {FileProblem::kTrailingBytes, p + kFileOverhead};
  if (header.storedChecksum != header.computedChecksum)
    return {FileProblem::kChecksum, kStringOffset + p};
  return {FileProblem::kNone, 0};
}

const char* DescribeFileProblem(FileProblem problem) {
  switch (problem) {
    case FileProblem::kNone:
      return "no problem";
    case FileProblem::kNotTi86:
      return "not a TI-86 variable file (no **TI86** signature)";
    case FileProblem::kHeaderTruncated:
      return "the file ends inside the variable header";
    case FileProblem::kNotString:
      return "the variable is not a string (type 12)";
    case FileProblem::kDataTruncated:
      return "the file ends before the string and its checksum";
    case FileProblem::kDataSectionLength:
      return "the data-section length disagrees with the string length";
    case FileProblem::kVarHeaderLength:
      return "the variable header length is not 12";
    case FileProblem::kVarDataLength:
      return "the variable data length disagrees with the string length";
    case FileProblem::kVarDataLengthAgain:
      return "the repeated variable data length disagrees with the string length";
    case FileProblem::kNameLength:
      return "the name length disagrees with the name";
    case FileProblem::kTrailingBytes:
      return "bytes follow the checksum";
    case FileProblem::kChecksum:
      return "the checksum does not hold";
  }
  // Reached only by a value outside the enumeration.
  return "unknown problem";
}
