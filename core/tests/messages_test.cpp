// Message and configuration files, in the test process: the pool layout with its reference
// encoding, override and "+" chains, sections, unsetting, direct entries, the bounded
// resolution of references, and the byte-exact write-back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/ident.h"
#include "core/messages.h"
#include "platform/fs.h"
#include "tools/testkit/testkit.h"

// Exercises the message functions directly on sets built from small files or by program. A set
// keeps its texts in one pool, where a header before each text links it to the text it overrides;
// lookups follow these links through '+' references, and the store functions use the recorded
// sources to choose and renumber entries. The pool can move when it grows, so the tests carry
// offsets, not pointers, across a load. The fixture frees the sets registered with keep and
// restores the process-wide parameter mode, and Store adds a prepared two-file set for the
// write-back tests.
ZLM_IDENT("messages_test.cpp ZLM")

using namespace core;

namespace {

// Gives the form in which a reference is stored, eight upper-case digits: offset 20 becomes
// 00000014. The cast to unsigned makes -1 come out as FFFFFFFF, still eight digits, so the buffer
// is large enough.
std::string hex8(std::int32_t off) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", unsigned(off));
  return b;
}

// Adding 3 and clearing the two low bits rounds up: 6 becomes 8, and 8 stays 8.
std::int32_t round4(std::size_t n) { return std::int32_t((n + 3) & ~std::size_t(3)); }

// The pool offset of a text of the set.
std::int32_t offset_of(const MessageSet* set, const char* text) {
  // Offset 0 is the start of the pool, so the difference has a meaning only for a text taken from
  // the pool as it is now, not for a pointer kept from before a load.
  return std::int32_t(text - message_text(set, 0));
}

std::string source_of(const MessageSet* set, const char* text) {
  std::string s;
  // The result code is dropped; a text outside the pool shows as an empty string.
  entry_source(s, set, text);
  return s;
}

// Keeps the process-wide parameter mode as it found it, and gives a fresh folder.
class Messages : public ::testing::Test {
 protected:
  // parameter_mode sets the new mode and returns the one before it, so this one call both saves
  // the old mode and starts the test in mode 1, which the expected flags depend on.
  void SetUp() override { mode_ = parameter_mode(1); }
  void TearDown() override {
    parameter_mode(mode_);
    for (MessageSet* s : sets_) free_messages(s);
  }
  // Writes a file (LF lines unless the text says otherwise) and returns its path.
  std::string file(const std::string& name, const std::string& text) {
    std::string path = dir_.file(name);
    EXPECT_TRUE(testkit::write_bytes(path, text));
    return path;
  }
  // Register a set once, as TearDown frees each pointer in the list. Loading into an existing set
  // returns the same pointer and needs no second keep. Null passes through, so the caller can
  // still assert on it.
  MessageSet* keep(MessageSet* s) {
    if (s) sets_.push_back(s);
    return s;
  }
  testkit::TempDir dir_;
  std::vector<MessageSet*> sets_;
  int mode_ = 1;
};

TEST_F(Messages, PoolLayoutHoldsTheFileNameOnceThenHeaderAndTextPerEntry) {
  std::string a = file("a.cfg", "[var]\nA = one\nBB = two\n");
  MessageSet* set = keep(load_messages(nullptr, a.c_str()));
  ASSERT_NE(set, nullptr);
  // The file name, then a 12-byte header before each text, every reservation rounded to 4.
  EXPECT_STREQ(message_text(set, 0), a.c_str());
  std::int32_t t0 = round4(a.size() + 1) + 12;
  // 'A = one' takes 8 bytes with its terminator, so the second text lies 8 + 12 = 20 bytes after
  // the first.
  std::int32_t t1 = t0 + round4(std::strlen("A = one") + 1) + 12;
  EXPECT_STREQ(message_text(set, t0), "A = one");
  EXPECT_STREQ(message_text(set, t1), "BB = two");
  // This zero byte is the end of the header's last field. entry_header walks back from a position
  // in a text until it meets a zero, so the field must stay 0 for the start of the text to be
  // found.
  EXPECT_EQ(message_text(set, t0)[-1], '\0');
  const char* e0 = section_entry(set, 0, 0);
  EXPECT_EQ(offset_of(set, e0), t0);
  MessageHeader* h = entry_header(set, e0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(reinterpret_cast<const char*>(h) + sizeof(MessageHeader), e0);
  // The source is the offset of the file name, 0 here because the name is the first thing in the
  // pool; -1 in previous means that nothing is overridden.
  EXPECT_EQ(h->source, 0);
  EXPECT_EQ(h->previous, -1);
  EXPECT_EQ(h->line, 2);
  EXPECT_EQ(h->flags, MESSAGE_PARAMETER);
  EXPECT_EQ(h->end, 0);
  EXPECT_EQ(source_of(set, e0), "from '" + a + "' line 2");
  EXPECT_EQ(message_text(set, t1 + 9 + 100000), nullptr);  // beyond the used bytes
}

TEST_F(Messages, SecondFileOverridesAndTakesInTheFirstFilesValue) {
  std::string a = file("a.cfg",
                       "[var]\n"
                       "A = one\n"
                       "B = +\n"
                       "C = x++y\n"
                       "D = first\n"
                       "E = keep\n");
  std::string b = file("b.cfg",
                       "# the user's file\n"
                       "[var]\n"
                       "  A = +;more\n"
                       "D = second\n"
                       "C = ++ and +\n"
                       "F = new + value\n");
  MessageSet* set = keep(load_messages(nullptr, a.c_str()));
  ASSERT_NE(set, nullptr);
  const char* first_a = section_entry(set, 0, 0);
  // Both offsets are taken before the second load, since they stay valid when the pool moves.
  std::int32_t ta = offset_of(set, first_a);
  std::int32_t tc = offset_of(set, section_entry(set, 0, 2));
  ASSERT_EQ(load_messages(set, b.c_str()), set);
  int var = find_section(set, "var");
  ASSERT_EQ(var, 0);

  EXPECT_STREQ(get_message(set, var, "A"), "one;more");
  EXPECT_STREQ(get_message(set, var, "B"), "$(ZLMNULL)");  // no value to take in
  // '++' stands for one literal plus and a single '+' for the value beneath. The first file's
  // 'x++y' reads as 'x+y', so '++ and +' becomes '+ and x+y'.
  EXPECT_STREQ(get_message(set, var, "C"), "+ and x+y");
  EXPECT_STREQ(get_message(set, var, "D"), "second");
  EXPECT_STREQ(get_message(set, var, "E"), "keep");
  EXPECT_STREQ(get_message(set, var, "F"), "new $(ZLMNULL) value");  // a new entry
  EXPECT_EQ(get_message(set, var, "G"), nullptr);
  EXPECT_EQ(get_message(set, 5, "A"), nullptr);

  // Overrides keep the entry's place; the text is stored without its leading blanks and
  // with every single "+" turned into the overridden text's offset.
  EXPECT_EQ(std::string(section_entry(set, var, 0)), "A = +(" + hex8(ta) + ");more");
  EXPECT_EQ(std::string(section_entry(set, var, 2)), "C = ++ and +(" + hex8(tc) + ")");
  // Nothing was overridden here, so no offset is written into the text and the '+' resolves to
  // $(ZLMNULL).
  EXPECT_STREQ(section_entry(set, var, 5), "F = new + value");
  EXPECT_EQ(section_entry(set, var, 6), nullptr);
  MessageHeader* h = entry_header(set, section_entry(set, var, 0));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->previous, ta);
  EXPECT_EQ(source_of(set, section_entry(set, var, 0)), "from '" + b + "' line 3");
  EXPECT_STREQ(message_text(set, h->previous), "A = one");
  EXPECT_EQ(source_of(set, first_a), "");  // the pool moved: the old pointer is not used
  EXPECT_EQ(source_of(set, message_text(set, ta)), "from '" + a + "' line 2");

  // A third file: references chain through both earlier values.
  std::string c = file("c.cfg", "[var]\nA = [+]\n");
  ASSERT_EQ(load_messages(set, c.c_str()), set);
  // The '+' leads to 'A = +(...);more', whose own reference leads to 'A = one', giving 'one', then
  // 'one;more', then the brackets.
  EXPECT_STREQ(get_message(set, var, "A"), "[one;more]");
  // A value without "+" points into the pool, a resolved one into the shared buffer.
  const char* d = get_message(set, var, "D");
  // The value of D starts behind its key inside the entry's text, so the walk back ends at the
  // same header. Results in the shared buffer have no header and last only until another value is
  // resolved, so compare or copy them first.
  EXPECT_EQ(entry_header(set, d), entry_header(set, section_entry(set, var, 3)));
  EXPECT_EQ(entry_header(set, get_message(set, var, "A")), nullptr);
}

TEST_F(Messages, CrLfAndLfFilesLoadAlike) {
  std::string a = file("a.cfg", "[var]\r\nA = one \r\nB = +\r\n");
  std::string b = file("b.cfg", "[var]\r\nA = +;more\r\n");
  MessageSet* set = keep(load_messages(load_messages(nullptr, a.c_str()), b.c_str()));
  ASSERT_NE(set, nullptr);
  // The blank before the CR goes with the line end; otherwise the result would be 'one ;more'.
  EXPECT_STREQ(get_message(set, 0, "A"), "one;more");
  EXPECT_STREQ(get_message(set, 0, "B"), "$(ZLMNULL)");
}

TEST_F(Messages, CommentsBlankLinesAndLongLinePieces) {
  std::string long_value(300, 'v');
  std::string a = file("a.cfg",
                       "ignored = before any section\n"
                       "[sec] # the section\n"
                       "\n"
                       "   # only a comment\n"
                       "K = a ## b # not this\n"
                       "L = " + long_value + "\n"
                       "M = after\n"
                       "[" + std::string(40, 'n') + "]\n"
                       "N = 1\n");
  MessageSet* set = keep(load_messages(nullptr, a.c_str()));
  ASSERT_NE(set, nullptr);
  EXPECT_STREQ(section_name(set, 0), "sec");
  // Section names are cut to 31 characters, here from 40.
  EXPECT_EQ(std::string(section_name(set, 1)), std::string(31, 'n'));
  EXPECT_EQ(section_name(set, 2), nullptr);
  EXPECT_STREQ(get_message(set, 0, "K"), "a # b ");  // the blanks before the comment stay
  // A line of 304 characters is read as two pieces, each a line of its own.
  std::string l = "L = " + long_value;
  EXPECT_EQ(std::string(section_entry(set, 0, 1)), l.substr(0, 254));
  EXPECT_EQ(std::string(section_entry(set, 0, 2)), l.substr(254));
  EXPECT_EQ(source_of(set, section_entry(set, 0, 2)), "from '" + a + "' line 7");
  EXPECT_EQ(source_of(set, section_entry(set, 0, 3)), "from '" + a + "' line 8");
  EXPECT_STREQ(get_message(set, 0, "M"), "after");
  EXPECT_EQ(section_entry(set, 0, 4), nullptr);
  EXPECT_STREQ(get_message(set, 1, "N"), "1");
}

TEST_F(Messages, RepeatedSectionHeaderMakesASecondSectionOnlyInANewSet) {
  std::string a = file("a.cfg",
                       "[var]\nA = 1\n"
                       "[other]\nX = 1\n"
                       "[var]\nB = 2\n");
  MessageSet* fresh = keep(load_messages(nullptr, a.c_str()));
  ASSERT_NE(fresh, nullptr);
  EXPECT_STREQ(section_name(fresh, 2), "var");
  // A search by name stops at the first match, so the second 'var' can be used by its index 2
  // alone.
  EXPECT_EQ(find_section(fresh, "var"), 0);
  EXPECT_EQ(get_message(fresh, 0, "B"), nullptr);  // never reached by name
  EXPECT_STREQ(get_message(fresh, 2, "B"), "2");

  // This set is empty but exists, and that is what decides: each header is then looked up by name
  // first, so both 'var' parts end in section 0.
  MessageSet* existing = keep(new_messages());
  ASSERT_EQ(load_messages(existing, a.c_str()), existing);
  EXPECT_EQ(section_name(existing, 2), nullptr);
  EXPECT_STREQ(get_message(existing, 0, "A"), "1");
  EXPECT_STREQ(get_message(existing, 0, "B"), "2");
  EXPECT_STREQ(get_message(existing, 1, "X"), "1");
}

TEST_F(Messages, MissingFileChangesNothing) {
  std::string a = file("a.cfg", "[var]\nA = 1\n");
  // A missing file and a missing directory are treated alike; without a set to return, the result
  // is null.
  EXPECT_EQ(load_messages(nullptr, dir_.file("missing.cfg").c_str()), nullptr);
  EXPECT_EQ(load_messages(nullptr, dir_.file("nodir/missing.cfg").c_str()), nullptr);
  MessageSet* set = keep(load_messages(nullptr, a.c_str()));
  ASSERT_NE(set, nullptr);
  const char* before = section_entry(set, 0, 0);
  EXPECT_EQ(load_messages(set, dir_.file("missing.cfg").c_str()), set);
  EXPECT_EQ(section_entry(set, 0, 0), before);  // the pool did not even grow
  EXPECT_EQ(section_name(set, 1), nullptr);
}

TEST_F(Messages, UnsetKeyMarksTheWholeChain) {
  std::vector<std::string> files;
  for (int i = 1; i <= 3; ++i)
    files.push_back(file("f" + std::to_string(i) + ".cfg",
                         "[var]\nK = v" + std::to_string(i) + "\nL = keep\n"));
  MessageSet* set = nullptr;
  // The first pass gets null and creates the set; the later ones load into it. It is registered
  // once, after the loop.
  for (const std::string& f : files) set = load_messages(set, f.c_str());
  keep(set);
  ASSERT_NE(set, nullptr);
  EXPECT_STREQ(get_message(set, 0, "K"), "v3");
  // The offset must be taken now, because section_entry gives an empty text once the key is unset.
  std::int32_t newest = offset_of(set, section_entry(set, 0, 0));
  // The key alone counts: leading blanks and everything from the '=' on are ignored.
  EXPECT_EQ(unset_parameter(set, 0, "  K = anything"), 0);
  EXPECT_EQ(get_message(set, 0, "K"), nullptr);
  EXPECT_STREQ(section_entry(set, 0, 0), "");
  EXPECT_STREQ(get_message(set, 0, "L"), "keep");
  EXPECT_EQ(entry_header(set, section_entry(set, 0, 1))->flags & MESSAGE_UNSET, 0);

  // The newest text and the two it overrides all carry the unset flag.
  std::vector<std::string> seen;
  // Follows previous from the newest text down to -1. Marking the newest alone would leave older
  // values that a walk down the chain could still find.
  for (std::int32_t off = newest; off >= 0;) {
    const char* t = message_text(set, off);
    ASSERT_NE(t, nullptr);
    MessageHeader* h = entry_header(set, t);
    ASSERT_NE(h, nullptr);
    seen.push_back(t);
    EXPECT_EQ(h->flags & MESSAGE_UNSET, MESSAGE_UNSET) << t;
    off = h->previous;
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"K = v3", "K = v2", "K = v1"}));

  // -2 means that the section exists but has no such key, -1 that the section or the set itself is
  // missing.
  EXPECT_EQ(unset_parameter(set, 0, "NOPE"), -2);
  EXPECT_EQ(unset_parameter(set, 7, "K"), -1);
  EXPECT_EQ(unset_parameter(nullptr, 0, "K"), -1);
  // An unset entry is still found by its key when it is set again.
  ASSERT_EQ(put_parameter(set, 0, "K = back"), 0);
  EXPECT_STREQ(get_message(set, 0, "K"), "back");
  EXPECT_STREQ(section_entry(set, 0, 0), "K = back");
}

TEST_F(Messages, SetEntryPadsOverridesAndAppends) {
  MessageSet* set = keep(new_messages());
  ASSERT_NE(set, nullptr);
  int s = add_section(set, "texts");
  ASSERT_EQ(s, 0);
  // Index 3 in an empty section first fills 0 to 2 with a placeholder text, so that indexes have
  // no gaps.
  ASSERT_EQ(set_entry(set, s, 3, "X = 3"), 0);
  EXPECT_STREQ(section_entry(set, s, 0), "undefined message");
  EXPECT_STREQ(section_entry(set, s, 2), "undefined message");
  EXPECT_STREQ(section_entry(set, s, 3), "X = 3");
  EXPECT_EQ(source_of(set, section_entry(set, s, 1)), "set by program");
  std::int32_t old = offset_of(set, section_entry(set, s, 1));
  ASSERT_EQ(set_entry(set, s, 1, "one + two"), 0);
  // The placeholder is an ordinary text, so overriding it encodes the '+' and links the header as
  // for a loaded entry.
  EXPECT_EQ(std::string(section_entry(set, s, 1)), "one +(" + hex8(old) + ") two");
  EXPECT_EQ(entry_header(set, section_entry(set, s, 1))->previous, old);
  // An index equal to the number of entries appends without padding.
  ASSERT_EQ(set_entry(set, s, 4, "next"), 0);
  EXPECT_STREQ(section_entry(set, s, 4), "next");
  EXPECT_EQ(section_entry(set, s, 5), nullptr);
  EXPECT_EQ(set_entry(set, s, -1, "x"), -1);
  EXPECT_EQ(set_entry(set, 1, 0, "x"), -1);
}

TEST_F(Messages, ParameterModeFlagsEntriesAddedAndOverridden) {
  MessageSet* set = keep(new_messages());
  ASSERT_NE(set, nullptr);
  int s = get_section(set, "var");
  EXPECT_EQ(get_section(set, "var"), s);
  EXPECT_EQ(parameter_mode(0), 1);
  ASSERT_EQ(put_parameter(set, s, "W = 1"), 0);
  EXPECT_EQ(parameter_mode(1), 0);
  ASSERT_EQ(put_parameter(set, s, "   P = 1"), 0);
  EXPECT_STREQ(section_entry(set, s, 1), "P = 1");
  EXPECT_EQ(entry_header(set, section_entry(set, s, 0))->flags, 0);
  EXPECT_EQ(entry_header(set, section_entry(set, s, 1))->flags, MESSAGE_PARAMETER);
  parameter_mode(0);
  // The flag comes from the mode at the time of the override, not from the text being replaced: P
  // was a parameter and is none now.
  ASSERT_EQ(put_parameter(set, s, "P = 2"), 0);
  EXPECT_EQ(entry_header(set, section_entry(set, s, 1))->flags, 0);
  parameter_mode(1);
  EXPECT_EQ(put_parameter(set, 9, "X = 1"), -1);
}

TEST_F(Messages, EntryHeaderWalksBackAtMost256Bytes) {
  MessageSet* set = keep(new_messages());
  ASSERT_NE(set, nullptr);
  int s = add_section(set, "s");
  // The text is 404 characters long, so the positions at 255 and 256 both lie inside it and differ
  // only in the distance to the zero byte before the text.
  std::string text = "X = " + std::string(400, 'x');
  ASSERT_EQ(put_parameter(set, s, text.c_str()), 0);
  const char* t = section_entry(set, s, 0);
  MessageHeader* h = entry_header(set, t);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(entry_header(set, t + 200), h);
  EXPECT_EQ(entry_header(set, t + 255), h);  // the closing zero byte 256 bytes back
  EXPECT_EQ(entry_header(set, t + 256), nullptr);
  EXPECT_EQ(entry_header(set, text.c_str()), nullptr);  // not in the pool
  // The old content shows that the output is cleared even when the lookup fails.
  std::string out = "stale";
  EXPECT_EQ(entry_source(out, set, text.c_str()), -1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(entry_header(nullptr, t), nullptr);
}

TEST_F(Messages, UnescapeTurnsBackslashNIntoLineEnds) {
  // The characters are a, \, n, b, \, \, n, \. The first of the two backslashes is kept since no n
  // follows it, the second forms a line end with the n, and the last one stays because nothing
  // comes after it.
  char text[] = "a\\nb\\\\n\\";
  unescape_text(text);
  EXPECT_STREQ(text, "a\nb\\\n\\");
  std::string a = file("a.cfg", "[t]\nT = one\\ntwo\n[u]\nU = x\\n\n");
  MessageSet* set = keep(load_messages(nullptr, a.c_str()));
  ASSERT_NE(set, nullptr);
  unescape_messages(set);
  EXPECT_STREQ(get_message(set, 0, "T"), "one\ntwo");
  EXPECT_STREQ(get_message(set, 1, "U"), "x\n");
}

TEST_F(Messages, NullSetsAndBadIndexesGiveNullOrMinusOne) {
  EXPECT_EQ(find_section(nullptr, "x"), -1);
  EXPECT_EQ(section_name(nullptr, 0), nullptr);
  EXPECT_EQ(section_entry(nullptr, 0, 0), nullptr);
  EXPECT_EQ(get_message(nullptr, 0, "x"), nullptr);
  EXPECT_EQ(message_text(nullptr, 0), nullptr);
  EXPECT_EQ(new_section(nullptr, "x"), -1);
  EXPECT_EQ(put_parameter(nullptr, 0, "x = 1"), -1);
  EXPECT_EQ(set_entry(nullptr, 0, 0, "x"), -1);
  free_messages(nullptr);
  unescape_messages(nullptr);
  MessageSet* set = keep(new_messages());
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(find_section(set, "x"), -1);
  EXPECT_EQ(section_entry(set, 0, 0), nullptr);
  // With no section yet, index 0 is already out of range; further down the section exists but has
  // no entry to override.
  EXPECT_EQ(add_entry(set->sections, 0, "x = 1", -1, 0), -1);
  EXPECT_EQ(override_entry(set->sections, 0, 0, "x = 1", -1, 0), -1);
  int s = add_section(set, "x");
  EXPECT_EQ(override_entry(set->sections, s, 0, "x = 1", -1, 0), -1);
  EXPECT_EQ(section_entry(set, s, -1), nullptr);
}

// ---- references decoded from a text are checked, and resolution is bounded ---------------

TEST_F(Messages, DecodedReferencesMustNameAnEntryTextOfThePool) {
  // First a copy with placeholders, to learn where the texts lie; the real file has the
  // same lengths, so the same layout.
  auto content = [](const std::string& valid, const std::string& inside,
                    const std::string& self, const std::string& grow) {
    // A file can contain text that looks like a stored reference. Loading into a new set keeps it
    // as written, so resolution itself has to check each number before following it.
    return "[var]\n"
           "A = one\n"
           "R1 = +(FFFFFFFF)\n"
           "R2 = +(00000000)\n"
           "R3 = +(" + valid + ");\n"
           "R4 = +(" + inside + ")\n"
           "R5 = +(" + self + ")\n"
           "R6 = x+(" + grow + ")\n"
           "R7 = +(0000001)\n";
  };
  std::string zero = "00000000";
  std::string probe = file("r.cfg", content(zero, zero, zero, zero));
  MessageSet* first = load_messages(nullptr, probe.c_str());
  ASSERT_NE(first, nullptr);
  std::int32_t ta = offset_of(first, section_entry(first, 0, 0));
  std::int32_t t5 = offset_of(first, section_entry(first, 0, 5));
  std::int32_t t6 = offset_of(first, section_entry(first, 0, 6));
  free_messages(first);
  // The file name must be the same too, since it lies in the pool ahead of the texts and its
  // length shifts their offsets.
  std::string real = file("r.cfg", content(hex8(ta), hex8(ta + 4), hex8(t5), hex8(t6)));
  MessageSet* set = keep(load_messages(nullptr, real.c_str()));
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(offset_of(set, section_entry(set, 0, 5)), t5);

  // A number that is refused is not used up: the '+' turns into $(ZLMNULL) and the brackets stay
  // as plain text. An accepted one disappears whole, as in R3, where 'one' is followed directly by
  // the ';'.
  EXPECT_STREQ(get_message(set, 0, "R1"), "$(ZLMNULL)(FFFFFFFF)");  // beyond the pool
  EXPECT_STREQ(get_message(set, 0, "R2"), "$(ZLMNULL)(00000000)");  // the file name
  EXPECT_STREQ(get_message(set, 0, "R3"), "one;");                  // an entry text
  EXPECT_EQ(std::string(get_message(set, 0, "R4")), "$(ZLMNULL)(" + hex8(ta + 4) + ")");
  EXPECT_STREQ(get_message(set, 0, "R7"), "$(ZLMNULL)(0000001)");   // not 8 digits
  // A text that names itself ends after the cap on followed references.
  EXPECT_EQ(std::string(get_message(set, 0, "R5")), "$(ZLMNULL)(" + hex8(t5) + ")");
  // Each pass through the text adds one x: one for the text itself and one for each followed
  // reference, hence the limit plus 1. The reference after that is refused like an invalid one.
  EXPECT_EQ(std::string(get_message(set, 0, "R6")),
            std::string(kMessageReferenceLimit + 1, 'x') + "$(ZLMNULL)(" + hex8(t6) + ")");
}

TEST_F(Messages, LongResolvedValuesAreCutAtTheBuffer) {
  // The different first letter marks where each copy begins, so a copy lost or shifted before the
  // cut would show.
  std::string base(200, 'a');
  base[0] = 'b';
  std::string a = file("a.cfg", "[var]\nL = " + base + "\n");
  std::string refs;
  // The line has 4 + 120 + 119 = 243 characters, so it is still read in one piece. Resolved, it
  // would need 120 * 200 + 119 = 24119.
  for (int i = 0; i < 120; ++i) refs += i ? " +" : "+";
  std::string b = file("b.cfg", "[var]\nL = " + refs + "\n");
  MessageSet* set = keep(load_messages(load_messages(nullptr, a.c_str()), b.c_str()));
  ASSERT_NE(set, nullptr);
  std::string full;
  for (int i = 0; i < 120; ++i) full += (i ? " " : "") + base;
  const char* v = get_message(set, 0, "L");
  ASSERT_NE(v, nullptr);
  // One place of the buffer is kept for the terminator.
  EXPECT_EQ(std::strlen(v), std::size_t(kMessageValueSize - 1));
  EXPECT_EQ(std::string(v), full.substr(0, kMessageValueSize - 1));
}

// ---- writing back ---------------------------------------------------------------------------

class Store : public Messages {
 protected:
  // base.cfg into a new set, user.cfg over it, then changes by program.
  MessageSet* build() {
    base_ = file("base.cfg",
                 "# base settings\n"
                 "[var]\n"
                 "A = 1\n"
                 "B = 2\n"
                 "  C = three\n"
                 "[path]\n"
                 "P = x;y\n");
    user_ = file("user.cfg",
                 "[var]\n"
                 "A = +;10\n"
                 "D = 4 ++ 5\n"
                 "G = g\n"
                 "[extra]\n"
                 "E = e\n");
    MessageSet* set = keep(load_messages(nullptr, base_.c_str()));
    EXPECT_EQ(load_messages(set, user_.c_str()), set);
    int var = find_section(set, "var");
    int path = find_section(set, "path");
    // B and Q are set in mode 1 and count as parameters, W in mode 0 does not. This difference
    // decides what store_parameters writes, so the mode has to be switched around each call and
    // left at 1.
    parameter_mode(1);
    EXPECT_EQ(put_parameter(set, var, "B = 20"), 0);
    parameter_mode(0);
    EXPECT_EQ(put_parameter(set, var, "W = 1"), 0);
    parameter_mode(1);
    EXPECT_EQ(put_parameter(set, path, "Q = q"), 0);
    // G stays in the set as an unset entry, which the two store functions treat differently.
    EXPECT_EQ(unset_parameter(set, var, "G"), 0);
    return set;
  }
  std::string base_, user_;
};

TEST_F(Store, APlantedLinkAtTheTemporaryNameIsNotFollowed) {
  MessageSet* set = build();
  const std::string out = dir_.file("out.cfg");
  const std::string victim = dir_.file("victim");
  ASSERT_TRUE(testkit::write_bytes(out, "old contents\r\n"));
  ASSERT_TRUE(testkit::write_bytes(victim, "keep me"));
  // The temporary name is already taken by a link to another file. The store must still succeed
  // without writing through the link or removing it.
  ASSERT_EQ(::symlink(victim.c_str(), dir_.file("messages.tmp").c_str()), 0);
  ASSERT_EQ(store_messages(set, out.c_str()), 0);
  EXPECT_EQ(testkit::read_bytes(victim), "keep me");
  EXPECT_EQ(testkit::read_bytes(out).substr(0, 7), "[var]\r\n");
  struct stat st;
  // lstat describes the link itself; stat would follow it and report the victim as a regular file.
  ASSERT_EQ(::lstat(dir_.file("messages.tmp").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(Store, StoreMessagesWritesEverySectionAndEntryWithCrLf) {
  MessageSet* set = build();
  std::string out = dir_.file("out.cfg");
  ASSERT_TRUE(testkit::write_bytes(out, "old contents\r\n"));
  ASSERT_EQ(store_messages(set, out.c_str()), 0);
  // G is written although it is unset, and W although it is no parameter. C keeps its leading
  // blanks, which are dropped when a text overrides another but not when it loads into a new set.
  // The comment of base.cfg was never stored and does not return.
  const std::string expected =
      "[var]\r\n"
      "A = +;10\r\n"
      "B = 20\r\n"
      "  C = three\r\n"
      "D = 4 ++ 5\r\n"
      "G = g\r\n"
      "W = 1\r\n"
      "[path]\r\n"
      "P = x;y\r\n"
      "Q = q\r\n"
      "[extra]\r\n"
      "E = e\r\n";
  EXPECT_EQ(testkit::read_bytes(out), expected) << testkit::hex(testkit::read_bytes(out));
  EXPECT_FALSE(testkit::exists(dir_.file("messages.tmp")));
  // The written texts now come from the stored file, numbered with the header lines.
  EXPECT_EQ(source_of(set, section_entry(set, 0, 0)), "from '" + out + "' line 2");
  // Three headers and nine entries make 12 lines, and E is the last of them.
  EXPECT_EQ(source_of(set, section_entry(set, 2, 0)), "from '" + out + "' line 12");
  // Loaded again, the file gives the same values.
  MessageSet* again = keep(load_messages(nullptr, out.c_str()));
  ASSERT_NE(again, nullptr);
  EXPECT_STREQ(get_message(again, 0, "B"), "20");
  EXPECT_STREQ(get_message(set, 0, "A"), "1;10");
  // The file holds only the newest text, '+;10'. Loaded alone it has nothing beneath it, while the
  // set in memory still has its chain and gives '1;10'.
  EXPECT_STREQ(get_message(again, 0, "A"), "$(ZLMNULL);10");
}

TEST_F(Store, StoreParametersWritesTheFilesOwnAndTheProgramsParameters) {
  MessageSet* set = build();
  ASSERT_EQ(store_parameters(set, user_.c_str()), 0);
  // A, D and E came from user.cfg; B and Q are parameters set by program. C and P belong to
  // base.cfg, W is no parameter and G is unset, so they are left out. The [path] header is written
  // because Q needs it, although user.cfg had no such section.
  const std::string expected =
      "[var]\r\n"
      "A = +;10\r\n"
      "B = 20\r\n"
      "D = 4 ++ 5\r\n"
      "[path]\r\n"
      "Q = q\r\n"
      "[extra]\r\n"
      "E = e\r\n";
  EXPECT_EQ(testkit::read_bytes(user_), expected) << testkit::hex(testkit::read_bytes(user_));
  EXPECT_FALSE(testkit::exists(dir_.file("messages.tmp")));
  EXPECT_EQ(source_of(set, section_entry(set, 1, 1)), "from '" + user_ + "' line 6");
  // The program's parameters now come from user.cfg, so the base file gets back only its
  // own versions, found down the chains.
  ASSERT_EQ(store_parameters(set, base_.c_str()), 0);
  EXPECT_EQ(testkit::read_bytes(base_),
            "[var]\r\n"
            "A = 1\r\n"
            "B = 2\r\n"
            "  C = three\r\n"
            "[path]\r\n"
            "P = x;y\r\n");
}

TEST_F(Store, TargetNamedWithBackslashesIsWrittenInItsDirectory) {
  std::string a = file("a.cfg", "[s]\nK = v\n");
  MessageSet* set = keep(load_messages(nullptr, a.c_str()));
  ASSERT_NE(set, nullptr);
  ASSERT_TRUE(platform::make_directory(dir_.file("sub")));
  // Both backslashes must act as separators. If they were taken as part of the name, sub/out.cfg
  // would not exist, and the temporary file would belong to the wrong folder.
  std::string target = dir_.sys() + "\\sub\\out.cfg";
  ASSERT_EQ(store_messages(set, target.c_str()), 0);
  EXPECT_EQ(testkit::read_bytes(dir_.file("sub/out.cfg")), "[s]\r\nK = v\r\n");
  EXPECT_FALSE(testkit::exists(dir_.file("sub/messages.tmp")));
  EXPECT_FALSE(testkit::exists(dir_.file("messages.tmp")));
}

}  // namespace
