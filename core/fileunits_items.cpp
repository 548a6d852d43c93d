// The bytes of a record's items: their sizes, their encoding and their decoding, for the
// segmented and the direct records of the unit layer (little-endian, as core/segmented.h).
#include "core/fileunits_items.h"

#include <cstring>

#include "core/ident.h"
#include "core/segmented.h"

ZLM_IDENT("fileunits_items.cpp ZLM")

namespace core {

// ---------------------------------------------------------------------------------------
// Items.

std::size_t Item::bytes() const {
  // An array takes its element count times the element width, so three f64 take 24 bytes, and a
  // text takes its length with no prefix or padding. These sizes must agree with the steps by
  // which encode_to advances, because encode_items sizes its buffer from them.
  switch (kind_) {
    case Kind::i32:
    case Kind::f32: return 4;
    case Kind::f64: return 8;
    case Kind::text: return n_;
    case Kind::i32_array:
    case Kind::f32_array: return 4 * n_;
    case Kind::f64_array: return 8 * n_;
  }
  return 0;
}

// Without a count pointer the whole capacity n_ is the count. With one, the value is read at the
// time of the call, so decode_from sees what an earlier item of the same list may just have stored
// there. With a capacity of 10, a stored 10 gives 10, while 11 or -1 gives -1, which decode_from
// turns into ZF_OVERFLOW.
long long Ref::count() const {
  if (count_) {
    long long c = *count_;
    // The negative test comes first, so the cast to unsigned sees values from 0 up.
    return (c < 0 || (unsigned long long)c > n_) ? -1 : c;
  }
  return (long long)n_;
}

std::size_t items_bytes(Items items) {
  std::size_t n = 0;
  for (const Item& it : items) n += it.bytes();
  return n;
}

// Writes the items' bytes at out; returns the end.
std::uint8_t* encode_to(Items items, std::uint8_t* out) {
  // Nothing here checks for room: out must have at least items_bytes(items) bytes. The items
  // follow one another without alignment or separators, so a reader has to ask for the same kinds
  // and lengths in the same order.
  for (const Item& it : items) {
    switch (it.kind()) {
      case Item::Kind::i32: put_i32(out, it.as_int()); out += 4; break;
      case Item::Kind::f32: put_f32(out, it.as_float()); out += 4; break;
      case Item::Kind::f64: put_f64(out, it.as_double()); out += 8; break;
      case Item::Kind::text:
        // An empty text may come with a null pointer, which memcpy does not accept even for a
        // length of 0.
        if (it.count()) std::memcpy(out, it.data(), it.count());
        out += it.count();
        break;
      case Item::Kind::i32_array: {
        const int* p = static_cast<const int*>(it.data());
        for (std::size_t k = 0; k < it.count(); ++k, out += 4) put_i32(out, p[k]);
        break;
      }
      case Item::Kind::f32_array: {
        const float* p = static_cast<const float*>(it.data());
        for (std::size_t k = 0; k < it.count(); ++k, out += 4) put_f32(out, p[k]);
        break;
      }
      case Item::Kind::f64_array: {
        const double* p = static_cast<const double*>(it.data());
        for (std::size_t k = 0; k < it.count(); ++k, out += 8) put_f64(out, p[k]);
        break;
      }
    }
  }
  return out;
}

// Decodes the items from n bytes; ZF_OVERFLOW when they ask for more.
FileStatus decode_from(const std::uint8_t* p, std::size_t n, Refs refs, std::string* why) {
  std::size_t at = 0;
  // Compares with the bytes left instead of adding k to at, so a huge k cannot wrap around. The
  // subtraction holds because at advances only after a successful check and so never passes n.
  // With n = 10 and at = 8, a request for 4 fails since 4 > 2.
  auto need = [&](std::size_t k) {
    if (k > n - at) {
      if (why) *why = "the record holds " + std::to_string(n) + " bytes, more are asked";
      return false;
    }
    return true;
  };
  // Targets are filled as the loop goes: when a later item fails, the earlier ones keep their new
  // values. Bytes left over after the last item are not an error.
  for (const Ref& r : refs) {
    switch (r.kind()) {
      case Ref::Kind::i32:
        if (!need(4)) return ZF_OVERFLOW;
        *static_cast<int*>(r.target()) = get_i32(p + at);
        at += 4;
        break;
      case Ref::Kind::f32:
        if (!need(4)) return ZF_OVERFLOW;
        *static_cast<float*>(r.target()) = get_f32(p + at);
        at += 4;
        break;
      case Ref::Kind::f64:
        if (!need(8)) return ZF_OVERFLOW;
        *static_cast<double*>(r.target()) = get_f64(p + at);
        at += 8;
        break;
      case Ref::Kind::string: {
        std::string* s = static_cast<std::string*>(r.target());
        // The string's size on entry says how many bytes it takes; it is neither grown nor shrunk
        // here.
        if (!need(s->size())) return ZF_OVERFLOW;
        if (!s->empty()) std::memcpy(s->data(), p + at, s->size());
        at += s->size();
        break;
      }
      case Ref::Kind::fixed:
      case Ref::Kind::skip:
        // A skipped stretch must be present in the record like any other item, but its target is
        // left alone.
        if (!need(r.capacity())) return ZF_OVERFLOW;
        if (r.kind() == Ref::Kind::fixed && r.capacity()) std::memcpy(r.target(), p + at, r.capacity());
        at += r.capacity();
        break;
      case Ref::Kind::i32_array:
      case Ref::Kind::f32_array:
      case Ref::Kind::f64_array: {
        // Taken once, before any element is stored, so the bound stays fixed even if the loop
        // writes over the variable that holds the count.
        long long c = r.count();
        if (c < 0) {
          if (why)
            *why = "array count " + std::to_string(*r.count_from()) + " outside 0 to " +
                   std::to_string(r.capacity());
          return ZF_OVERFLOW;
        }
        std::size_t size = r.kind() == Ref::Kind::f64_array ? 8 : 4;
        // The whole array is checked before its first element is written, so an array that does
        // not fit leaves its target unchanged.
        if (!need(std::size_t(c) * size)) return ZF_OVERFLOW;
        for (long long k = 0; k < c; ++k, at += size) {
          if (r.kind() == Ref::Kind::i32_array) static_cast<int*>(r.target())[k] = get_i32(p + at);
          else if (r.kind() == Ref::Kind::f32_array) static_cast<float*>(r.target())[k] = get_f32(p + at);
          else static_cast<double*>(r.target())[k] = get_f64(p + at);
        }
        break;
      }
    }
  }
  return 0;
}

FileStatus decode_items(const void* data, std::size_t n, Refs refs) {
  return decode_from(static_cast<const std::uint8_t*>(data), n, refs, nullptr);
}

void encode_items(Items items, std::string& out) {
  // The bytes are appended after what out already holds. The data pointer is taken after the
  // resize, which may move the buffer.
  std::size_t at = out.size();
  out.resize(at + items_bytes(items));
  encode_to(items, reinterpret_cast<std::uint8_t*>(out.data()) + at);
}

}  // namespace core
