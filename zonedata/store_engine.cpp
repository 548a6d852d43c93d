// The store record engine: whole records of typed sequential files by record number.
#include "zonedata/store_engine.h"

#include <cstdio>
#include <cstring>

#include "core/ident.h"
#include "zonedata/record_layout.h"
#include "zonedata/records.h"

// Turns a descriptor text and a list of variable pointers into the bytes of one record, and back.
// A record is reached by hopping from RecordHeader to RecordHeader, so a seek costs one header
// read for each record passed. A read then loads the body into the unit's buffer, matches the
// stored descriptor and lets the fb_get_ calls fill the variables; a write encodes the values into
// that same buffer and hands it to fb_flush. The internal steps return a status, which the public
// calls pass to fb_fail.
ZLM_IDENT("store_engine.cpp ZLM")

namespace zonedata {

using namespace core;

namespace {

constexpr std::string_view kEngineLetters = "LCIWRDS";
// The largest count that the single length byte of an S value can hold.
constexpr int kMaxTextValue = 255;
constexpr int kMaxCount = kMaxBody;

// A normalised descriptor: its text and its groups.
struct Groups {
  char text[kEngineDescriptorSize] = {};
  int length = 0;
  // count and letter run in parallel, entry k describing group k for k below groups. "2I S" gives
  // the text "002I 001S ", two groups and three values.
  int count[kMaxGroups + 1] = {};
  char letter[kMaxGroups + 1] = {};
  int groups = 0;
  int values = 0;  // the number of values the groups describe
};

// The normalisation shared by rw_seq_format and the read and write: 0, ZF_SYNTAX or
// ZF_TOOSMALL, g keeping the groups made before the failure.
FileStatus normalise(std::string_view descriptor, Groups& g) {
  g = Groups{};
  std::size_t end = descriptor.find('\0');
  if (end != std::string_view::npos) descriptor = descriptor.substr(0, end);
  // The cut applies to the raw text, so a token that straddles the 64th character is judged by
  // what is left of it.
  if (descriptor.size() > std::size_t(kEngineDescriptorSize))
    descriptor = descriptor.substr(0, kEngineDescriptorSize);
  std::size_t i = 0;
  auto separator = [](char c) { return c == ' ' || c == ','; };
  while (i < descriptor.size()) {
    while (i < descriptor.size() && separator(descriptor[i])) ++i;
    if (i >= descriptor.size()) break;
    std::size_t start = i;
    while (i < descriptor.size() && !separator(descriptor[i])) ++i;
    std::string_view token = descriptor.substr(start, i - start);
    long count = 0;
    std::size_t k = 0;
    while (k < token.size() && token[k] >= '0' && token[k] <= '9') {
      count = count * 10 + (token[k] - '0');
      // Testing after each digit keeps count small enough that the next multiplication by 10
      // cannot overflow, however many digits the token has.
      if (count > kMaxCount) return ZF_SYNTAX;
      ++k;
    }
    // A missing count and an explicit 0 both end up here, so "I" and "0I" each become "001I ".
    if (count == 0) count = 1;
    char letter = 0;
    // The search starts at the token's first character and skips what it does not know: "3xC" is
    // accepted as "003C ".
    for (char c : token) {
      if (kEngineLetters.find(c) != std::string_view::npos) {
        letter = c;
        break;
      }
    }
    if (!letter) return ZF_SYNTAX;
    char group[16];
    int n = std::snprintf(group, sizeof group, "%03d%c ", int(count), letter);
    // Twelve five-character groups take 60 bytes; a thirteenth would need 60 + 5 + 1 = 66 of the
    // 64. The second test keeps the count and letter arrays within bounds.
    if (g.length + n + 1 > kEngineDescriptorSize || g.groups == kMaxGroups + 1)
      return ZF_TOOSMALL;
    std::memcpy(g.text + g.length, group, std::size_t(n));
    g.length += n;
    g.text[g.length] = '\0';
    g.count[g.groups] = int(count);
    g.letter[g.groups] = letter;
    g.groups += 1;
    g.values += int(count);
  }
  return 0;
}

RecordHeader read_rh(const char* bytes, const UnitState& u) {
  return decode_record_header(bytes, u.foreign());
}

// Walks the RecordHeaders from the data start to record n, never past the record count.
// at receives record n's offset and h its RecordHeader (also left in the unit's next pair).
FileStatus walk_to(UnitState& u, int n, std::int64_t& at, RecordHeader& h) {
  // A record still waiting in the buffer is stored first, so the count and the headers used below
  // are those after the flush.
  if (u.pending()) {
    if (FileStatus st = fb_flush(u); st != 0) return st;
  }
  const int count = u.header.count;
  std::int64_t offset = u.header.data_start;
  if (count < 1) return ZF_READ;
  char rh[kRecordHeaderSize];
  u.stream.seek(offset);
  u.io = kIoPositioned;
  if (!fb_read_exact(u, rh, kRecordHeaderSize)) return ZF_READ;
  h = read_rh(rh, u);
  u.next = h;
  int counter = 1;
  // An n below 1 never equals the counter, so the walk runs on until it fails. With body lengths
  // 10 and 20, record 3 lies at the data start plus two header sizes plus 30.
  while (counter != n) {
    // A length is tested just before it is stepped over, as it could not lead to a following
    // record. Record n's own length is left for the caller to judge.
    if (h.length <= 0) return ZF_EOF;
    if (counter >= count) return ZF_READ;
    ++counter;
    offset += kRecordHeaderSize + h.length;
    u.stream.seek(offset);
    if (!fb_read_exact(u, rh, kRecordHeaderSize)) return ZF_READ;
    h = read_rh(rh, u);
    u.next = h;
  }
  at = offset;
  return 0;
}

// Positions the unit on record n (the steps of rw_seq_seek after the unit checks).
FileStatus seek_record(UnitState& u, int n, std::int64_t& at, RecordHeader& h) {
  if (!u.sequential()) return ZF_BADMODE;
  if (FileStatus st = walk_to(u, n, at, h); st != 0) return st;
  u.position = std::int32_t(at);
  // The walk has read record n's header, so the stream goes back to the start of that header.
  u.stream.seek(at);
  u.io = kIoPositioned;
  u.record = n;
  if (h.length > 0 && !u.reserve(h.length + kRecordHeaderSize)) return ZF_NOMEM;
  u.record_size = h.length;
  u.cursor = 0;
  return 0;
}

// Reads the RecordHeader and the body of the record at offset at into the record buffer.
FileStatus read_body(UnitState& u, std::int64_t at, RecordHeader& h) {
  char rh[kRecordHeaderSize];
  // The header is read again from its own offset, which leaves the stream exactly at the body. The
  // body goes to the start of the buffer, without the header; a length of 0 is accepted and loads
  // nothing.
  u.stream.seek(at);
  if (!fb_read_exact(u, rh, kRecordHeaderSize)) return ZF_READ;
  h = read_rh(rh, u);
  if (h.length < 0) return ZF_READ;
  if (!u.reserve(h.length + kRecordHeaderSize)) return ZF_NOMEM;
  if (h.length > 0 && !fb_read_exact(u, u.buffer.get(), std::size_t(h.length)))
    return ZF_READ;
  u.io = kIoRead;
  return 0;
}

// The length of the descriptor that leads a body, -1 when the body holds no NUL-terminated
// descriptor of at most 63 characters.
int stored_descriptor(const UnitState& u, int body) {
  const char* b = u.buffer.get();
  // The search stays inside the bytes really loaded: beyond body, the buffer may hold leftovers of
  // another record. An empty body gives -1.
  int limit = body < kDescriptorBuffer ? body : kDescriptorBuffer;
  for (int i = 0; i < limit; ++i)
    if (b[i] == '\0') return i;
  return -1;
}

// The bytes of one value in the record (S: its length byte and characters), or a failure.
int value_bytes(char letter, const void* p, FileStatus& st) {
  switch (letter) {
    case 'C': case 'L': return 1;
    case 'W': return 2;
    case 'I': case 'R': return 4;
    case 'D': return 8;
    case 'S': {
      // Looking at 256 bytes is enough to tell a 255-character text from one that is too long,
      // without running on through unterminated memory.
      std::size_t len = strnlen(static_cast<const char*>(p), kMaxTextValue + 1);
      if (len > std::size_t(kMaxTextValue)) {
        st = ZF_TOOSMALL;
        return -1;
      }
      return 1 + int(len);
    }
    default:
      st = ZF_SYNTAX;
      return -1;
  }
}

// Encodes one value at dst in the unit's byte order.
void place_value(char letter, const void* p, char* dst, bool foreign) {
  switch (letter) {
    case 'C': dst[0] = *static_cast<const char*>(p); break;
    case 'L': dst[0] = char(*static_cast<const unsigned char*>(p) & 1); break;
    case 'W': {
      std::uint16_t v;
      // memcpy lets the caller's variable have any alignment.
      std::memcpy(&v, p, 2);
      store_u16(dst, v, foreign);
      break;
    }
    case 'I': case 'R': {
      std::uint32_t v;
      std::memcpy(&v, p, 4);
      store_u32(dst, v, foreign);
      break;
    }
    case 'D': {
      std::uint64_t v;
      std::memcpy(&v, p, 8);
      store_u64(dst, v, foreign);
      break;
    }
    case 'S': {
      const char* text = static_cast<const char*>(p);
      int len = int(strnlen(text, kMaxTextValue + 1));
      // "AB" followed by two 0x01 bytes stores the length byte 2 and then all four characters,
      // matching the 5 bytes value_bytes announced. A text made of 0x01 bytes alone counts 1, an
      // empty one 0.
      int counted = len;
      while (counted > 1 && text[counted - 1] == '\x01') --counted;
      dst[0] = char(static_cast<unsigned char>(counted));
      if (len > 0) std::memcpy(dst + 1, text, std::size_t(len));
      break;
    }
    default: break;
  }
}

}  // namespace

char* rw_seq_format(std::string_view descriptor, char* out, FileStatus* result) {
  Groups g;
  FileStatus st = normalise(descriptor, g);
  // Copied before the status is looked at, so out is a terminated text even after a failure, and
  // empty when no group was made.
  std::memcpy(out, g.text, std::size_t(g.length) + 1);
  if (st != 0) {
    if (UnitState* u = fb_current()) fb_fail(*u, st);
  }
  if (result) *result = st;
  return out;
}

void rw_seq_seek(int unit, int n, FileStatus& status) {
  UnitState* u = fb_opened_unit(unit, status);
  if (!u) return;
  std::int64_t at = 0;
  RecordHeader h;
  if (FileStatus st = seek_record(*u, n, at, h); st != 0) fb_fail(*u, st);
}

void rw_seq_read_list(int unit, int n, std::string_view descriptor, FileStatus& status,
                      void* const* values, int count) {
  UnitState* up = fb_opened_unit(unit, status);
  if (!up) return;
  UnitState& u = *up;
  if (!u.sequential()) {
    fb_fail(u, ZF_BADMODE);
    return;
  }
  // The value loops below stop on status, so it must start at 0 whatever the caller left in it.
  status = 0;
  std::int64_t at = 0;
  RecordHeader h;
  if (FileStatus st = seek_record(u, n, at, h); st != 0) {
    fb_fail(u, st);
    return;
  }
  if (FileStatus st = read_body(u, at, h); st != 0) {
    fb_fail(u, st);
    return;
  }
  int dl = stored_descriptor(u, h.length);
  std::size_t nul = descriptor.find('\0');
  if (nul != std::string_view::npos) descriptor = descriptor.substr(0, nul);
  // The comparison is byte for byte against the stored text. As writes store the normalised form,
  // "2I" does not match a stored "002I "; callers pass the text that rw_seq_format gives.
  if (dl < 0 || std::string_view(u.buffer.get(), std::size_t(dl)) != descriptor) {
    fb_fail(u, ZF_SYNTAX);
    return;
  }
  Groups g;
  if (FileStatus st = normalise(descriptor, g); st != 0) {
    fb_fail(u, st);
    return;
  }
  // Checked before a pointer is taken from values, since the loops step through g.values entries
  // of that list.
  if (g.values != count) {
    fb_fail(u, ZF_SYNTAX);
    return;
  }
  // The fb_get_ calls receive neither unit nor descriptor, so the descriptor, cursor and record
  // size must be in the current unit before the first of them.
  std::memcpy(u.descriptor.text, u.buffer.get(), std::size_t(dl));
  u.descriptor.text[dl] = '\0';
  u.descriptor.length = dl;
  u.desc_cursor = 0;
  u.group = 'X';
  u.group_count = 0;
  u.on_block = false;
  u.record_size = h.length;
  u.current = h;
  // The values start after the descriptor and its NUL: "002I " has length 5, so the first value is
  // at offset 6.
  const int data = dl + 1;
  u.cursor = data;
  int v = 0;
  for (int k = 0; k < g.groups && status == 0; ++k) {
    for (int i = 0; i < g.count[k] && status == 0; ++i) {
      void* p = values[v++];
      switch (g.letter[k]) {
        case 'C': fb_get_c(static_cast<char*>(p), 1); break;
        case 'L': fb_get_l(*static_cast<std::int32_t*>(p)); break;
        case 'W': fb_get_w(*static_cast<std::int16_t*>(p)); break;
        case 'I': fb_get_i(*static_cast<std::int32_t*>(p)); break;
        case 'R': fb_get_r(*static_cast<float*>(p)); break;
        case 'D': fb_get_d(*static_cast<double*>(p)); break;
        case 'S': {
          char* text = static_cast<char*>(p);
          // The length byte is looked at directly in the buffer, so the cursor must first be shown
          // to lie inside the record.
          if (u.cursor >= u.record_size) {
            fb_fail(u, ZF_OVERFLOW);
            break;
          }
          // The unsigned conversion keeps lengths above 127 from turning negative. The cursor does
          // not move here.
          int length = static_cast<unsigned char>(u.buffer[std::size_t(u.cursor)]);
          fb_get_s(text, length);
          if (status == 0) text[length] = '\0';
          break;
        }
        default: fb_fail(u, ZF_TYPE); break;
      }
    }
  }
  // Reached after a failed value too: the variables filled before it keep their new contents, and
  // the unit still moves on to the next record.
  u.desc_cursor = 0;
  u.cursor = data;
  u.group = 'X';
  u.group_count = 0;
  u.io = kIoRead;
  u.position = std::int32_t(at + kRecordHeaderSize + h.length);
  u.record = n + 1;
}

namespace {

// The steps of rw_seq_end after the unit checks.
FileStatus end_of_records(UnitState& u) {
  if (!u.sequential()) return ZF_BADMODE;
  if (u.pending()) {
    if (FileStatus st = fb_flush(u); st != 0) return st;
  }
  std::int64_t offset = u.header.data_start;
  u.stream.seek(offset);
  u.io = kIoPositioned;
  // The unit is set to the data start before the walk, so a file without records is already
  // correctly positioned, with record number 0.
  u.position = std::int32_t(offset);
  u.record = 0;
  u.current = RecordHeader{};
  u.next = RecordHeader{};
  const int count = u.header.count;
  if (count <= 0) return 0;
  RecordHeader last;
  char rh[kRecordHeaderSize];
  for (int i = 1; i <= count; ++i) {
    u.stream.seek(offset);
    if (!fb_read_exact(u, rh, kRecordHeaderSize)) return ZF_READ;
    last = read_rh(rh, u);
    // Stricter than walk_to: the last record must have a positive length as well, because the
    // append offset is computed from it.
    if (last.length <= 0) return ZF_EOF;
    offset += kRecordHeaderSize + last.length;
  }
  u.position = std::int32_t(offset);
  u.stream.seek(offset);
  u.record = count;
  u.current = last;
  // The new record's own length is not known yet and stays 0. After bodies of 10 and 20 bytes the
  // previous length is 20.
  u.next = RecordHeader{0, last.length};
  return 0;
}

}  // namespace

void rw_seq_end(int unit, FileStatus& status) {
  UnitState* u = fb_opened_unit(unit, status);
  if (!u) return;
  if (FileStatus st = end_of_records(*u); st != 0) fb_fail(*u, st);
}

void rw_seq_write_list(int unit, int& n, std::string_view descriptor, FileStatus& status,
                       const void* const* values, int count) {
  status = 0;
  UnitState* up = fb_opened_unit(unit, status);
  if (!up) return;
  UnitState& u = *up;
  if (u.mode == kModeRead || !u.sequential()) {
    fb_fail(u, ZF_BADMODE);
    return;
  }
  Groups g;
  if (FileStatus st = normalise(descriptor, g); st != 0) {
    fb_fail(u, st);
    return;
  }
  if (g.values != count) {
    fb_fail(u, ZF_SYNTAX);
    return;
  }
  const bool rewrite = n >= 1;
  std::int64_t at = 0;
  RecordHeader h;
  long room = kMaxBody;
  if (rewrite) {
    if (FileStatus st = seek_record(u, n, at, h); st != 0) {
      fb_fail(u, st);
      return;
    }
    if (FileStatus st = read_body(u, at, h); st != 0) {
      fb_fail(u, st);
      return;
    }
    int dl = stored_descriptor(u, h.length);
    // Lengths are compared, not texts, so "001I " may be replaced by "001R ". Equal lengths keep
    // the room unchanged; a body without a descriptor gives -1, which matches no length.
    if (dl != g.length) {
      fb_fail(u, ZF_TYPE);
      return;
    }
    room = h.length - dl - 1;
    u.stream.seek(at);
  } else {
    if (FileStatus st = end_of_records(u); st != 0) {
      fb_fail(u, st);
      return;
    }
  }
  // The values, group by group, from the start of the record buffer.
  int total = 0;
  int v = 0;
  for (int k = 0; k < g.groups; ++k) {
    for (int i = 0; i < g.count[k]; ++i) {
      const void* p = values[v++];
      FileStatus st = 0;
      // The size is settled before a byte is placed. A failure in these loops leaves the file as
      // it was, since the unit is not marked pending until all the values are in the buffer.
      int size = value_bytes(g.letter[k], p, st);
      if (size < 0) {
        fb_fail(u, st);
        return;
      }
      if (total + size > room) {
        fb_fail(u, ZF_TOOSMALL);
        return;
      }
      if (total + size + g.length + 1 > kMaxBody) {
        fb_fail(u, ZF_OVERFLOW);
        return;
      }
      // Growing must preserve the values already placed; the buffer address is fetched again
      // afterwards because it may have changed.
      if (!u.reserve(total + size)) {
        fb_fail(u, ZF_NOMEM);
        return;
      }
      place_value(g.letter[k], p, u.buffer.get() + total, u.foreign());
      total += size;
    }
  }
  if (rewrite) {
    // The record keeps its room: the values, a 0 byte when there is room for it, and zero
    // bytes to the end of the room (never past it).
    if (!u.reserve(int(room) > 0 ? int(room) : 1)) {
      fb_fail(u, ZF_NOMEM);
      return;
    }
    // The buffer still holds the old body from read_body, whose remains would otherwise be written
    // back behind the new values.
    if (room > total) std::memset(u.buffer.get() + total, 0, std::size_t(room - total));
    // The cursor tells fb_flush how much data there is: the whole room here, so the body length
    // stays the same, and just the values for an append.
    u.cursor = int(room);
    u.position = std::int32_t(at);
    u.stream.seek(at);
    u.io = kIoPositioned;
    // Keeps the link to the preceding record's length as it was stored.
    u.next = RecordHeader{0, h.previous};
  } else {
    u.cursor = total;
  }
  std::memcpy(u.descriptor.text, g.text, std::size_t(g.length) + 1);
  u.descriptor.length = g.length;
  u.desc_cursor = 0;
  u.group = 'X';
  u.group_count = 0;
  u.on_block = false;
  u.flags |= kUnitPending;
  if (FileStatus st = fb_flush(u); st != 0) {
    u.group = 'X';
    fb_fail(u, st);
    return;
  }
  u.group = 'X';
  u.cursor = 0;
  // A rewrite leaves the unit on record n itself, whereas a read moves on to n + 1. The header
  // read earlier is still valid because its lengths did not change.
  if (rewrite) {
    u.position = std::int32_t(at);
    u.stream.seek(at);
    u.io = kIoPositioned;
    u.record = n;
    u.current = h;
    u.next = h;
  } else {
    // Taken after the flush, when the count includes the new record.
    n = u.header.count;
  }
}

void rw_seq_size(int unit, int n, int& size) {
  size = ZF_READ;
  UnitState* u = fb_state(unit);
  if (!u) {
    size = ZF_BADUNIT;
    return;
  }
  // Gives fb_fail a status location for the duration of this call; the result itself travels in
  // size.
  FileStatus own = 0;
  fb_make_current(unit, u, &own);
  if (!u->is_open()) {
    fb_fail(*u, ZF_NOTOPEN);
    size = ZF_NOTOPEN;
  } else {
    std::int64_t at = 0;
    RecordHeader h;
    if (FileStatus st = seek_record(*u, n, at, h); st != 0) {
      fb_fail(*u, st);
      size = st;
    } else if (FileStatus rd = read_body(*u, at, h); rd != 0) {
      fb_fail(*u, rd == ZF_NOMEM ? ZF_NOMEM : ZF_READ);
      if (rd == ZF_NOMEM) size = ZF_NOMEM;
    } else {
      int dl = stored_descriptor(*u, h.length);
      // A body of 50 bytes with a 10-character descriptor gives 36: the NUL and the three leading
      // characters are taken off along with the descriptor.
      size = dl < 0 ? ZF_SYNTAX : h.length - dl - 4;
      // read_body left the stream behind the body, so it is moved back to the header.
      u->position = std::int32_t(at);
      u->stream.seek(at);
      u->io = kIoPositioned;
      u->record = n;
      u->next = h;
    }
  }
  // No status argument: no caller's status location is left behind.
  u->caller_status = nullptr;
}

}  // namespace zonedata
