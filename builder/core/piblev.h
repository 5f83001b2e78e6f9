// Shared types, sizes and the static globals of the level builder.
#pragma once

#include <cstdint>
#include <cstdio>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using SWORD = std::int16_t;

// Level record layout (offsets into BufI).
constexpr WORD kLookPlane1 = 0;
constexpr WORD kLookPlane2 = 1664;
constexpr WORD kHardPlane = 3328;
constexpr WORD kAnimFrames = 4992;
constexpr WORD kParams = 5120;
constexpr WORD kParamCount = 36;
constexpr WORD kDescField = 5156;
constexpr WORD kTextFieldSize = 50;
constexpr WORD kRecordSize = 5356;
static_assert(kLookPlane2 == kLookPlane1 + 52 * 32);
static_assert(kHardPlane == kLookPlane2 + 52 * 32);
static_assert(kAnimFrames == kHardPlane + 52 * 32);
static_assert(kParams == kAnimFrames + 8 * 16);
static_assert(kDescField == kParams + kParamCount);
static_assert(kRecordSize == kDescField + 4 * kTextFieldSize);

// Buffers.
constexpr WORD kRecordBufferSize = 16384;
constexpr DWORD kPackBufferSize = 32768;
// AtO is a signed 16-bit position, so a pack holds at most this many bytes.
constexpr WORD kPackLimit = 32767;
constexpr WORD kMaxMatch = 288;
constexpr WORD kMaxDistance = 1536;
// Compress reads up to kMaxMatch - 2 bytes behind the record, which must be zeros.
constexpr WORD kMaxRecordLength = kRecordBufferSize - kMaxMatch;

// Field sizes, each with room for the terminating zero.
constexpr WORD kNameSize = 9;
constexpr WORD kFileNameSize = 80;
constexpr WORD kWaveSize = 50;

// Parameter-block slots used by name outside the keyword table.
enum ParamSlot : BYTE {
  kStartX1 = 8,
  kStartY1 = 9,
  kEndX1 = 10,
  kEndY1 = 11,
  kStartX2 = 12,
  kStartY2 = 13,
  kEndX2 = 14,
  kEndY2 = 15,
  kFlameX1 = 16,
  kFlameY1 = 17,
  kFlame1Start = 18,
  kFlameX2 = 20,
  kFlameY2 = 21,
  kFlame2Start = 22,
  kFlameX3 = 24,
  kFlameY3 = 25,
  kFlame3Start = 26,
  kIfPibIn1 = 33,
};

extern BYTE BufI[kRecordBufferSize];  ///< the level record being built
extern BYTE BufO[kPackBufferSize];    ///< the pack, growing across levels
extern SWORD AtO;                     ///< pack write position (and later scratch)
extern SWORD AtI;                     ///< record position of the compressor / self-test
extern WORD FLen;                     ///< record length (and later scratch)
extern SWORD Len;                     ///< match length / byte counter
extern WORD ChkSum;                   ///< checksum of the output's data section

extern char Name[kNameSize];           ///< calculator variable name, kept across levels
extern char Look[kFileNameSize];       ///< look bitmap file name
extern char Hard[kFileNameSize];       ///< hardness bitmap file name
extern char Next[kFileNameSize];       ///< script to build next
extern char Desc[kTextFieldSize];      ///< level description
extern char Wave[kWaveSize];           ///< animation bitmap file name, kept across levels
extern char PibIn[3][kTextFieldSize];  ///< the three rating messages

extern std::FILE* In;   ///< the script being read
extern std::FILE* Out;  ///< the output file being written

/// Zeroes the globals above but BufI and the text fields, which
/// ClearRecordBuffer clears, as at program start.
void ResetGlobals();
