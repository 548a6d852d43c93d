// Message and configuration files.
//
// A message file is a text file (CR LF or LF) of sections holding entries "key = value",
// with comments and conditional blocks:
//   - a line longer than 254 characters is read in pieces of 254, each piece counting as a
//     line (lines are numbered from 1); trailing bytes 0 to 32 are dropped;
//   - "#" starts a comment that runs to the end of the line, "##" stands for one "#";
//   - "[NAME]" opens section NAME (cut to 31 characters); lines before the first section
//     header are ignored;
//   - "/if NAME", "/if NAME == VALUE", "/if NAME != VALUE" (the value is the rest of the
//     line; one leading "(" or "{" and trailing ")" and "}" are ignored), "/else" and
//     "/endif" select lines by the variables of core::get_variable; at most 7 conditions
//     are open at once; a line beginning with "//" is an ordinary entry;
//   - any other line inside a section is an entry; a value holding a single "+" takes in the
//     value of the entry that it overrides, "++" stands for one "+".
//
// A file is loaded into a MessageSet. Loaded into a new set, each line becomes a new entry
// and each section header a new section (a repeated header makes a second section of the
// same name, which find_section never reaches). Loaded into an existing set, a section
// header joins the section of that name and an entry overrides the first entry with the
// same key: the new text takes the old one's place and chains it as its "previous"; every
// single "+" of the new text is stored as "+(XXXXXXXX)", the old text's pool offset in
// 8 upper-case hex digits. Entries are never removed, only overridden or marked unset.
//
// Layout. Every part of a set is a DynamicStorage of guarded memory (core/memory.h):
//   - the set's storage (created with 128 bytes, grown by 128): the section count (16-bit,
//     in a 4-byte field) at offset 0, the address of the string pool at offset 4, then the
//     address of each section's storage, 8 bytes each from offset 12;
//   - the string pool (1,024 bytes, grown by 1,024): the name of each loaded file (stored
//     once per load, with its terminator) and every entry text with its MessageHeader
//     right before it; every text is thus at a multiple of 4 and 12 bytes after its header;
//   - a section's storage (80 bytes, grown by 80): the name (31 characters and a
//     terminator, in a 32-byte field), the entry count (16-bit, in a 4-byte field) at
//     offset 32, then the 32-bit pool offset of each entry's current text from offset 36.
// A loaded set is shrunk to its used sizes at the end of each load.
//
// Pointers into a set (texts, headers, names) stay valid only until the next change of the
// set: the pools move when they grow. Offsets stay valid for the set's life.
//
// Load errors end the process through the fatal hook (exit code -1). The earlier build that
// some programs carry (core::profile().early_message_texts) words them as complete texts.
//
// Single-threaded: the parameter mode and the resolution buffer are process-wide.
#pragma once

#include <cstdint>
#include <string>

#include "core/memory.h"
#include "platform/text_stream.h"

namespace core {

// A set of sections. The record and all its storages are permanent guarded blocks.
struct MessageSet {
  DynamicStorage* sections;  // the set's storage (layout above)
};

// In the string pool right before every entry text; the text starts right after `end`.
struct MessageHeader {
  std::int32_t source;    // pool offset of the name of the file the text came from; -1 for
                          // "set by program"
  std::int32_t previous;  // pool offset of the text that this one overrides; -1 for none
  std::uint16_t line;     // line number in its file
  std::uint8_t flags;     // MESSAGE_PARAMETER, MESSAGE_UNSET
  std::uint8_t end;       // always 0: closes the header, so that a text finds it again
};
static_assert(sizeof(MessageHeader) == 12);

constexpr std::uint8_t MESSAGE_PARAMETER = 1;  // added or overridden in parameter mode
constexpr std::uint8_t MESSAGE_UNSET = 2;      // marked by unset_key

constexpr int kMessageLinePiece = 254;     // characters of a line read at once
constexpr int kMessageSectionName = 31;    // characters of a section name
constexpr int kMessageMaxConditions = 7;   // conditions open at once
constexpr int kMessageHeaderWalk = 256;    // bytes entry_header walks back at most
constexpr int kMessageValueSize = 4096;    // the resolution buffer, terminator included
constexpr int kMessageReferenceLimit = 256;  // references followed in one resolution

// ---------------------------------------------------------------------------------------
// Loading and freeing

// An empty set; null when memory is short.
MessageSet* new_messages();

// Loads a message file. With a null set, creates a set and loads the file into it; with a
// set, loads the file into that set so that its entries override. Returns the set. A file
// that does not exist returns the given set unchanged (null for a new set), with no
// message; every other failure is a fatal load error.
MessageSet* load_messages(MessageSet* set, const char* file);

// Frees every section, the pool and the set; a null set is accepted.
void free_messages(MessageSet* set);

// Parameter mode (on at start): entries added or overridden while it is on carry
// MESSAGE_PARAMETER. Sets it (on when flag is not 0) and returns the previous setting, 1 or 0.
int parameter_mode(int flag);

// Reports "load_messages: file '<file>', line <line> : <text>" through the fatal hook.
[[noreturn]] void load_error(const char* file, int line, const char* text);

// ---------------------------------------------------------------------------------------
// Lookup. Section indexes count from 0; a null set gives null or -1, without a message.

// Index of the first section whose name equals name exactly, or -1.
int find_section(const MessageSet* set, const char* name);
// The name of a section; null past the end.
const char* section_name(const MessageSet* set, int index);
// The current text of entry number `entry` (from 0) of a section: an empty text when the
// entry is unset, null past the end.
const char* section_entry(const MessageSet* set, int index, int entry);

// The value of the first entry of the section, in order, that is not unset and whose key
// (the text before the first "=", without surrounding blanks) equals key; the value starts
// after the "=" and the blanks that follow it. Null when no entry matches or the section
// does not exist. A value without "+" points into the pool; otherwise its references are
// resolved into one process-wide buffer that the next resolution overwrites: "++" gives
// one "+", a reference "+(XXXXXXXX)" naming an entry text of the set gives that text's
// value (whose own references are resolved in turn), and any other "+" gives "$(ZLMNULL)".
// At most kMessageReferenceLimit references are followed (the rest count as unresolvable)
// and a result longer than kMessageValueSize - 1 bytes is cut there. Traces
// "   - <text> <source>" and "   <offset> -> <text> <source>" follow the references.
const char* get_message(MessageSet* set, int index, const char* key);

// The header of the entry whose text (or a point within its first 256 bytes) is given,
// found by walking back to the header's closing zero byte; null when the text is not in
// the set's pool or no header is found.
MessageHeader* entry_header(const MessageSet* set, const char* text);
// Where an entry comes from: "set by program" or "from '<file>' line <n>". 0, or -1 with an
// empty out when no header is found.
int entry_source(std::string& out, const MessageSet* set, const char* text);

// The text at a pool offset (an entry text, or a file name of a header's source); null
// when the offset is outside the pool's used bytes.
const char* message_text(const MessageSet* set, std::int32_t offset);

// ---------------------------------------------------------------------------------------
// Changing a set. Results: 0 (or the section index) on success, -1 for a bad set, section
// or entry, or when memory is short.

// Appends a section (its name cut to 31 characters) and returns its index. add_section is
// the same operation offered to programs.
int new_section(MessageSet* set, const char* name);
int add_section(MessageSet* set, const char* name);
// The index of the section of that name, appended when there is none.
int get_section(MessageSet* set, const char* name);

// The routines that take `sections` work on the set's storage (set->sections).

// Appends an entry: previous -1, MESSAGE_PARAMETER from parameter mode.
int add_entry(DynamicStorage* sections, int index, const char* text, std::int32_t source,
              int line);
// Skips the text's leading blanks. A text without "=" is refused with the warning
// "set_parameter : The program is trying to modify a non-parameter message: [<section>]
// <text>\n" (source -1) or "load_messages: file '<file>', trying to modify a non-parameter
// message: [<section>] <text>\n", and -1. Otherwise the first entry with the same key
// (unset entries included) is overridden, or the text is appended when there is none.
int set_parameter(DynamicStorage* sections, int index, const char* text, std::int32_t source,
                  int line);
// set_parameter with source -1 and line 0.
int put_parameter(MessageSet* set, int index, const char* text);
// Overrides entry number `entry`: stores the text with the reference encoding and a header
// whose previous is the old text's offset, and puts the new offset in the entry's place.
int override_entry(DynamicStorage* sections, int index, int entry, const char* text,
                   std::int32_t source, int line);
// Sets entry number `entry` directly: appends when it is the next entry, overrides when it
// exists, and first appends entries "undefined message" when it lies beyond the next one.
int set_entry(MessageSet* set, int index, int entry, const char* text);
// The key is the text before "=" (or the whole text), without surrounding blanks; the first
// entry with that key and every text that it overrides get MESSAGE_UNSET. 0, -2 when no
// entry has the key, -1 for a bad section.
int unset_key(DynamicStorage* sections, int index, const char* text);
int unset_parameter(MessageSet* set, int index, const char* text);

// Every backslash followed by "n" becomes one line end, in place.
void unescape_text(char* text);
// unescape_text on the current text of every entry of every section.
void unescape_messages(MessageSet* set);

// ---------------------------------------------------------------------------------------
// Writing back (CR LF). Both write through a temporary beside the target (in the target's
// directory: the name up to its last "/" or "\"; the current directory when there is
// neither), which is synced and replaces the target (platform::FileReplacement), so that
// the target is either the old or the new file. Both store the
// target's name in the pool and number the written lines from 1 (header lines included),
// recording the new source and line in the header of each written text. An open failure is
// the fatal report "Store messages : error opening file '<directory>messages.tmp'"; a write or
// rename failure leaves the target as it was and gives -1. 0 on success.

// Every section as "[name]" followed by the current text of every entry.
int store_messages(MessageSet* set, const char* file);
// Per section (its header line before its first written entry), for each entry the newest
// version along its chain that is not unset and either was set by program in parameter
// mode or came from this same file.
int store_parameters(MessageSet* set, const char* file);
// Writes the text after the header and a line end, each reference "+(XXXXXXXX)" put back to
// a single "+" ("++" stays), and records source and line in the header.
void write_entry(platform::TextWriter& file, MessageHeader* header, std::int32_t source,
                 int line);

}  // namespace core
