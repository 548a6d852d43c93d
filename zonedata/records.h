// Record files: the typed sequential and direct files through which the computation programs
// keep structured data in the work zone (part entity base, zone and tool stores, cell base).
//
// A record file begins with a 160-byte header (magic "ZLMR" in the creator's byte order) and
// is either sequential (variable-length records, each after a 4-byte record header, read in
// order and always appended at the end) or direct (fixed-length records numbered from 1 after
// a 128-byte header block, record 0). A file in the other byte order than this host is read
// and updated in its own order.
//
// A program names an open file by a unit: a small positive number. Every open, read, write
// and positioning call makes its unit the current unit and its status argument the unit's
// caller's status location; the put and get operations act on the current unit's record and
// report a failure there and in the unit's own status. The status argument must therefore
// stay alive for the puts and gets that follow it, until the next call that names the unit.
//
// Errors are sticky per unit: the unit's status is cleared only by a successful open, and a
// successful read or write returns it, so an earlier failure on the unit is reported again by
// every later record operation until the unit is opened again.
//
// Texts are fixed-length texts (the view's whole length; trailing bytes 0 to 32 are
// insignificant where a name or a layout is read). Statuses are core FileStatus codes.
// Nothing here prints a message.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/status.h"

namespace zonedata {

using core::FileStatus;

// Open modes.
constexpr int kModeRead = 1;
constexpr int kModeCreate = 2;
constexpr int kModeUpdate = 3;

// ---- Opening and closing ----------------------------------------------------------------

// Opens a sequential record file; unit 0 asks for a free unit number, returned in unit.
// Mode 1 reads (a file without any record cannot be read: ZF_READ), 2 creates (emptying an
// existing file), 3 updates (the next write appends). Names of 128 characters or more:
// ZF_BADMODE. A direct file: ZF_BADMODE.
void fb_open_seq(int& unit, std::string_view name, int mode, FileStatus& status);

// Opens a direct record file whose records have the given layout ("3R", "12R", "3R, 2I").
// Mode 1 reads, 2 recreates (deleting the file first), 3 updates or creates (the next write
// appends). A typed file must store exactly the layout's descriptor: ZF_TYPE otherwise.
void fb_open_direct(int& unit, std::string_view name, int mode, std::string_view layout,
                    FileStatus& status);

// Expands the name first ($ variables, ? path lists; a list is searched), then as
// fb_open_direct.
void fb_open_direct_x(int& unit, std::string_view name, int mode, std::string_view layout,
                      FileStatus& status);

// Stores a pending record, rewrites the header of a file opened in mode 2 or 3 and closes
// the file. ZF_BADUNIT, ZF_NOTOPEN; a pending record that cannot be stored gives its error
// and leaves the file open (a second close then closes it); a header rewrite or a close that
// fails gives ZF_WRITE, the unit being closed all the same.
FileStatus fb_close(int unit);
FileStatus fb_close_f(int unit, FileStatus& status);

// A free unit number in unit (two calls without an open in between give the same number);
// 0 and the error in status when none can be had.
void fb_unit(int& unit, FileStatus& status);

// Expands a file name and deletes the file (ZF_NOTFOUND when that fails). After a deletion
// the status is the expansion's: 0, or ZF_UNDEFINED when a substitute text was used.
void fb_delete(std::string_view name, FileStatus& status);
// The same where the caller has no use for the status (a file that is not there is fine).
void fb_delete(std::string_view name);

// Closes every open unit (what the exit handler does at process end).
void fb_close_all();

// Ends the process with exit code 1 (the exit handler closes the open units).
[[noreturn]] void fb_exit();

// ---- Records -----------------------------------------------------------------------------

// Reads the next record into the unit's record buffer (ZF_EOF after the last).
void fb_read(int unit, FileStatus& status);
// Direct files: reads record n; 0 reads the header block; ZF_EOF outside 0..count.
void fb_read_rec(int unit, int n, FileStatus& status);
// Stores the pending record and starts the next one (sequential: appended at the end;
// direct: the record after the current one).
void fb_write(int unit, FileStatus& status);
// Direct files: stores the pending record and starts record n (0: the header block).
// Records skipped beyond the end are stored as copies of the record template.
void fb_write_rec(int unit, int n, FileStatus& status);

// ---- Values of the current record --------------------------------------------------------
// Types: L logical (one byte 0/1), C character, W int16, I int32, R float, D double,
// S counted string (a length byte and up to 255 characters).

void fb_put_l(std::int32_t value);       // the low bit
void fb_put_c(std::string_view text);    // its first character (a blank for an empty text)
void fb_put_w(std::int16_t value);
void fb_put_i(std::int32_t value);
void fb_put_r(float value);
void fb_put_d(double value);
void fb_put_s(std::string_view text);    // at most 255 characters; trailing 0-32 dropped

void fb_put_la(int n, const std::int32_t* values);
void fb_put_wa(int n, const std::int16_t* values);
void fb_put_ia(int n, const std::int32_t* values);
void fb_put_ra(int n, const float* values);
void fb_put_da(int n, const double* values);
void fb_put_ca(std::string_view text);   // all its characters, as character values

void fb_get_l(std::int32_t& value);      // 0 or 1
void fb_get_c(char* text, int length);   // the character, the rest of the text blanks
void fb_get_w(std::int16_t& value);
void fb_get_i(std::int32_t& value);
void fb_get_r(float& value);
void fb_get_d(double& value);
void fb_get_s(char* text, int length);   // blank-padded; a longer string is cut: ZF_TOOSMALL

void fb_get_la(int n, std::int32_t* values);
void fb_get_wa(int n, std::int16_t* values);
void fb_get_ia(int n, std::int32_t* values);
void fb_get_ra(int n, float* values);
void fb_get_da(int n, double* values);
void fb_get_ca(char* text, int length);  // as many character values as the text is long

}  // namespace zonedata
