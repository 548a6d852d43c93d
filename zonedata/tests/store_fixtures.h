// Hand-made bytes of the information stores, spelled out from the ZoneRecord layout (never
// with the code under test): store record bodies of every value kind and whole store files,
// plus an independent reader that walks a store file's records for the checks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zonedata/tests/records_fixtures.h"

namespace storefix {

// The descriptors of the store records.
constexpr std::string_view kText = "001C 002C 001S ";
constexpr std::string_view kInt = "001C 002C 001I ";
constexpr std::string_view kReal = "001C 002C 001R ";
constexpr std::string_view kPair = "001C 002C 002I ";
constexpr std::string_view kPoint = "003C 001I 004R ";

// The start of every store record body: descriptor, NUL, status character, code.
inline recfix::Bytes head(std::string_view descriptor, char status, std::string_view code) {
  recfix::Bytes b;
  b.text(descriptor).nul().u8(static_cast<unsigned char>(status)).text(code.substr(0, 2));
  return b;
}

// The room P of a text of L characters: 80, 160 or 240.
inline int room_of(std::size_t length) { return int(length / 80) * 80 + 80; }

// A text value: the length byte (the characters without trailing 0x01, at least the first),
// the characters, 0x01 bytes up to P; then, in a record whose room is larger (a rewrite), a
// zero byte and zero bytes up to the room.
inline std::string text_value(std::string_view text, int room = -1) {
  int p = room_of(text.size());
  std::string s;
  std::size_t counted = text.size();
  while (counted > 1 && text[counted - 1] == '\x01') --counted;
  if (text.empty()) counted = 1;  // the first of the padding bytes is counted
  s.push_back(char(counted));
  s.append(text);
  s.append(std::size_t(p) - text.size(), '\x01');
  if (room > int(s.size())) s.append(std::size_t(room) - s.size(), '\0');
  return s;
}

inline std::string text_body(char status, std::string_view code, std::string_view text,
                             int room = -1) {
  return head(kText, status, code).text(text_value(text, room)).s;
}
inline std::string int_body(char status, std::string_view code, std::int32_t v) {
  return head(kInt, status, code).i32(v).s;
}
inline std::string real_body(char status, std::string_view code, float v) {
  return head(kReal, status, code).f32(v).s;
}
inline std::string pair_body(char status, std::string_view code, std::int32_t a,
                             std::int32_t b) {
  return head(kPair, status, code).i32(a).i32(b).s;
}
inline std::string point_body(char status, std::int32_t type, float x, float y, float zmax,
                              float zmin) {
  return head(kPoint, status, "PP").i32(type).f32(x).f32(y).f32(zmax).f32(zmin).s;
}

// A whole store file in this host's (little-endian) order.
struct StoreFile {
  std::vector<std::string> bodies;
  StoreFile& add(const std::string& body) {
    bodies.push_back(body);
    return *this;
  }
  std::string bytes() const {
    recfix::Bytes data;
    long long last = 160;
    int previous = 0;
    for (const std::string& b : bodies) {
      last = 160 + (long long)data.s.size();
      data.rh(int(b.size()), previous).text(b);
      previous = int(b.size());
    }
    recfix::Header h;
    h.count = (long long)bodies.size();
    h.last = bodies.empty() ? 160 : last;
    return recfix::file_header(h) + data.s;
  }
};

// A store file read independently: its header count and last offset, and the records found
// by walking the RecordHeaders to the end of the file.
struct Walked {
  bool ok = false;        // the walk ended exactly at the end of the file
  long long count = -1;   // the header's record count
  long long last = -1;    // the header's last-record offset
  long long last_walked = -1;
  std::vector<std::string> bodies;
};

inline Walked walk(const std::string& file) {
  Walked w;
  if (file.size() < 160) return w;
  w.last = recfix::i32_at(file, 8, false);
  w.count = recfix::i32_at(file, 16, false);
  std::size_t at = 160;
  int previous = 0;
  while (at + 4 <= file.size()) {
    int length = std::int16_t(recfix::word_at(file, at, 2, false));
    int prev = std::int16_t(recfix::word_at(file, at + 2, 2, false));
    if (length <= 0 || prev != previous || at + 4 + std::size_t(length) > file.size()) return w;
    w.last_walked = (long long)at;
    w.bodies.push_back(file.substr(at + 4, std::size_t(length)));
    previous = length;
    at += 4 + std::size_t(length);
  }
  w.ok = at == file.size();
  return w;
}

// The text of a text body (its counted characters).
inline std::string body_text(const std::string& body) {
  std::size_t at = kText.size() + 1 + 3;
  if (body.size() <= at) return {};
  std::size_t n = static_cast<unsigned char>(body[at]);
  return body.substr(at + 1, n);
}

// A text of n characters from a repeated pattern.
inline std::string make_text(std::size_t n, char first = 'a') {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(char(first + int(i % 26)));
  return s;
}

}  // namespace storefix
