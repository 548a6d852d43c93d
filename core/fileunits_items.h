// The bytes of a record's items, shared by the unit layer's sources (core/fileunits.cpp): the
// size of the items, their encoding and their decoding. Callers outside the unit layer use
// encode_items and decode_items of core/fileunits.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/fileunits.h"

namespace core {

// The bytes the items take in a record.
std::size_t items_bytes(Items items);
// Writes the items' bytes at out; returns the end.
std::uint8_t* encode_to(Items items, std::uint8_t* out);
// Decodes the items from n bytes; ZF_OVERFLOW when they ask for more (why, when given,
// tells how).
FileStatus decode_from(const std::uint8_t* p, std::size_t n, Refs refs, std::string* why);

}  // namespace core
