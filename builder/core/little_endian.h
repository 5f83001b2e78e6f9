// Reading and writing the 16- and 32-bit little-endian fields of the files
// piblev reads and writes: low byte first, whatever the machine's own order.
#pragma once

#include <cstdint>

/// The 16-bit value whose low byte is at `bytes`.
constexpr std::uint16_t ReadLE16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

/// The 32-bit value whose low byte is at `bytes`.
constexpr std::uint32_t ReadLE32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

/// Writes `value` at `out`, low byte first; returns the byte after it.
constexpr std::uint8_t* WriteLE16(std::uint8_t* out, std::uint16_t value) {
  out[0] = static_cast<std::uint8_t>(value);
  out[1] = static_cast<std::uint8_t>(value >> 8);
  return out + 2;
}

/// Writes `value` at `out`, low byte first; returns the byte after it.
constexpr std::uint8_t* WriteLE32(std::uint8_t* out, std::uint32_t value) {
  out[0] = static_cast<std::uint8_t>(value);
  out[1] = static_cast<std::uint8_t>(value >> 8);
  out[2] = static_cast<std::uint8_t>(value >> 16);
  out[3] = static_cast<std::uint8_t>(value >> 24);
  return out + 4;
}
