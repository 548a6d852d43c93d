/*
 * Keeps message texts in offset-addressed storages, loads them from sectioned files, looks them up
 * by key and writes them back. A set's storage holds the address of one text pool and of each
 * section's storage; sections hold pool offsets, one per entry. Overriding an entry appends a text
 * linked to the old one, whose "+" marks become references that get_message expands. A pool
 * pointer may go stale when more text is stored, so caller text is copied before a reservation.
 * Parameter mode and the resolution buffer are shared by all sets.
 */
#include "core/messages.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/environ.h"
#include "core/hooks.h"
#include "core/ident.h"
#include "core/profile.h"
#include "platform/fs.h"

ZLM_IDENT("messages.cpp ZLM")

namespace core {

namespace {

// Storage sizes and field offsets (see the header).
constexpr std::int32_t kSetStep = 128;
constexpr std::int32_t kPoolStep = 1024;
constexpr std::int32_t kSectionStep = 80;
constexpr std::int32_t kSetCount = 0;        // 16-bit section count
constexpr std::int32_t kSetPool = 4;         // address of the pool
// The count and its padding take 4 bytes and the pool address 8, so section 0 is at 12 and section
// 1 at 20.
constexpr std::int32_t kSetFirst = 12;       // address of section 0
constexpr std::int32_t kAddress = sizeof(DynamicStorage*);
constexpr std::int32_t kNameField = 32;      // section name with its terminator
constexpr std::int32_t kSectionCount = 32;   // 16-bit entry count
constexpr std::int32_t kSectionFirst = 36;   // pool offset of entry 0
constexpr std::int32_t kHeader = sizeof(MessageHeader);
constexpr int kMaxCount = 32767;             // the 16-bit counts stop here
static_assert(kMessageSectionName < kNameField && kNameField <= kSectionCount,
              "a section name and its terminator fit the name field before the entry count");

constexpr char kNull[] = "$(ZLMNULL)";
constexpr char kUndefined[] = "undefined message";

// Copied into the flags of each text as it is stored; a later change does not touch texts already
// in a pool.
bool g_parameter_mode = true;
// get_message returns this buffer for a value with a "+", so the next such lookup, in any set,
// overwrites the earlier result.
char g_value[kMessageValueSize];  // the resolution buffer

bool is_blank(char c) { return c == ' ' || c == '\t'; }

const char* skip_blanks(const char* s) {
  while (is_blank(*s)) ++s;
  return s;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// The key of a text: before the first "=" (or the whole text), without surrounding blanks.
std::string_view key_of(const char* text) {
  std::string_view t(text);
  std::size_t eq = t.find('=');
  // Without "=", find gives npos and the whole text is taken: " a b = c" gives "a b", "plain"
  // gives "plain". The view points into text and lives no longer than it.
  return trim_blanks(t.substr(0, eq));
}

// The value of a text: after the first "=" and the blanks that follow; null without "=".
const char* value_of(const char* text) {
  const char* eq = std::strchr(text, '=');
  return eq ? skip_blanks(eq + 1) : nullptr;
}

// ---- raw fields -------------------------------------------------------------------------

std::int16_t read16(const DynamicStorage* s, std::int32_t off) {
  std::int16_t v;
  std::memcpy(&v, s->data + off, sizeof v);
  return v;
}
void write16(DynamicStorage* s, std::int32_t off, std::int16_t v) {
  std::memcpy(s->data + off, &v, sizeof v);
}
std::int32_t read32(const DynamicStorage* s, std::int32_t off) {
  std::int32_t v;
  std::memcpy(&v, s->data + off, sizeof v);
  return v;
}
void write32(DynamicStorage* s, std::int32_t off, std::int32_t v) {
  std::memcpy(s->data + off, &v, sizeof v);
}
// Copied with memcpy because the addresses sit at 4, 12, 20 and so on, which are not multiples of
// 8.
DynamicStorage* read_address(const DynamicStorage* s, std::int32_t off) {
  DynamicStorage* p;
  std::memcpy(&p, s->data + off, sizeof p);
  return p;
}
void write_address(DynamicStorage* s, std::int32_t off, DynamicStorage* p) {
  std::memcpy(s->data + off, &p, sizeof p);
}

// Reserves k bytes and zero-fills the reservation with its rounding.
std::int32_t reserve_zeroed(DynamicStorage* s, std::uint32_t k) {
  std::int32_t off = dyn_reserve(s, k);
  // The data address is taken after the reservation, which may have moved the block. Clearing up
  // to used covers the rounding too: a request for 5 bytes clears 8. Names and texts get their
  // terminators from these zeros.
  if (off >= 0) std::memset(s->data + off, 0, std::size_t(s->used - off));
  return off;
}

// ---- set, pool and sections -------------------------------------------------------------

int section_count(const DynamicStorage* sections) { return read16(sections, kSetCount); }

DynamicStorage* pool_of(const DynamicStorage* sections) { return read_address(sections, kSetPool); }

// A section's storage: its name field, entry count and entry offsets.
using MessageSection = DynamicStorage;

// The returned record keeps its address when the section grows; only its data block moves.
MessageSection* section_of(const DynamicStorage* sections, int index) {
  if (!sections || index < 0 || index >= section_count(sections)) return nullptr;
  return read_address(sections, kSetFirst + index * kAddress);
}

int entry_count(const MessageSection* sec) { return read16(sec, kSectionCount); }
std::int32_t entry_slot(int entry) { return kSectionFirst + entry * 4; }

// A text offset of the pool that can carry a header in front of it.
bool text_offset_ok(const DynamicStorage* pool, std::int32_t off) {
  // header_at and text_at check nothing themselves, so an offset read from a section passes
  // through here before either is used on it.
  return off >= kHeader && off < pool->used && off % 4 == 0;
}

MessageHeader* header_at(DynamicStorage* pool, std::int32_t text_off) {
  return reinterpret_cast<MessageHeader*>(pool->data + text_off - kHeader);
}
char* text_at(DynamicStorage* pool, std::int32_t off) { return pool->data + off; }

// The earlier version of a text along its chain; -1 at the end (or for a link that does not
// lead back, which would make a walk endless).
std::int32_t previous_of(DynamicStorage* pool, std::int32_t off) {
  std::int32_t prev = header_at(pool, off)->previous;
  // New texts are appended, so an earlier version lies at a lower offset. A chain may run 300,
  // 180, 60 and end on the -1 held by the last.
  return prev >= 0 && prev < off && text_offset_ok(pool, prev) ? prev : -1;
}

// The file name at a source offset; null for "set by program" or an offset outside the pool.
const char* source_name(const DynamicStorage* pool, std::int32_t source) {
  if (source < 0 || source >= pool->used) return nullptr;
  return pool->data + source;
}

// Stores a header and its text; returns the text's offset, or -1.
std::int32_t store_text(DynamicStorage* pool, const std::string& text, std::int32_t source,
                        std::int32_t previous, int line, std::uint8_t flags) {
  // Header and text share one reservation because header_at subtracts the header size from the
  // text offset. The extra byte is the terminator, and the bound leaves room for rounding within
  // 32 bits.
  std::size_t n = std::size_t(kHeader) + text.size() + 1;
  if (n > 0x7FFFFFF0u) return -1;
  std::int32_t h = reserve_zeroed(pool, std::uint32_t(n));
  if (h < 0) return -1;
  MessageHeader head{source, previous, std::uint16_t(line), flags, 0};
  std::memcpy(pool->data + h, &head, sizeof head);
  std::memcpy(pool->data + h + kHeader, text.data(), text.size());
  return h + kHeader;
}

std::uint8_t mode_flags() { return g_parameter_mode ? MESSAGE_PARAMETER : 0; }

// Every single "+" becomes "+(XXXXXXXX)" with the overridden text's offset; "++" stays.
std::string encode_references(const char* text, std::int32_t previous) {
  std::string out;
  char ref[16];
  // Offset 52 gives "+(00000034)". The result has 11 characters for every offset, the length that
  // resolve replaces.
  std::snprintf(ref, sizeof ref, "+(%08X)", unsigned(previous));
  for (const char* p = text; *p; ++p) {
    if (p[0] == '+' && p[1] == '+') {
      out += "++";
      ++p;
    } else if (p[0] == '+') {
      out += ref;
    } else {
      out += *p;
    }
  }
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads "(XXXXXXXX)" at s: an opening bracket, 8 hex digits and a closing bracket.
bool read_reference(std::string_view s, std::int32_t& off) {
  if (s.size() < 10 || s[0] != '(' || s[9] != ')') return false;
  std::uint32_t v = 0;
  for (int i = 1; i <= 8; ++i) {
    int d = hex_digit(s[std::size_t(i)]);
    if (d < 0) return false;
    v = v * 16 + std::uint32_t(d);
  }
  // "(7FFFFFFF)" is the largest offset accepted; "(FFFFFFFF)", the printed form of -1, is refused.
  // off is written only on success.
  if (v > 0x7FFFFFFFu) return false;
  off = std::int32_t(v);
  return true;
}

// Whether an offset names an entry text of the set: the current text of an entry or one of
// the texts along its chain.
bool is_entry_text(DynamicStorage* sections, std::int32_t off) {
  // A bracketed number can come from a loaded file as well as from encode_references, so it is
  // matched against the known texts before it is followed. An offset inside a text can pass the
  // first test but matches no chain. Unset texts still count.
  DynamicStorage* pool = pool_of(sections);
  if (!text_offset_ok(pool, off)) return false;
  int n = section_count(sections);
  for (int i = 0; i < n; ++i) {
    MessageSection* sec = section_of(sections, i);
    int m = entry_count(sec);
    for (int j = 0; j < m; ++j) {
      std::int32_t t = read32(sec, entry_slot(j));
      if (!text_offset_ok(pool, t)) continue;
      for (; t >= 0; t = previous_of(pool, t))
        if (t == off) return true;
    }
  }
  return false;
}

std::string source_text(const MessageSet* set, const char* text) {
  std::string s;
  entry_source(s, set, text);
  return s;
}

// Resolves the references of a value (found in entry text `text`) into the buffer. The work
// text keeps a reference's length beyond the result's capacity, so that a reference that
// starts within the result is never cut before it is read; what lies beyond the capacity is
// not scanned and is cut at the end.
const char* resolve(MessageSet* set, const char* text, const char* value) {
  DynamicStorage* pool = pool_of(set->sections);
  constexpr std::size_t cap = kMessageValueSize - 1;
  constexpr std::size_t kept = cap + 11;
  std::string buf(value);
  if (buf.size() > kept) buf.resize(kept);
  int followed = 0;
  std::size_t p = 0;
  // Suppose "dir=/usr" at offset 52 is overridden by "dir=+/lib". The stored value is
  // "+(00000034)/lib", and replacing its first 11 characters gives "/usr/lib". Since p stays at
  // the insertion, a reference inside the older value is expanded in turn.
  while ((p = buf.find('+', p)) != std::string::npos && p < cap) {
    if (p + 1 < buf.size() && buf[p + 1] == '+') {
      buf.erase(p, 1);
      ++p;
      continue;
    }
    trace(format("   - %s %s", text, source_text(set, text).c_str()));
    std::int32_t off = -1;
    // The limit stops a text that refers to itself from being expanded without end. The order
    // matters too: read_reference sets off before is_entry_text looks at it.
    if (followed < kMessageReferenceLimit &&
        read_reference(std::string_view(buf).substr(p + 1), off) &&
        is_entry_text(set->sections, off)) {
      const char* older = text_at(pool, off);
      trace(format("   %08X -> %s %s", unsigned(off), older, source_text(set, older).c_str()));
      const char* v = value_of(older);
      buf.replace(p, 11, v ? v : "");
      ++followed;
      // the scan goes on at the start of what was inserted
    } else {
      // Only the "+" is replaced, so a bracketed part that was refused stays after the marker.
      // Stepping over the marker's 10 characters keeps the scan moving forward.
      buf.replace(p, 1, kNull);
      p += sizeof kNull - 1;
    }
    if (buf.size() > kept) buf.resize(kept);
  }
  if (buf.size() > cap) buf.resize(cap);
  std::memcpy(g_value, buf.data(), buf.size());
  g_value[buf.size()] = '\0';
  return g_value;
}

// ---- the loader -------------------------------------------------------------------------

enum class LoadFault {
  opening,            // the file exists but cannot be opened
  skipped_to_end,     // the end of the file while skipping an inactive block
  too_many,           // an eighth open condition
  invalid_condition,  // an operator other than "==" and "!="
  else_without_if,
  endif_without_if,
  unknown_keyword,
  open_at_end,        // conditions still open at the end of the file
  loading,            // no memory, or a refused entry
};

[[noreturn]] void load_fault(LoadFault fault, const std::string& file, int line,
                             const std::string& detail) {
  const char* f = file.c_str();
  const char* d = detail.c_str();
  // The profile picks one of two wordings. The early one gives each fault a full text; the other
  // goes through load_error, which puts the file and line in front of a short one.
  if (profile().early_message_texts) {
    switch (fault) {
      case LoadFault::opening:
        fatal(format("load_messages: Error opening file '%s', currently used ?", f));
      case LoadFault::skipped_to_end:
        fatal(format("load_messages: file '%s', line %d '/if' without '/endif'\n", f, line));
      case LoadFault::too_many:
        fatal(format("load_messages: file '%s' line %d, too many nested conditions: %s\n", f, line, d));
      case LoadFault::invalid_condition:
        fatal(format("load_messages: file '%s' line %d, invalid condition: %s\n", f, line, d));
      case LoadFault::else_without_if:
        fatal(format("load_messages: file '%s', line %d: '/else' without '/if'\n", f, line));
      case LoadFault::endif_without_if:
        fatal(format("load_messages: file '%s', line %d: '/endif' without '/if'\n", f, line));
      case LoadFault::unknown_keyword:
        fatal(format("load_messages: file '%s', line %d: Unknown keyword : '/%s'\n", f, line, d));
      case LoadFault::open_at_end:
        fatal(format("load_messages: file '%s': '/if' without '/endif' at end of file.\n", f));
      case LoadFault::loading:
        fatal(format("fatal error loading file %s\n", f));
    }
  }
  switch (fault) {
    case LoadFault::opening: load_error(f, line, "Error opening file - currently used?");
    case LoadFault::skipped_to_end: load_error(f, line, "'/if' without '/endif'");
    case LoadFault::too_many:
      load_error(f, line, format("too many nested conditions: %s", d).c_str());
    case LoadFault::invalid_condition:
      load_error(f, line, format("invalid condition: %s", d).c_str());
    case LoadFault::else_without_if: load_error(f, line, "'/else' without '/if'");
    case LoadFault::endif_without_if: load_error(f, line, "'/endif' without '/if'");
    case LoadFault::unknown_keyword:
      load_error(f, line, format("Unknown keyword : '/%s'", d).c_str());
    case LoadFault::open_at_end: load_error(f, line, "'/if' without '/endif' at end of file.");
    case LoadFault::loading: load_error(f, line, "Error loading file.");
  }
  load_error(f, line, d);
}

bool starts_with(const char* s, const char* word) {
  return std::strncmp(s, word, std::strlen(word)) == 0;
}

// One MessageFile being read into a set, line by line.
class MessageFile {
 public:
  // run reads pieces, piece handles headings, entries and control lines, and skip takes over while
  // the innermost condition is false. Without a set the loader builds one and adds entries as they
  // come; with a set it overrides parameters by key. Shortages and refused entries only raise
  // error_, so run cleans up in one place.
  MessageFile(MessageSet* set, std::string file) : set_(set), fresh_(set == nullptr), file_(std::move(file)) {}

  MessageSet* run(platform::TextReader& in) {
    if (fresh_) {
      set_ = new_messages();
      if (!set_) error_ = true;
    }
    if (set_) {
      // The name is stored once, and each text from this file records its offset, which
      // entry_source and parameter_version later turn back into the name.
      source_ = dyn_store_string(pool_of(set_->sections), file_.c_str());
      if (source_ < 0) error_ = true;
    }
    std::string raw;
    while (!error_) {
      // A long line is read in pieces, each counting as a line.
      bool ended = false;
      if (!in.read_piece(raw, std::size_t(kMessageLinePiece), ended)) {
        if (in.error()) error_ = true;
        break;
      }
      ++line_;
      piece(raw);
    }
    in.close();
    if (!error_) {  // the end of the file was reached
      // An inactive level here means that skip never met the matching "/else" or "/endif"; an
      // active one above 0 is a block that was being read when the file ended.
      if (!active_[level_]) load_fault(LoadFault::skipped_to_end, file_, line_, "");
      if (level_ > 0) load_fault(LoadFault::open_at_end, file_, -1, "");
    }
    if (error_) {
      // This also frees a set that the caller passed in, not just one made here. A failed
      // new_messages leaves null, which free_messages accepts.
      free_messages(set_);
      load_fault(LoadFault::loading, file_, 0, "");
    }
    // Shrinking leaves the growth step as it was, so a later change to the set extends the storage
    // by a full step again.
    dyn_shrink(set_->sections);
    dyn_shrink(pool_of(set_->sections));
    for (int i = 0, n = section_count(set_->sections); i < n; ++i)
      dyn_shrink(section_of(set_->sections, i));
    return set_;
  }

 private:
  void piece(std::string text) {
    if (!active_[level_]) {
      skip(text);
      return;
    }
    // trailing bytes up to 32
    std::size_t n = text.size();
    while (n > 0 && static_cast<unsigned char>(text[n - 1]) <= 32) --n;
    // The trim comes before the comment is cut, so blanks in front of a "#" stay: "a=b  # note"
    // becomes "a=b  ".
    text.resize(n);
    // the comment, "##" standing for one "#"
    for (std::size_t p = 0; (p = text.find('#', p)) != std::string::npos;) {
      if (p + 1 < text.size() && text[p + 1] == '#') {
        text.erase(p, 1);
        ++p;
      } else {
        text.resize(p);
        break;
      }
    }
    const char* s = skip_blanks(text.c_str());
    if (*s == '\0') return;
    // A line that starts with "//" is no control line; it goes on to the last branch and is stored
    // with both slashes.
    if (s[0] == '/' && s[1] != '/') {
      control(text, s + 1);
    } else if (s[0] == '[') {
      std::string name(s + 1);
      name = name.substr(0, name.find(']'));
      // Cut as new_section cuts it, so that get_section can match a long heading against the
      // stored name; otherwise each load would add another section. Without "]" the rest of the
      // line is the name.
      if (name.size() > std::size_t(kMessageSectionName)) name.resize(kMessageSectionName);
      // In a fresh set a repeated heading makes a second section; in an existing set it continues
      // the first of that name.
      section_ = fresh_ ? new_section(set_, name.c_str()) : get_section(set_, name.c_str());
      if (section_ < 0) error_ = true;
    } else if (section_ >= 0) {
      // Lines before the first heading are dropped. In an existing set, set_parameter refuses a
      // line without "=", and the whole load then fails.
      int r = fresh_ ? add_entry(set_->sections, section_, text.c_str(), source_, line_)
                     : set_parameter(set_->sections, section_, text.c_str(), source_, line_);
      if (r != 0) error_ = true;
    }
  }

  // A line of an inactive block: only the control lines count.
  void skip(const std::string& text) {
    // Inner conditions are counted, not evaluated. After a false "/if", the lines "/if", "/else",
    // "/endif", "/else" leave the block active: nesting_ is 1 at the first "/else", which is
    // ignored, and 0 at the second. Level 0 stays active, so level_ is at least 1 here and cannot
    // drop below 0.
    const char* s = skip_blanks(text.c_str());
    if (s[0] != '/') return;
    const char* k = s + 1;
    if (starts_with(k, "if")) {
      ++nesting_;
    } else if (starts_with(k, "else")) {
      if (nesting_ == 0) active_[level_] = true;
    } else if (starts_with(k, "endif")) {
      if (nesting_ == 0) --level_;
      else --nesting_;
    }
  }

  void control(const std::string& text, const char* k) {
    if (starts_with(k, "if")) {
      // Control lines get here only while the current level is active, so the levels under it are
      // active too and an "/endif" can simply step down. The limit keeps level_ inside active_,
      // whose extra element is level 0.
      if (level_ >= kMessageMaxConditions) load_fault(LoadFault::too_many, file_, line_, text);
      ++level_;
      active_[level_] = condition(text, k + 2);
    } else if (starts_with(k, "else")) {
      if (level_ == 0) load_fault(LoadFault::else_without_if, file_, line_, "");
      active_[level_] = !active_[level_];
    } else if (starts_with(k, "endif")) {
      if (level_ == 0) load_fault(LoadFault::endif_without_if, file_, line_, "");
      --level_;
    } else {
      load_fault(LoadFault::unknown_keyword, file_, line_, k);
    }
  }

  bool condition(const std::string& text, const char* after) {
    std::string c(skip_blanks(after));
    while (!c.empty() && (is_blank(c.back()) || c.back() == ')' || c.back() == '}')) c.pop_back();
    // The closing brackets are gone by now, then one opening bracket goes: "(X == fr)" leaves name
    // "X", operator "==" and value "fr". Words end at blanks, so "X==fr" is a single name, tested
    // only for being set.
    if (!c.empty() && (c[0] == '(' || c[0] == '{')) c.erase(0, 1);
    const char* p = skip_blanks(c.c_str());
    const char* e = p;
    while (*e && !is_blank(*e)) ++e;
    std::string name(p, e);
    const char* rest = skip_blanks(e);
    std::optional<std::string> value = get_variable(name);
    if (*rest == '\0') return value.has_value();
    // An unknown variable makes the comparison false for "!=" as well as "==", and the operator is
    // not looked at.
    if (!value) {
      warning(format("load_messages: file '%s' line %d, unknown variable : %s\n", file_.c_str(),
                     line_, text.c_str()));
      return false;
    }
    const char* oe = rest;
    while (*oe && !is_blank(*oe)) ++oe;
    std::string op(rest, oe);
    const char* compared = skip_blanks(oe);
    if (op == "==") return *value == compared;
    if (op == "!=") return *value != compared;
    load_fault(LoadFault::invalid_condition, file_, line_, text);
  }

  MessageSet* set_;
  bool fresh_;
  std::string file_;
  std::int32_t source_ = -1;
  bool error_ = false;
  int line_ = 0;
  int section_ = -1;
  bool active_[kMessageMaxConditions + 1] = {true};
  int level_ = 0;
  int nesting_ = 0;  // "/if" lines met while skipping
};

// ---- writing back -----------------------------------------------------------------------

// The version of an entry that store_parameters writes: the newest along the chain that is
// not unset and was set by program in parameter mode or came from the named file.
std::int32_t parameter_version(DynamicStorage* pool, std::int32_t off, const char* file) {
  // An older version can be chosen. If a text set by program outside parameter mode overrides one
  // read from "a.txt", storing to "a.txt" writes the older one. Names must match exactly, so
  // "./a.txt" would not.
  for (; off >= 0; off = previous_of(pool, off)) {
    const MessageHeader* h = header_at(pool, off);
    if (h->flags & MESSAGE_UNSET) continue;
    if (h->source == -1) {
      if (h->flags & MESSAGE_PARAMETER) return off;
    } else {
      const char* name = source_name(pool, h->source);
      if (name && std::strcmp(name, file) == 0) return off;
    }
  }
  return -1;
}

int store(MessageSet* set, const char* file, bool parameters) {
  if (!set || !file) return -1;
  std::string target(file);
  DynamicStorage* sections = set->sections;
  DynamicStorage* pool = pool_of(sections);
  // Stored before the loop, because write_entry needs the offset as each text's new source and a
  // reservation inside the loop could move the pool under the header pointers.
  std::int32_t source = dyn_store_string(pool, target.c_str());  // file may lie in the pool
  if (source < 0) return -1;

  // The lines go to a temporary beside the target, which replaces it once they are all
  // written and synced; until then the old file stays whole.
  platform::FileReplacement replacement(target);
  platform::TextWriter out;
  if (!replacement.ok() || !out.open(replacement.temp())) {
    // Reported under the temporary's name in the target's directory.
    const std::size_t cut = target.find_last_of("/\\");
    const std::string temp = cut == std::string::npos ? std::string("messages.tmp")
                                                      : target.substr(0, cut + 1) + "messages.tmp";
    fatal(format("Store messages : error opening file '%s'", temp.c_str()));
  }
  int line = 0;
  for (int i = 0, n = section_count(sections); i < n; ++i) {
    MessageSection* sec = section_of(sections, i);
    bool headed = false;
    auto head = [&] {
      out.write(format("[%s]\n", sec->data));
      ++line;
      headed = true;
    };
    // A full store writes every heading, even for an empty section. With parameters the heading
    // waits for the first entry to write, so a section without one is left out.
    if (!parameters) head();
    for (int j = 0, m = entry_count(sec); j < m; ++j) {
      std::int32_t off = read32(sec, entry_slot(j));
      if (!text_offset_ok(pool, off)) continue;
      if (parameters) off = parameter_version(pool, off, target.c_str());
      if (off < 0) continue;
      if (!headed) head();
      ++line;
      write_entry(out, header_at(pool, off), source, line);
    }
  }
  // A failed close stops the test before commit, so the target is not replaced in that case.
  if (!out.close() || !replacement.commit()) {
    replacement.discard();
    return -1;
  }
  if (!replacement.warning().empty()) warning(target + ": " + replacement.warning());
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Loading and freeing

MessageSet* new_messages() {
  auto* set = static_cast<MessageSet*>(Zmallocp(sizeof(MessageSet)));
  if (!set) return nullptr;
  DynamicStorage* s = dyn_create(kSetStep);
  if (!s) {
    Zfree(set);
    return nullptr;
  }
  DynamicStorage* pool = dyn_create(kPoolStep);
  if (!pool) {
    dyn_free(s);
    Zfree(set);
    return nullptr;
  }
  // An empty storage hands out offsets from 0, so these must be 0 and 4; anything else, -1
  // included, breaks the layout. The parts are released by hand because set->sections is not
  // filled in yet and free_messages reads it.
  if (reserve_zeroed(s, 4) != kSetCount || reserve_zeroed(s, kAddress) != kSetPool) {
    dyn_free(pool);
    dyn_free(s);
    Zfree(set);
    return nullptr;
  }
  write_address(s, kSetPool, pool);
  set->sections = s;
  return set;
}

MessageSet* load_messages(MessageSet* set, const char* file) {
  std::string name = file ? file : "";
  platform::TextReader in;
  bool directory = !name.empty() && platform::is_directory(name);
  if (!directory && !in.open(name)) {
    // Read right after the failed open, before another call can change it. A file that does not
    // exist is no error: the set comes back as it was, null if none was given.
    platform::Error e = platform::last_error();
    if (e == platform::Error::not_found || e == platform::Error::not_directory) return set;
  }
  if (directory || !in.is_open()) load_fault(LoadFault::opening, name, 0, "");
  MessageFile loader(set, name);
  return loader.run(in);
}

void free_messages(MessageSet* set) {
  if (!set) return;
  DynamicStorage* s = set->sections;
  // The section and pool addresses are stored inside s, so s has to outlive them.
  for (int i = 0, n = section_count(s); i < n; ++i) dyn_free(section_of(s, i));
  dyn_free(pool_of(s));
  dyn_free(s);
  Zfree(set);
}

int parameter_mode(int flag) {
  int old = g_parameter_mode ? 1 : 0;
  g_parameter_mode = flag != 0;
  return old;
}

void load_error(const char* file, int line, const char* text) {
  fatal(format("load_messages: file '%s', line %d : %s", file, line, text));
}

// ---------------------------------------------------------------------------------------
// Lookup

int find_section(const MessageSet* set, const char* name) {
  if (!set || !name) return -1;
  // The first of several sections with one name wins. A name longer than kMessageSectionName
  // matches nothing, as stored names are cut to that length.
  for (int i = 0, n = section_count(set->sections); i < n; ++i)
    if (std::strcmp(section_of(set->sections, i)->data, name) == 0) return i;
  return -1;
}

const char* section_name(const MessageSet* set, int index) {
  if (!set) return nullptr;
  DynamicStorage* sec = section_of(set->sections, index);
  return sec ? sec->data : nullptr;
}

const char* section_entry(const MessageSet* set, int index, int entry) {
  if (!set) return nullptr;
  DynamicStorage* sec = section_of(set->sections, index);
  if (!sec || entry < 0 || entry >= entry_count(sec)) return nullptr;
  DynamicStorage* pool = pool_of(set->sections);
  std::int32_t off = read32(sec, entry_slot(entry));
  if (!text_offset_ok(pool, off)) return nullptr;
  // An empty text stands for an entry that exists but is unset; null means there is no such entry.
  // References in a returned text are not expanded.
  if (header_at(pool, off)->flags & MESSAGE_UNSET) return "";
  return text_at(pool, off);
}

const char* get_message(MessageSet* set, int index, const char* key) {
  if (!set || !key) return nullptr;
  DynamicStorage* sec = section_of(set->sections, index);
  if (!sec) return nullptr;
  DynamicStorage* pool = pool_of(set->sections);
  for (int j = 0, m = entry_count(sec); j < m; ++j) {
    std::int32_t off = read32(sec, entry_slot(j));
    if (!text_offset_ok(pool, off) || (header_at(pool, off)->flags & MESSAGE_UNSET)) continue;
    const char* text = text_at(pool, off);
    const char* value = value_of(text);
    if (!value || key_of(text) != key) continue;
    // This pointer leads into the pool and lasts until the pool moves. A value with only "++"
    // still goes through resolve, which turns the pair into one "+".
    if (!std::strchr(value, '+')) return value;
    return resolve(set, text, value);
  }
  return nullptr;
}

MessageHeader* entry_header(const MessageSet* set, const char* text) {
  if (!set || !text) return nullptr;
  DynamicStorage* pool = pool_of(set->sections);
  const char* start = pool->data;
  if (text < start + kHeader || text >= start + pool->used) return nullptr;
  // text may point into the middle of an entry, as a value from get_message does. The walk back
  // stops at the zero that ends the header, and the text starts one byte later. A start beyond
  // kMessageHeaderWalk bytes gives null, as does a pointer into the resolution buffer, refused
  // above.
  const char* p = text - 1;
  for (int k = 0; k < kMessageHeaderWalk && p >= start + kHeader - 1; ++k, --p) {
    if (*p == '\0') {
      std::int32_t off = std::int32_t(p + 1 - start);
      return off % 4 == 0 ? header_at(pool, off) : nullptr;
    }
  }
  return nullptr;
}

int entry_source(std::string& out, const MessageSet* set, const char* text) {
  out.clear();
  MessageHeader* h = entry_header(set, text);
  if (!h) return -1;
  if (h->source == -1) {
    out = "set by program";
    return 0;
  }
  const char* name = source_name(pool_of(set->sections), h->source);
  if (!name) return -1;
  out = format("from '%s' line %d", name, int(h->line));
  return 0;
}

const char* message_text(const MessageSet* set, std::int32_t offset) {
  if (!set) return nullptr;
  DynamicStorage* pool = pool_of(set->sections);
  if (offset < 0 || offset >= pool->used) return nullptr;
  return pool->data + offset;
}

// ---------------------------------------------------------------------------------------
// Changing a set

int new_section(MessageSet* set, const char* name) {
  if (!set || !name) return -1;
  DynamicStorage* s = set->sections;
  int n = section_count(s);
  if (n >= kMaxCount) return -1;
  DynamicStorage* sec = dyn_create(kSectionStep);
  if (!sec) return -1;
  if (reserve_zeroed(sec, kSectionFirst) != 0) {
    dyn_free(sec);
    return -1;
  }
  std::size_t len = std::strlen(name);
  if (len > std::size_t(kMessageSectionName)) len = kMessageSectionName;
  std::memcpy(sec->data, name, len);
  write16(sec, kSectionCount, 0);
  std::int32_t at = reserve_zeroed(s, kAddress);
  if (at < 0) {
    dyn_free(sec);
    return -1;
  }
  write_address(s, at, sec);
  // The count goes up last, once the slot holds its address, so a failure before this leaves the
  // visible sections unchanged.
  write16(s, kSetCount, std::int16_t(n + 1));
  return n;
}

int add_section(MessageSet* set, const char* name) { return new_section(set, name); }

int get_section(MessageSet* set, const char* name) {
  int i = find_section(set, name);
  return i >= 0 ? i : new_section(set, name);
}

int add_entry(DynamicStorage* sections, int index, const char* text, std::int32_t source,
              int line) {
  DynamicStorage* sec = section_of(sections, index);
  if (!sec || !text) return -1;
  int m = entry_count(sec);
  if (m >= kMaxCount) return -1;
  std::string copy(text);  // the text may lie in the pool, which may move
  std::int32_t off = store_text(pool_of(sections), copy, source, -1, line, mode_flags());
  if (off < 0) return -1;
  // Slots are reserved back to back from 36, so this one is entry_slot(m). If it cannot be had,
  // the count stays and no entry leads to the text just stored.
  std::int32_t slot = reserve_zeroed(sec, 4);
  if (slot < 0) return -1;
  write32(sec, slot, off);
  write16(sec, kSectionCount, std::int16_t(m + 1));
  return 0;
}

int set_parameter(DynamicStorage* sections, int index, const char* text, std::int32_t source,
                  int line) {
  DynamicStorage* sec = section_of(sections, index);
  if (!sec || !text) return -1;
  std::string t(skip_blanks(text));
  DynamicStorage* pool = pool_of(sections);
  if (t.find('=') == std::string::npos) {
    if (source == -1) {
      warning(format("set_parameter : The program is trying to modify a non-parameter "
                     "message: [%s] %s\n", sec->data, t.c_str()));
    } else {
      const char* file = source_name(pool, source);
      warning(format("load_messages: file '%s', trying to modify a non-parameter message: "
                     "[%s] %s\n", file ? file : "", sec->data, t.c_str()));
    }
    return -1;
  }
  std::string key(key_of(t.c_str()));
  for (int j = 0, m = entry_count(sec); j < m; ++j) {
    // Unset entries match as well. The overriding text starts with new flags, which makes the key
    // visible to get_message again.
    std::int32_t off = read32(sec, entry_slot(j));
    if (text_offset_ok(pool, off) && key_of(text_at(pool, off)) == key)
      return override_entry(sections, index, j, t.c_str(), source, line);
  }
  return add_entry(sections, index, t.c_str(), source, line);
}

int put_parameter(MessageSet* set, int index, const char* text) {
  if (!set) return -1;
  return set_parameter(set->sections, index, text, -1, 0);
}

int override_entry(DynamicStorage* sections, int index, int entry, const char* text,
                   std::int32_t source, int line) {
  DynamicStorage* sec = section_of(sections, index);
  if (!sec || !text || entry < 0 || entry >= entry_count(sec)) return -1;
  std::int32_t old = read32(sec, entry_slot(entry));
  std::string encoded = encode_references(text, old);
  std::int32_t off = store_text(pool_of(sections), encoded, source, old, line, mode_flags());
  if (off < 0) return -1;
  // The old text stays in the pool because the new one's previous link and references name it by
  // offset. Switching the slot last means that a failure leaves the entry as it was.
  write32(sec, entry_slot(entry), off);
  return 0;
}

int set_entry(MessageSet* set, int index, int entry, const char* text) {
  if (!set || !text || entry < 0) return -1;
  DynamicStorage* sec = section_of(set->sections, index);
  if (!sec) return -1;
  if (entry < entry_count(sec)) return override_entry(set->sections, index, entry, text, -1, 0);
  std::string copy(text);
  // With 2 entries and entry 5, fillers become 2, 3 and 4 and the text becomes 5. The fillers have
  // no "=", so get_message passes over them.
  while (entry_count(sec) < entry) {
    if (add_entry(set->sections, index, kUndefined, -1, 0) != 0) return -1;
    sec = section_of(set->sections, index);
  }
  return add_entry(set->sections, index, copy.c_str(), -1, 0);
}

int unset_key(DynamicStorage* sections, int index, const char* text) {
  DynamicStorage* sec = section_of(sections, index);
  if (!sec || !text) return -1;
  DynamicStorage* pool = pool_of(sections);
  std::string key(key_of(text));
  for (int j = 0, m = entry_count(sec); j < m; ++j) {
    std::int32_t off = read32(sec, entry_slot(j));
    if (!text_offset_ok(pool, off) || key_of(text_at(pool, off)) != key) continue;
    // Marking the earlier versions too keeps parameter_version from falling back to one of them.
    // Only the first entry with the key is treated.
    for (; off >= 0; off = previous_of(pool, off)) header_at(pool, off)->flags |= MESSAGE_UNSET;
    return 0;
  }
  return -2;
}

int unset_parameter(MessageSet* set, int index, const char* text) {
  if (!set) return -1;
  return unset_key(set->sections, index, text);
}

void unescape_text(char* text) {
  if (!text) return;
  // out never gets ahead of p, so the text can be rewritten in place. It only gets shorter, and
  // the offsets of the texts around it still hold.
  char* out = text;
  for (const char* p = text; *p; ++p) {
    if (p[0] == '\\' && p[1] == 'n') {
      *out++ = '\n';
      ++p;
    } else {
      *out++ = *p;
    }
  }
  *out = '\0';
}

void unescape_messages(MessageSet* set) {
  if (!set) return;
  DynamicStorage* pool = pool_of(set->sections);
  for (int i = 0, n = section_count(set->sections); i < n; ++i) {
    MessageSection* sec = section_of(set->sections, i);
    for (int j = 0, m = entry_count(sec); j < m; ++j) {
      std::int32_t off = read32(sec, entry_slot(j));
      // Only the newest text of each entry is converted; a reference to an earlier version brings
      // in its "\n" pairs as they were written.
      if (text_offset_ok(pool, off)) unescape_text(text_at(pool, off));
    }
  }
}

// ---------------------------------------------------------------------------------------
// Writing back

int store_messages(MessageSet* set, const char* file) { return store(set, file, false); }

int store_parameters(MessageSet* set, const char* file) { return store(set, file, true); }

void write_entry(platform::TextWriter& file, MessageHeader* header, std::int32_t source,
                 int line) {
  const char* text = reinterpret_cast<const char*>(header) + kHeader;
  std::string out;
  std::string_view t(text);
  for (std::size_t p = 0; p < t.size(); ++p) {
    if (t[p] == '+' && p + 1 < t.size() && t[p + 1] == '+') {
      out += "++";
      ++p;
    } else if (t[p] == '+') {
      out += '+';
      std::int32_t off;
      // The offset means something only inside this pool, so "+(00000034)/lib" is written as
      // "+/lib". The 10 skipped characters are the brackets and digits; a bracketed part that is
      // no reference is kept.
      if (read_reference(t.substr(p + 1), off)) p += 10;
    } else {
      out += t[p];
    }
  }
  out += '\n';
  file.write(out);
  // The text now counts as coming from the stored file, so a later store_parameters to the same
  // name can select it.
  header->source = source;
  header->line = std::uint16_t(line);
}

}  // namespace core
