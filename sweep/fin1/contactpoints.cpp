/*
 * Stores contact points by index, in a vector up to the memory limit and as fixed-length records
 * of a direct-access unit beyond it. put and get split on the same limit and the encoder and
 * decoder share one byte layout, so a caller need not know where a point lives.
 */
#include "sweep/fin1/contactpoints.h"

#include "core/ident.h"
#include "core/segmented.h"
#include "core/fileunits.h"

ZLM_IDENT("contactpoints.cpp ZLM")

namespace sweep::fin1 {

void encode_contact_point(const ContactPoint& p, std::uint8_t out[kContactPointRecordLength]) {
  // Clearing the whole record first gives the two bytes after r, which nothing below writes, a
  // fixed value.
  for (int i = 0; i < kContactPointRecordLength; ++i) out[i] = 0;
  core::put_f32(out + 0, p.x);
  core::put_f32(out + 4, p.y);
  core::put_f32(out + 8, p.z);
  const auto kind = std::uint16_t(p.kind);
  out[12] = std::uint8_t(kind & 0xff);
  out[13] = std::uint8_t(kind >> 8);
  core::put_f32(out + 14, p.r);
}

ContactPoint decode_contact_point(const std::uint8_t in[kContactPointRecordLength]) {
  ContactPoint p;
  p.x = core::get_f32(in + 0);
  p.y = core::get_f32(in + 4);
  p.z = core::get_f32(in + 8);
  p.kind = std::int16_t(std::uint16_t(in[12] | in[13] << 8));
  p.r = core::get_f32(in + 14);
  return p;
}

FirstContactPointTable::FirstContactPointTable(int memory, int unit)
    : points_(std::size_t(memory < 0 ? 0 : memory)), memory_(memory < 0 ? 0 : memory), unit_(unit) {}

void FirstContactPointTable::put(int k, const ContactPoint& p) {
  // Indices start at 1, hence k - 1 in the vector, while the record number beyond the limit is k
  // itself.
  if (k <= memory_) {
    points_[std::size_t(k - 1)] = p;
    return;
  }
  std::uint8_t rec[kContactPointRecordLength];
  encode_contact_point(p, rec);
  core::write_direct_bytes(unit_, k, rec, sizeof rec);
}

ContactPoint FirstContactPointTable::get(int k) const {
  if (k <= memory_) return points_[std::size_t(k - 1)];
  std::uint8_t rec[kContactPointRecordLength];
  core::read_direct_bytes(unit_, k, rec, sizeof rec);
  return decode_contact_point(rec);
}

}  // namespace sweep::fin1
