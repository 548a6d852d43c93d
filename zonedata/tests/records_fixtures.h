// Hand-made record-file bytes for the tests, spelled out from the file layout (never with
// the code under test): a byte builder in either byte order and the 160-byte file header.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace recfix {

// Bytes in one order: big-endian (be) or little-endian.
struct Bytes {
  bool be = false;
  std::string s;

  explicit Bytes(bool big_endian = false) : be(big_endian) {}
  Bytes& u8(unsigned v) {
    s.push_back(char(v & 0xFF));
    return *this;
  }
  Bytes& word(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) {
      int shift = 8 * (be ? n - 1 - i : i);
      s.push_back(char((v >> shift) & 0xFF));
    }
    return *this;
  }
  Bytes& i16(int v) { return word(std::uint16_t(std::int16_t(v)), 2); }
  Bytes& i32(long long v) { return word(std::uint32_t(std::int32_t(v)), 4); }
  Bytes& f32(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, 4);
    return word(b, 4);
  }
  Bytes& f64(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, 8);
    return word(b, 8);
  }
  Bytes& text(std::string_view t) {
    s.append(t);
    return *this;
  }
  Bytes& nul() { return u8(0); }
  Bytes& zeros(std::size_t n) {
    s.append(n, '\0');
    return *this;
  }
  // A record header: body length, previous body length.
  Bytes& rh(int length, int previous) { return i16(length).i16(previous); }
  Bytes& add(const std::string& more) {
    s += more;
    return *this;
  }
};

struct Header {
  bool be = false;
  long long last = 160;
  long long data_start = 160;
  long long count = 0;
  unsigned kind = 1;   // 1 sequential, 0 direct
  unsigned typed = 1;
  unsigned closed = 0;
  std::string title;  // at most 127 characters
  long long minus_one = -1;
  long long zero = 0;
};

// The 160-byte file header: magic (the characters Z L M R little-endian, R M L Z
// big-endian), -1, last, data start, count, 0, the 128-byte title, 1, 1, kind, typed,
// closed at exit, three reserved zero bytes.
inline std::string file_header(const Header& h) {
  Bytes b(h.be);
  b.text(h.be ? "RMLZ" : "ZLMR");
  b.i32(h.minus_one).i32(h.last).i32(h.data_start).i32(h.count).i32(h.zero);
  std::string title = h.title;
  title.resize(128, '\0');
  b.text(title);
  b.u8(1).u8(1).u8(h.kind).u8(h.typed).u8(h.closed).zeros(3);
  return b.s;
}

// Field readers for checking written files, in a given order.
inline std::uint64_t word_at(const std::string& s, std::size_t off, int n, bool be) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) {
    std::uint64_t byte = static_cast<unsigned char>(s.at(off + std::size_t(i)));
    int shift = 8 * (be ? n - 1 - i : i);
    v |= byte << shift;
  }
  return v;
}
inline std::int32_t i32_at(const std::string& s, std::size_t off, bool be) {
  return std::int32_t(std::uint32_t(word_at(s, off, 4, be)));
}

}  // namespace recfix
