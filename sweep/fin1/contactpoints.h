// The contact-point table of the first-generation sweep: per point x, y, z, a radius r and
// a kind, indexed from 1. Indices up to the memory limit (219999 in the program) live in
// memory; point k beyond it is record k of the direct-access scratch file $TMP/bil.tmp
// (unit 19, 20 bytes): x, y, z as little-endian 4-byte reals, the kind as a 2-byte
// integer, r as a 4-byte real, two zero bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "sweep/fin1/kernel1.h"

namespace sweep::fin1 {

inline constexpr int kContactPointRecordLength = 20;
inline constexpr int kContactPointUnit = 19;
inline constexpr int kContactPointsInMemory = 219999;

void encode_contact_point(const ContactPoint& p, std::uint8_t out[kContactPointRecordLength]);
ContactPoint decode_contact_point(const std::uint8_t in[kContactPointRecordLength]);

class FirstContactPointTable {
 public:
  explicit FirstContactPointTable(int memory = kContactPointsInMemory, int unit = kContactPointUnit);
  int memory_limit() const { return memory_; }
  void put(int k, const ContactPoint& p);
  ContactPoint get(int k) const;
  // Points 1 .. min(last, memory limit), as they stand in memory.
  std::span<const ContactPoint> in_memory(int last) const {
    return std::span<const ContactPoint>(points_).first(std::size_t(std::clamp(last, 0, memory_)));
  }

 private:
  std::vector<ContactPoint> points_;
  int memory_;
  int unit_;
};

}  // namespace sweep::fin1
