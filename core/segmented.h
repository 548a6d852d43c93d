// The segmented layout of the sequential unformatted files, and the little-endian item
// encoding shared by segmented and direct records.
//
//   offset 0        0x4B, the file's first byte
//   then            the records, one after the other
//   at the end      0x82, written when a file that was written to is closed or rewound
//
// A record of n data bytes is a chain of segments, each
//   L, the data bytes, L
// where L is 129 for a full segment of 128 bytes after which the record goes on, and 0 to
// 128 for the record's last segment (holding L bytes). A record of n > 0 bytes therefore
// takes n + 2 x ceil(n / 128) bytes, its last segment holding 1 to 128 bytes (128, never
// 129, when n is a multiple of 128); an empty record is the two bytes 0, 0.
//
// Reading: 0x82 where a record should start, as the file's last byte, is the end of the
// file, and so is the physical end of an empty file (0 bytes: a file opened for writing and
// never written to). Format errors: a file that ends anywhere else without its 0x82 (inside
// a segment, before a closing byte, where the next segment or record should open, right
// after the first byte), a 0x82 that any byte follows, 0x82 or any byte above 129 inside a
// record, a closing byte that differs from its opening byte, a first byte other than 0x4B,
// and a record longer than its reader's bound (core/fileunits.h, OpenOptions::max_record).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace core {

inline constexpr std::uint8_t kSegmentedLead = 0x4B;
inline constexpr std::uint8_t kSegmentedEnd = 0x82;
inline constexpr std::uint8_t kSegmentFull = 129;
inline constexpr std::size_t kSegmentData = 128;

// Bytes taken by a record of n data bytes.
constexpr std::size_t segmented_size(std::size_t n) {
  return n == 0 ? 2 : n + 2 * ((n + kSegmentData - 1) / kSegmentData);
}

// SegmentedFile: the layout above by its marks and sizes.
struct SegmentedFile {
  static constexpr std::uint8_t kLead = kSegmentedLead;
  static constexpr std::uint8_t kEnd = kSegmentedEnd;
  static constexpr std::uint8_t kFullSegment = kSegmentFull;
  static constexpr std::size_t kSegmentBytes = kSegmentData;
  // The bytes a record of n data bytes takes.
  static constexpr std::size_t record_size(std::size_t n) { return segmented_size(n); }
};

// Writes the segments of a record of n bytes to out (segmented_size(n) bytes); returns the
// bytes written.
inline std::size_t encode_segments(const void* data, std::size_t n, std::uint8_t* out) {
  const std::uint8_t* p = static_cast<const std::uint8_t*>(data);
  std::uint8_t* o = out;
  do {
    std::size_t k = n > kSegmentData ? kSegmentData : n;
    std::uint8_t len = n > kSegmentData ? kSegmentFull : std::uint8_t(k);
    *o++ = len;
    if (k) std::memcpy(o, p, k);
    o += k;
    *o++ = len;
    p += k;
    n -= k;
  } while (n > 0);
  return std::size_t(o - out);
}

// Little-endian items.
inline void put_le32(std::uint8_t* p, std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, 4);
  } else {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
  }
}
inline std::uint32_t get_le32(const std::uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  } else {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
  }
}
inline void put_le64(std::uint8_t* p, std::uint64_t v) {
  put_le32(p, std::uint32_t(v));
  put_le32(p + 4, std::uint32_t(v >> 32));
}
inline std::uint64_t get_le64(const std::uint8_t* p) {
  return std::uint64_t(get_le32(p)) | std::uint64_t(get_le32(p + 4)) << 32;
}
inline void put_i32(std::uint8_t* p, std::int32_t v) { put_le32(p, std::uint32_t(v)); }
inline std::int32_t get_i32(const std::uint8_t* p) { return std::int32_t(get_le32(p)); }
inline void put_f32(std::uint8_t* p, float v) { put_le32(p, std::bit_cast<std::uint32_t>(v)); }
inline float get_f32(const std::uint8_t* p) { return std::bit_cast<float>(get_le32(p)); }
inline void put_f64(std::uint8_t* p, double v) { put_le64(p, std::bit_cast<std::uint64_t>(v)); }
inline double get_f64(const std::uint8_t* p) { return std::bit_cast<double>(get_le64(p)); }

}  // namespace core
