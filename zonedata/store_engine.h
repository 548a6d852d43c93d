// The store record engine (module rw_seq): whole records of typed sequential record files, read and written
// by record number between the file and a list of the caller's variables described by a
// RecordDescriptor. It is the only way the zone store and the tool stores touch their files.
//
// The engine works on a unit already opened with fb_open_seq; it does not open, close or
// lock anything, and keeps no state of its own: everything lives in the unit's UnitState.
// Records are numbered from 1 in file order and found by walking the RecordHeaders from the
// data start; a walk never goes past the header's record count (what lies after the last
// counted record is not a record).
//
// Value lists: after the status argument a read or write takes one pointer per value, in
// descriptor order (a group "003C" takes three pointers):
//
//   letter  write takes                                  read gives
//   C       the first byte of the variable               one character
//   L       bit 0 of the variable's first byte (1 or 0)  a 32-bit integer 0 or 1
//   W       int16                                        int16
//   I       int32                                        int32
//   R       float                                        float
//   D       double                                       double
//   S       a NUL-terminated text of at most 255 chars   the stored characters and a NUL
//                                                        (the destination holds 256 bytes)
//
// W, I, R and D are in the file's byte order (reversed for a foreign file). A list whose
// length is not the descriptor's number of values is refused with ZF_SYNTAX.
//
// Counted strings: the length byte holds the number of characters of the text without its
// trailing bytes 0x01 (a text of at least one character always counts its first character);
// all the characters of the text follow, the 0x01 bytes included. The stores pad their texts
// with 0x01 so that a record keeps a room that a later, shorter text can reuse.
//
// Every call that names a unit makes it the current unit and its status argument the unit's
// caller's status location (rw_seq_size, which has none, leaves no location). No message is
// printed.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/status.h"

namespace zonedata {

using core::FileStatus;

// The size of a normalised descriptor buffer (63 characters and the NUL).
constexpr int kEngineDescriptorSize = 64;

// Writes the normalised form of a descriptor text into out (kEngineDescriptorSize bytes):
// the text (its first 64 characters, up to a NUL) is split into tokens at blanks and commas;
// each token gives the group "%03d%c " of its leading decimal count (none or 0: 1) and its
// first character of "LCIWRDS". A token without such a letter (or with a count above 32767)
// gives ZF_SYNTAX, a group that no longer fits (a 13th group of five characters) ZF_TOOSMALL;
// the code goes to the current unit's status and its caller's status location and to
// *result when given, the walk stops and out keeps the groups made so far. Returns out.
char* rw_seq_format(std::string_view descriptor, char* out, FileStatus* result = nullptr);

// Positions the unit on record n: ZF_BADUNIT, ZF_NOTOPEN, ZF_BADMODE (direct file), ZF_EOF
// (a body length of 0 or less before record n), ZF_READ (a short read, or n outside 1 to the
// record count), ZF_NOMEM. Success leaves status untouched.
void rw_seq_seek(int unit, int n, FileStatus& status);

// Reads record n into the variables. The given descriptor must be exactly the stored one
// (ZF_SYNTAX otherwise, nothing read). Afterwards the current record number is n + 1.
void rw_seq_read_list(int unit, int n, std::string_view descriptor, FileStatus& status,
                      void* const* values, int count);
template <class... T>
void rw_seq_read(int unit, int n, std::string_view descriptor, FileStatus& status,
                 T*... values) {
  void* const list[] = {static_cast<void*>(values)..., nullptr};
  rw_seq_read_list(unit, n, descriptor, status, list, int(sizeof...(T)));
}

// Positions the unit after its last record; the next record appended carries the last
// record's body length as its previous body length. ZF_BADUNIT, ZF_NOTOPEN, ZF_BADMODE,
// ZF_READ, ZF_EOF.
void rw_seq_end(int unit, FileStatus& status);

// n >= 1 rewrites record n in place: its RecordHeader and body length stay, the values
// (followed by a 0 byte when there is room for it, then zero bytes) fill the record's room
// (body length - descriptor length - 1); a longer value list gives ZF_TOOSMALL and a stored
// descriptor of another length ZF_TYPE, nothing being written. n < 1 appends a new record
// and returns its number in n (an append whose positioning fails stores nothing). The unit
// must be open for writing on a sequential file (ZF_BADMODE otherwise). ZF_WRITE when the
// record cannot be stored, ZF_OVERFLOW for a body above 32767 bytes.
void rw_seq_write_list(int unit, int& n, std::string_view descriptor, FileStatus& status,
                       const void* const* values, int count);
template <class... T>
void rw_seq_write(int unit, int& n, std::string_view descriptor, FileStatus& status,
                  const T*... values) {
  const void* const list[] = {static_cast<const void*>(values)..., nullptr};
  rw_seq_write_list(unit, n, descriptor, status, list, int(sizeof...(T)));
}

// The value size of store record n: body length - descriptor length - 4 (the data less the
// status character and the two kind characters), or a negative status (ZF_READ when the
// record cannot be read). The unit is left positioned on record n's RecordHeader.
void rw_seq_size(int unit, int n, int& size);

}  // namespace zonedata
