// Operation parameters: the parameter set of one machining operation and its text file.
//
// OperationParameters: 140 numbers (32-bit floats) and 140 texts, numbered from 1. The
// routines take the two arrays of the caller as they are: values[i - 1] is parameter i, and
// the texts are one block of 140 elements of `text_length` characters each (blank-padded,
// element i at texts + (i - 1) x text_length); every routine also has a form that takes an
// OperationParameters (texts of 80 characters). Parameter 1 equal to 0 means that no usable
// file was read (or, after a write, that the file could not be written). Parameter 44 is set
// to 3.0 whenever a set is written.
//
// PARAM_KIND (one entry per parameter):
//   0 plain number  1-2, 8, 21-35, 39-40, 42, 44-47, 50-55, 57, 60, 70, 73-74, 76-78, 80,
//                   96-101, 106-107, 112-130
//   1 length        3-7, 9-20, 36-38, 41, 43, 48-49, 56, 58-59, 71-72, 75, 79, 91-95,
//                   102-105, 108-111 (converted by the zone scale)
//   2 text          61-69, 81-90, 131-140
// PARAM_LABEL: the line of the label texts ("?TXT/texte.$ZLMLANG", loaded by litexte into
// core::tbtext) that names a number in the file; 0 for a number without a label, -1 for a
// text.
//
// ParameterFile ($TMP/outil.par for operation 0, outil<n>.par of the tool file name rule
// otherwise): 140 text lines ended by CR LF, line i holding parameter i, trailing blanks
// not written, each line made in a 100-character buffer:
//   number with a label  "(F14.5,A,I3,A,A)": the value, "   : ", the number, one blank and
//                        the label (the label line's text up to its stored length, or, when
//                        the text holds ". .", up to and including the first character of
//                        the first ". .")            "       1.50000   :   3 Diameter ."
//   number, no label     "(F14.5,A,I3,A)"            "       0.00000   : 114"
//   text                 "(I3,' :',A)"               " 61 :FINISHING" (cut to 95 characters)
// A value too wide for F14.5 (1e8 and above, -1e7 and below) is written in the 14 columns of
// "(E14.7)" (" 0.1234568E+09"), which the reader takes back.
// On reading, lines are taken into a 100-character buffer: a number from columns 1 to 14 as
// "(f14.0)" (blanks ignored, a blank field is 0, no decimal point: a whole number, an
// exponent accepted); a text is everything after the first ':' of the line (the whole line
// when there is none), blank when the line holds "0.00000   :  ". A file of fewer than 140
// lines leaves the rest 0 and blank; a line that does not read as a number where one is
// expected (a value beyond the range of a 4-byte real among them: 1e39), a read error (a
// last line without its line end included) or a line longer than 1023 characters sets
// parameter 1 to 0 and ends the parse.
//
// Zone conversion (scale s from liech, gap g from ligap, zonedata/zonelengths.h): in memory a
// length is the file value x s, and parameter 10 is (file value + g) x s; when s is exactly 1
// the lengths are neither multiplied nor divided (parameter 10 is still shifted by g).
//
// Writing is safe against a failed write: the lines go to a temporary file beside the target
// (platform::FileReplacement) that replaces the target only once every line was written, the
// file closed and synced; otherwise it is removed, the target is left as it was, parameter 1 of the
// written array becomes 0 and the warning "ecoutf : cannot write <name>" is given.
//
// The earlier build of the reader (core::profile().early_parameter_reader) handles only the
// first 100 parameters: its arrays hold 100 values and 100 texts, the parse stops after line
// 100, and rzout, cvout and cvouti touch parameters 1 to 100 only. The writers always write
// 140 lines.
//
// Writing a set from a program or a generator:
//   OperationParameters set;                 // every value 0, every text blank
//   set.value(1) = 7.0f;  set.value(3) = 5.0f;  set.set_text(61, "FINISH");
//   ecoutb(7, set);      // $ZLMZONE/outil7.par with these file values, labels loaded
//   ecoutn(7, set);      // the same from zone units (converted back first, in place)
//   ecoutf(path, set);   // exactly that file, file values, with the labels loaded so far
// Each sets parameter 44 of the set to 3.0 and leaves parameter 1 at 0 when the file could
// not be written.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/status.h"

namespace zonedata {

using core::FileStatus;

constexpr int kParameterCount = 140;
constexpr int kEarlyParameterCount = 100;  // the earlier build's set
constexpr int kParameterText = 80;         // the texts of the sets built here
constexpr int kParameterLine = 100;        // the line buffer of the file

enum ParamKind : int { kParamNumber = 0, kParamLength = 1, kParamText = 2 };

// Entry i - 1 for parameter i.
extern const std::int8_t PARAM_KIND[kParameterCount];
extern const std::int16_t PARAM_LABEL[kParameterCount];
inline int param_kind(int i) { return PARAM_KIND[i - 1]; }
inline int param_label(int i) { return PARAM_LABEL[i - 1]; }

// The parameters that the reader and the conversion handle: 140, or 100 in the earlier build.
int parameter_count();

struct OperationParameters {
  float values[kParameterCount];
  char texts[kParameterCount][kParameterText];

  OperationParameters();  // cleared as by rzout
  float& value(int i) { return values[i - 1]; }
  float value(int i) const { return values[i - 1]; }
  // The text without its trailing blanks.
  std::string_view text(int i) const;
  // Cut or blank-padded to 80 characters.
  void set_text(int i, std::string_view text);
};

// ---- reading and writing a set ----
// The current set $TMP/outil.par, with the zone conversion (lioutn with operation 0).
void liout(float* values, char* texts, int text_length);
// Writes the current set with the zone conversion from copies of the arrays (texts cut or
// padded to 80 characters): the caller's arrays are not changed. False when the set could
// not be written (parameter 1 of the written copy 0, the writer's warning given).
bool ecout(const float* values, const char* texts, int text_length);
// Reads the set of operation n (lioutb), then converts it (cvout).
void lioutn(int n, float* values, char* texts, int text_length);
// Converts the array back to file units in place (cvouti), then writes it (ecoutb): the
// caller's array is left in file units with parameter 44 = 3.0.
void ecoutn(int n, float* values, const char* texts, int text_length);
// Reads the set of operation n without conversion (lioutf on its tool file name).
void lioutb(int n, float* values, char* texts, int text_length);
// Loads the labels (litexte), then writes the set of operation n without conversion.
void ecoutb(int n, float* values, const char* texts, int text_length);
// The same for a file given by name (system form; trailing blanks ignored). A file that
// cannot be opened: parameter 1 = 0, the rest untouched. ecoutf does not load the labels.
void lioutf(std::string_view name, float* values, char* texts, int text_length);
void ecoutf(std::string_view name, float* values, const char* texts, int text_length);
// Parses the lines of an open text channel (core/channels.h) into the set, after clearing it.
void lioutl(int channel, float* values, char* texts, int text_length);
// Sets parameter 44 to 3.0 and writes the 140 lines on an open text channel. Returns 0, or
// the status of the first line that could not be written (the others are still tried).
FileStatus ecoutl(int channel, float* values, const char* texts, int text_length);

// ---- integer parameters ----
// The integer that a program takes from parameter i: INT of the value (truncation toward
// zero), for the operation number P(2) and the mode codes (P(8), P(21), P(28), ...). False,
// with `out` unchanged, when the value is not finite or its truncation does not fit an int
// (1e20, -1e20): the program then refuses the set with its parameter file's error, as a set
// that could not be read, so that no file name, lock name or table is built from the value.
bool param_int(const float* values, int i, int& out);

// ---- conversion and clearing ----
void cvout(float* values);   // file units -> zone units
void cvouti(float* values);  // zone units -> file units
void rzout(float* values, char* texts, int text_length);

// ---- the same on an OperationParameters ----
void liout(OperationParameters& set);
void ecout(const OperationParameters& set);
void lioutn(int n, OperationParameters& set);
void ecoutn(int n, OperationParameters& set);
void lioutb(int n, OperationParameters& set);
void ecoutb(int n, OperationParameters& set);
void lioutf(std::string_view name, OperationParameters& set);
void ecoutf(std::string_view name, OperationParameters& set);
void lioutl(int channel, OperationParameters& set);
FileStatus ecoutl(int channel, OperationParameters& set);
bool param_int(const OperationParameters& set, int i, int& out);
void cvout(OperationParameters& set);
void cvouti(OperationParameters& set);
void rzout(OperationParameters& set);

}  // namespace zonedata
