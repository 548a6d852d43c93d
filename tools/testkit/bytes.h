// Fixture bytes for the tests, spelled out from the layouts alone and independent of the
// code under test: little-endian and big-endian items, and the segmented framing (0x4B, each
// record as segments of at most 128 data bytes between two equal length bytes, 129 for a
// full segment that the record continues after, then 0x82).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace testkit {

// ---- items ----

inline std::string le32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[std::size_t(i)] = char((v >> (8 * i)) & 0xFF);
  return s;
}
inline std::string be32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[std::size_t(i)] = char((v >> (8 * (3 - i))) & 0xFF);
  return s;
}
inline std::string le_int(std::int32_t v) { return le32(std::uint32_t(v)); }
inline std::string le_real(float v) { return le32(std::bit_cast<std::uint32_t>(v)); }
inline std::string le_reals(std::initializer_list<float> values) {
  std::string s;
  for (float v : values) s += le_real(v);
  return s;
}

inline std::uint32_t get_le32(const std::string& b, std::size_t at) {
  std::uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= std::uint32_t(std::uint8_t(b[at + std::size_t(i)])) << (8 * i);
  return u;
}
inline std::int32_t get_le_int(const std::string& b, std::size_t at) { return std::int32_t(get_le32(b, at)); }
inline float get_le_real(const std::string& b, std::size_t at) { return std::bit_cast<float>(get_le32(b, at)); }

// ---- the segmented framing ----

// One record, in as many segments as it needs.
inline std::string segmented_record(const std::string& data) {
  std::string s;
  std::size_t at = 0;
  do {
    const std::size_t left = data.size() - at;
    const std::size_t k = left > 128 ? 128 : left;
    const char len = left > 128 ? char(129) : char(k);
    s += len;
    s.append(data, at, k);
    s += len;
    at += k;
  } while (at < data.size());
  return s;
}

// A whole file of records framed already, and a whole file of records.
inline std::string segmented_file(const std::string& framed_records) { return "\x4B" + framed_records + "\x82"; }
inline std::string segmented_file(const std::vector<std::string>& records) {
  std::string framed;
  for (const std::string& r : records) framed += segmented_record(r);
  return segmented_file(framed);
}

// The records of a segmented file, decoded from the framing alone: false, with the reason,
// when the framing breaks (no 0x4B first, a bad or unequal length byte, a record cut short,
// a missing end mark or bytes after it).
inline bool segmented_records(const std::string& file, std::vector<std::string>& records, std::string& why) {
  records.clear();
  if (file.empty() || std::uint8_t(file[0]) != 0x4B) {
    why = "no start mark 0x4B";
    return false;
  }
  std::size_t at = 1;
  for (;;) {
    if (at >= file.size()) {
      why = "no end mark";
      return false;
    }
    if (std::uint8_t(file[at]) == 0x82) {
      if (at + 1 == file.size()) return true;
      why = "bytes after the end mark";
      return false;
    }
    std::string data;
    for (;;) {
      const std::uint8_t len = std::uint8_t(file[at]);
      const std::size_t k = len == 129 ? 128 : len;
      if (len > 129 || at + 1 + k >= file.size()) {
        why = "broken segment at " + std::to_string(at);
        return false;
      }
      data.append(file, at + 1, k);
      if (std::uint8_t(file[at + 1 + k]) != len) {
        why = "unequal length bytes of the segment at " + std::to_string(at);
        return false;
      }
      at += k + 2;
      if (len != 129) break;
    }
    records.push_back(data);
  }
}

}  // namespace testkit
