// Decoding of the segmented files of the section sweep for the tests and their drivers,
// written from the layout (0x4B, each record as segments of at most 128 bytes between two
// equal length bytes, 129 for a full segment that the record continues after, 0x82 at the
// end), sharing nothing with the code under test.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace segframe {

inline float real_at(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | std::uint8_t(b[at + std::size_t(i)]);
  return std::bit_cast<float>(v);
}
inline std::int32_t int_at(const std::string& b, std::size_t at) {
  return std::bit_cast<std::int32_t>(std::bit_cast<std::uint32_t>(real_at(b, at)));
}

// The records of a segmented file; false when the framing is broken.
inline bool records(const std::string& b, std::vector<std::string>& out) {
  out.clear();
  if (b.size() < 2 || std::uint8_t(b[0]) != 0x4B || std::uint8_t(b.back()) != 0x82) return false;
  std::size_t i = 1;
  std::string cur;
  while (i + 1 < b.size()) {
    const std::uint8_t L = std::uint8_t(b[i]);
    const std::size_t n = L == 129 ? 128 : L;
    if (i + n + 1 >= b.size() || std::uint8_t(b[i + n + 1]) != L) return false;
    cur += b.substr(i + 1, n);
    i += n + 2;
    if (L != 129) {
      out.push_back(cur);
      cur.clear();
    }
  }
  return i + 1 == b.size();
}

}  // namespace segframe
