/*
 * Builds and splits integers one byte at a time with shifts, so results depend neither on the
 * host's byte order nor on the alignment of the offset.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Little-endian fields of the file formats. The caller has checked that the field lies
// inside the bytes (offset + size <= bytes.size()).
namespace quorvex {

inline std::uint16_t readU16le(std::span<const std::uint8_t> bytes, std::size_t offset) {
  // Both bytes are promoted to int before the shift, so nothing is lost: 34 12 gives 0x1234.
  return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

// The top eight bits of the result stay zero: FF FF FF gives 0x00FFFFFF, not -1.
inline std::uint32_t readU24le(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(bytes[offset]) |
         static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16;
}

inline std::uint32_t readU32le(std::span<const std::uint8_t> bytes, std::size_t offset) {
  // Widened to unsigned before shifting: as an int, a last byte of 0x80 or more would reach the
  // sign bit.
  return static_cast<std::uint32_t>(bytes[offset]) |
         static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

inline std::int32_t readI32le(std::span<const std::uint8_t> bytes, std::size_t offset) {
  // Keeps the bit pattern as two's complement: FE FF FF FF gives -2.
  return static_cast<std::int32_t>(readU32le(bytes, offset));
}

inline void writeU16le(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<std::uint8_t>(value);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void writeU32le(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
  // Each cast keeps only the low eight bits, so 0x12345678 is stored as 78 56 34 12.
  bytes[offset] = static_cast<std::uint8_t>(value);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
  bytes[offset + 2] = static_cast<std::uint8_t>(value >> 16);
  bytes[offset + 3] = static_cast<std::uint8_t>(value >> 24);
}

} // namespace quorvex
