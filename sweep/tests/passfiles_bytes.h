// Hand-made bytes of the segmented pass files, built from the layouts alone: every item is
// spelled little-endian here, every record framed by its two length bytes here.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>

namespace passbytes {

inline std::string le32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[std::size_t(i)] = char((v >> (8 * i)) & 0xFF);
  return s;
}
inline std::string real(float v) { return le32(std::bit_cast<std::uint32_t>(v)); }
inline std::string integer(int v) { return le32(std::uint32_t(v)); }

// One record of at most 128 data bytes: L, the data, L.
inline std::string record(const std::string& data) {
  if (data.size() > 128) throw std::logic_error("record too long for one segment");
  char len = char(data.size());
  return std::string(1, len) + data + std::string(1, len);
}
inline std::string reals(std::initializer_list<float> vs) {
  std::string s;
  for (float v : vs) s += real(v);
  return s;
}
inline std::string real_record(std::initializer_list<float> vs) { return record(reals(vs)); }

// A whole file: 0x4B, the records, 0x82.
inline std::string file(const std::string& records) { return "\x4B" + records + "\x82"; }

// The records of the pass files.
inline std::string header(float tool, int direction) { return record(real(tool) + integer(direction)); }
inline std::string start(float position) { return real_record({position}); }
inline std::string point(float u, float v) { return real_record({u, v}); }
// (99999.0, 99999.0, 99999): 99999.0 is 0x47C34F80, 99999 is 0x0001869F.
inline const std::string kEnd = std::string("\x0c\x80\x4f\xc3\x47\x80\x4f\xc3\x47\x9f\x86\x01\x00\x0c", 14);

}  // namespace passbytes
