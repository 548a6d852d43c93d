// Tool file names: the one rule by which every program names each file of operation (tool)
// number n.
//
// Each file of operation n is named "outil" + number + suffix (the suffix carries its point:
// ".par", ".usi", ".zma", ...). The number is empty for n = 0; otherwise n mod 10000 in
// decimal, followed, when n div 10000 is not 0, by a point and n div 10000 (operation 7 gives
// outil7.par, 10000 outil0.1.par, 30007 outil7.3.par). The file lives in $ZLMZONE, except for
// operation 0, whose files live in $TMP (outil.par). The tool store's lock outil<n>.lck is
// named elsewhere, with the full n.
//
// The rule exists for fixed-length callers (nomout: char* + length, blank-padded, see
// strings.h) and for terminated-text callers (crenom_name, crenom_path), with the same names.
//
// The earlier build (passlink, contoursel) names the files of operation n >= 1 with n written
// in full and no point part, and those of n < 1 in $TMP: nomouts. Programs call nomout, which
// takes the earlier form when the build profile says so (core::profile().nomouts); nomouts is
// the earlier form whatever the profile.
#pragma once

#include <string>
#include <string_view>

namespace core {

// The name of a file of operation n before resolution, as nomout builds it:
// "$ZLMZONE/outil" + number + suffix, or "$TMP/outil" + suffix for n = 0. The suffix is taken
// at its full length. tool_file_name_early is the earlier build's form.
std::string tool_file_name(int n, std::string_view suffix);
std::string tool_file_name_early(int n, std::string_view suffix);
// ToolFileName: the one rule that names every file of operation n.
inline constexpr auto* ToolFileName = &tool_file_name;

// An operation number that names files: 0 or above. The rule gives a negative number no
// name of its own (its n mod 10000 and n div 10000 would make outil-1.usi, outil0.-1.usi or
// outil-3648.-214748.usi): a program refuses one with its parameter error before it names
// any file, and tool_file names none.
constexpr bool names_files(int n) { return n >= 0; }

// The file of operation n with the suffix as a program opens it: nomout's name, resolved,
// without its trailing blanks; empty for a number that names no file (names_files). The one
// routine of the programs for it.
std::string tool_file(int n, std::string_view suffix);

// Builds the name of the file of operation n with the suffix (tool_file_name, or
// tool_file_name_early when the profile asks for the earlier form), resolves it with
// resolve_name_f into out (fixed-length, out_length bytes) and left-justifies it. The status
// of the resolution is not returned: for a file that does not exist yet, out holds the
// expanded name.
void nomout(int n, char* out, int out_length, const char* suffix, int suffix_length);
inline void nomout(int n, char* out, int out_length, std::string_view suffix) {
  nomout(n, out, out_length, suffix.data(), int(suffix.size()));
}

// The earlier form, whatever the profile: n < 1 gives "$TMP/outil" + suffix, otherwise
// "$ZLMZONE/outil" + n in full + suffix; resolved and left-justified as nomout.
void nomouts(int n, char* out, int out_length, const char* suffix, int suffix_length);
inline void nomouts(int n, char* out, int out_length, std::string_view suffix) {
  nomouts(n, out, out_length, suffix.data(), int(suffix.size()));
}

// An operation number as text (fixed-length out, cut or blank-padded): n below 10001 as the
// integer format "(i5)", otherwise "(i3,a2,i2)" of n mod 10000, the two characters of
// separator and n div 10000; then every blank removed. As with any integer format, a value
// that does not fit its field is written as stars (12345 gives "***" + separator + "1").
void numout(int n, const char* separator, char* out, int out_length);

// The number part of the tool file name as a terminated text: "" for 0, "%d" of n mod 10000,
// or "%d.%d" of n mod 10000 and n div 10000 when the latter is not 0. The text lives in one
// of 5 buffers used in turn, so up to 5 results stay valid at once.
constexpr int kCrenomNumBuffers = 5;
const char* crenom_num(int n);

// "outil" + crenom_num(n) + suffix (none when suffix is null), in one process-wide buffer of
// kCrenomNameSize bytes (valid until the next call; a longer name is cut).
constexpr int kCrenomNameSize = 1024;
const char* crenom_name(int n, const char* suffix);

// "$ZLMZONE/" (or "$TMP/" for n = 0) + crenom_name(n, suffix), expanded in place with
// expand_path_c in one process-wide buffer of kCrenomPathSize bytes (valid until the next
// call). When the expansion fails, the buffer holds the name unexpanded.
constexpr int kCrenomPathSize = 1024;
const char* crenom_path(int n, const char* suffix);

// The operation number in a file name: searching back from the end of the name, but not past
// its last slash or backslash, for "outil", reads "%d.%d." after it (from the start of the
// name when there is none) and returns second x 10000 + first, 0 standing for what is
// missing. So "C:\zone\outil7.3.usi" gives 30007 and "outil.par" gives 0.
int crenom_parse(const char* name);

}  // namespace core
