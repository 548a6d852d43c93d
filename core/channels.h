// Text channels and the sequential file routines.
//
// Text channels are numbered handles (0 to 99, the slots of one process-wide table) on
// files opened in binary mode and read and written line by line with CR LF line ends; the
// parameter files and the label texts use them. Open modes (the sign is ignored):
//   0  read and write an existing file
//   1  read
//   2  create or cut to 0 bytes, read and write
//   3  append (every write goes to the end), read and write
// Channel operations report through the status only (codes of core/status.h); they never
// print. A channel number that is outside 0 to 99 or names an empty slot is ZF_BADUNIT.
//
// The sequential file routines open a program's numbered units (core/fileunits.h) on a name
// resolved by resolve_name_f (core/search.h): opensq/openseq for formatted text files,
// openuf for segmented files; iunlib finds a free unit number, exfich tests a file's
// existence. Names are fixed-length texts (a string_view over the caller's buffer).
#pragma once

#include <cstddef>
#include <string_view>

#include "core/status.h"
#include "platform/fs.h"

namespace core {

constexpr int kChannelSlots = 100;
constexpr int kChannelLine = 1024;  // the longest name and line of the fixed-length forms

// Takes the name up to 1,024 characters without its trailing blanks, then chan_open.
void chan_open_f(int& channel, std::string_view name, int mode, FileStatus& status);
// Opens the file (system form) in the mode and puts the stream in the first empty slot:
// channel is that slot, status 0. A mode of 4 or more: channel -1, ZF_BADMODE. The open
// fails: channel -1 and ZF_CREATE in mode 2, ZF_NOTOPEN otherwise. Every slot taken: the
// stream just opened is closed again, channel -1 and ZF_BUSY.
void chan_open(int& channel, const char* name, int mode, FileStatus& status);
// Puts the open stream in the first empty slot and returns it (the stream is moved into
// the table); -1, the stream left with the caller, when all 100 are taken.
int chan_alloc(platform::File& stream);

// Writes the text (its first 1,024 characters) without its trailing blanks, but at least
// its first character, through chan_write.
void chan_write_f(int channel, std::string_view text, FileStatus& status);
// Writes the terminated text and then CR LF; ZF_WRITE when either write is short, else 0.
void chan_write(int channel, const char* text, FileStatus& status);

// Reads one line through chan_read into a work area of 1,024 bytes and copies it into the
// buffer, cut to its length and blank-padded; the status is that of chan_read.
void chan_read_f(int channel, char* buffer, int length, FileStatus& status);
// Reads bytes one at a time until a line feed, until size - 1 bytes are held, or until a
// read fails, into the terminated text of `size` bytes:
//   the line feed came: the line without its trailing CR and LF bytes, status 0;
//   size - 1 bytes without a line feed: those bytes (trailing CR or LF removed) with
//     ZF_TOOLONG; the rest of the line is read by the next call;
//   a read failed after some bytes (a last line without a line end, or an error): those
//     bytes with ZF_READ;
//   a read failed before any byte: an empty text with ZF_EOF.
// A size below 1 is ZF_TOOSMALL (nothing read).
void chan_read(int channel, char* buffer, int size, FileStatus& status);

// Closes the stream and empties the slot; status 0, or ZF_NOTOPEN (the slot kept) when the
// close fails.
void chan_close_f(int channel, FileStatus& status);
void chan_close(int channel, FileStatus& status);

// Opens a formatted sequential file on the unit `handle` for the name resolved by
// resolve_name_f (200 characters). Modes:
//   1  reads an existing file, from its start;
//   2  replaces: the file is opened (created when missing); an existing one is closed with
//      deletion and opened again as new; from its start;
//   3  appends: the file is opened (created when missing) and left after its last line (a
//      last line without its line end gets one before the next line written).
// ierr: 0 done; 1 the open failed, or an empty name in modes 2 and 3; 2 the deletion of
// the existing file failed; 3 the file is missing, or the name is empty, in mode 1; 4
// positioning at the end failed; 5 rewinding failed. On any ierr but 0 the unit is closed
// again if it was opened.
// A mode whose magnitude is not 1, 2 or 3 is the fatal error errfat1 of routine
// "opensq(" + name (its first 64 characters, trimmed) + ")" with "mode=%" and the mode's
// magnitude. With a negative mode every failure is fatal: errfat of routine "opensq" with
// "Fichier " + name (trimmed) + " iomode= %, err= %" and the mode's magnitude and ierr.
void opensq(int handle, std::string_view name, int mode, int& ierr);
// A second entry of opensq, the same in every respect (the error trail opens zlmerror.prg
// through it).
void openseq(int handle, std::string_view name, int mode, int& ierr);

// The first unit number from 3 upwards that is not open; -1 when there is none.
int iunlib();

// True when resolve_name_f resolves the name with status 0.
void exfich(std::string_view name, bool& exists);
bool exfich(std::string_view name);

// Opens a segmented file on the unit `handle`: the name is resolved by resolve_name_f (200
// characters), whose status is ierr. Mode 2: the file is deleted when present and created
// anew. Any other mode: when the name resolved with status 0, the existing file is opened
// from its start; otherwise nothing is opened. A failing open is not caught: it ends the
// program with the unit layer's run-time error (exit code 1). max_record: the longest
// record of the file's layout, the bound of its reads (OpenOptions::max_record; 0: the
// unit layer's default bound).
void openuf(int handle, std::string_view name, int mode, int& ierr, std::size_t max_record = 0);

// Stores 960 in value.
void val960(int& value);

}  // namespace core
