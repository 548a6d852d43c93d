// Operation parameters: the 140 numbers and texts of an operation, their text file and the
// zone conversion of the lengths.
#include "zonedata/params.h"

#include <cstring>
#include <string>

#include "core/channels.h"
#include "core/fixed_text.h"
#include "core/hooks.h"
#include "core/ident.h"
#include "core/labels.h"
#include "core/numeric.h"
#include "core/profile.h"
#include "core/toolname.h"
#include "core/fileunits.h"
#include "platform/fs.h"
#include "zonedata/zonelengths.h"

// Reads, writes and converts the parameter set of an operation, held as an array of numbers and a
// parallel array of blank-padded texts, with one file line per parameter in number order. Reading
// goes from a name to a channel to lines, and lioutn then converts the lengths; writing runs the
// other way, converting back first. The array forms do the work and the OperationParameters forms
// forward to them. Failure is mostly reported through the data: the first value becomes 0.
ZLM_IDENT("params.cpp ZLM")

namespace zonedata {

using namespace core;

// Entry i - 1 belongs to parameter i. The kind decides both how a line is laid out and read and
// whether the value is scaled, so changing one changes the meaning of files already written.
const std::int8_t PARAM_KIND[kParameterCount] = {
    0, 0, 1, 1, 1, 1, 1, 0, 1, 1,  // 1-10
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 11-20
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 21-30
    0, 0, 0, 0, 0, 1, 1, 1, 0, 0,  // 31-40
    1, 0, 1, 0, 0, 0, 0, 1, 1, 0,  // 41-50
    0, 0, 0, 0, 0, 1, 0, 1, 1, 0,  // 51-60
    2, 2, 2, 2, 2, 2, 2, 2, 2, 0,  // 61-70
    1, 1, 0, 0, 1, 0, 0, 0, 1, 0,  // 71-80
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 81-90
    1, 1, 1, 1, 1, 0, 0, 0, 0, 0,  // 91-100
    0, 1, 1, 1, 1, 0, 0, 1, 1, 1,  // 101-110
    1, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 111-120
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 121-130
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 131-140
};

// Entries of -1 stand exactly where PARAM_KIND has 2. parameter_line adds a label only for a
// number above 0, so both -1 and 0 give a line without one.
const std::int16_t PARAM_LABEL[kParameterCount] = {
    197, 198, 70,  199, 87,  203, 85,  339, 72,  84,   // 1-10
    153, 126, 63,  64,  65,  66,  68,  181, 102, 108,  // 11-20
    82,  136, 96,  98,  94,  100, 106, 201, 202, 204,  // 21-30
    205, 206, 207, 200, 228, 229, 230, 231, 176, 252,  // 31-40
    253, 254, 255, 258, 266, 307, 308, 311, 312, 321,  // 41-50
    324, 340, 341, 342, 343, 344, 345, 346, 347, 358,  // 51-60
    -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  350,  // 61-70
    351, 352, 353, 354, 355, 356, 357, 359, 360, 0,    // 71-80
    -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,   // 81-90
    361, 362, 363, 364, 365, 366, 367, 368, 369, 370,  // 91-100
    371, 372, 373, 374, 375, 376, 377, 378, 379, 380,  // 101-110
    381, 382, 383, 0,   0,   0,   0,   0,   0,   0,    // 111-120
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,    // 121-130
    -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,   // 131-140
};

namespace {

// Must equal the width of the F14.5 and E14.7 fields in number_field, since lioutl cuts the number
// out of the line by this width alone.
constexpr int kNumberWidth = 14;
constexpr int kNameLength = 512;
constexpr int kParameter44 = 44;
constexpr float kWrittenMark = 3.0f;
constexpr std::string_view kBlankNumberLine = "0.00000   :  ";

// Parameter i's text element.
char* text_at(char* texts, int text_length, int i) {
  // Parameters count from 1 and elements follow each other without terminators. The casts come
  // before the product so that it is formed in size_t, not int.
  return texts + std::size_t(i - 1) * std::size_t(text_length);
}
const char* text_at(const char* texts, int text_length, int i) {
  return texts + std::size_t(i - 1) * std::size_t(text_length);
}

// Copies a text into a fixed-length element, cut or blank-padded.
void put_cut(char* element, int length, std::string_view text) {
  // An empty text blanks the whole element, which is how the callers clear one; a length of 0 or
  // less writes nothing.
  if (length <= 0) return;
  const std::size_t n = text.size() < std::size_t(length) ? text.size() : std::size_t(length);
  if (n > 0) std::memcpy(element, text.data(), n);
  std::memset(element + n, ' ', std::size_t(length) - n);
}

// The value in F14.5, or in E14.7 when it does not fit.
std::string number_field(float value) {
  std::string field;
  internal_write("(F14.5)", {value}, field);
  // A Fortran field that is too narrow comes back filled with asterisks. 100000000 would need 15
  // characters in F14.5, so it goes out in E14.7, which keeps the 14 columns.
  if (field.find('*') != std::string::npos) internal_write("(E14.7)", {value}, field);
  return field;
}

// The label of a label line: its text up to its stored length, or up to and including the
// first character of its first ". .".
std::string label_text(int line) {
  if (line < 1 || line > kLabelEntries) return {};
  const LabelEntry& e = tbtext().half[kLabelsTexte].entry(line);
  const std::string_view text(e.text, kLabelText);
  const std::size_t dots = text.find(". .");
  // Keeps the first dot of the leader and drops the rest: "Depth . . . ." gives "Depth .".
  if (dots != std::string_view::npos) return std::string(text.substr(0, dots + 1));
  int n = e.number;
  if (n < 0) n = 0;
  // The stored length is clamped to 0 to kLabelText, so a bad count in the entry cannot carry
  // substr past the fixed-width text.
  if (n > kLabelText) n = kLabelText;
  return std::string(text.substr(0, std::size_t(n)));
}

// Line i of the file.
std::string parameter_line(int i, const float* values, const char* texts, int text_length) {
  // A text parameter 61 holding "AB" gives " 61 :AB" and its padding; a number parameter 3 of 12.5
  // gives "      12.50000   :   3", then its label if it has one.
  std::string line;
  if (param_kind(i) == kParamText) {
    line = format("%3d :", i);
    if (text_length > 0) line.append(text_at(texts, text_length, i), std::size_t(text_length));
  } else {
    line = number_field(values[i - 1]) + "   : " + format("%3d", i);
    const int label = param_label(i);
    if (label > 0) line += " " + label_text(label);
  }
  if (line.size() > std::size_t(kParameterLine)) line.resize(std::size_t(kParameterLine));
  return line;
}

// The text of a text line.
void read_text(std::string_view line, char* element, int length) {
  // A text parameter may stand in the file as a number line of value 0, such as "0.00000   :  61".
  // That counts as an empty text; otherwise " 61" would be taken as the content.
  if (line.find(kBlankNumberLine) != std::string_view::npos) {
    put_cut(element, length, {});
    return;
  }
  // Only the first colon separates, so colons inside the text survive. A line without a colon is
  // taken whole.
  const std::size_t colon = line.find(':');
  put_cut(element, length, colon == std::string_view::npos ? line : line.substr(colon + 1));
}

}  // namespace

// Governs reading, clearing and scaling; ecoutl does not use it and writes all kParameterCount
// lines.
int parameter_count() {
  return profile().early_parameter_reader ? kEarlyParameterCount : kParameterCount;
}

// ---- OperationParameters ------------------------------------------------------------------

OperationParameters::OperationParameters() {
  for (float& v : values) v = 0.0f;
  // Blanks, not zeros: the texts are fixed-length elements without a terminator, padded as put_cut
  // does.
  std::memset(texts, ' ', sizeof texts);
}

std::string_view OperationParameters::text(int i) const {
  return trimmed(texts[i - 1], kParameterText);
}

// The number counts from 1 and is not checked; the caller must keep it within 1 to
// kParameterCount. A longer text is cut to kParameterText.
void OperationParameters::set_text(int i, std::string_view text) {
  put_cut(texts[i - 1], kParameterText, text);
}

// ---- clearing and conversion --------------------------------------------------------------

void rzout(float* values, char* texts, int text_length) {
  // Entries beyond parameter_count() keep their old content.
  const int count = parameter_count();
  for (int i = 1; i <= count; ++i) {
    values[i - 1] = 0.0f;
    put_cut(text_at(texts, text_length, i), text_length, {});
  }
}

void cvout(float* values) {
  float gap = 0.0f, scale = 1.0f;
  ligap(gap);
  liech(scale);
  // The gap goes onto parameter 10 before the scaling and applies even at scale 1, hence its place
  // ahead of the early return. With gap 0.5 and scale 2, a parameter 10 of 3 becomes 3.5, then 7
  // as a length.
  values[9] += gap;
  if (scale == 1.0f) return;
  const int count = parameter_count();
  for (int i = 1; i <= count; ++i)
    if (param_kind(i) == kParamLength) values[i - 1] *= scale;
}

void cvouti(float* values) {
  float gap = 0.0f, scale = 1.0f;
  ligap(gap);
  liech(scale);
  // Undoes cvout in one step less: the gap is already scaled in the value, so gap x scale comes
  // off before the division. With gap 0.5 and scale 2, 7 becomes 6, then 3.
  values[9] -= gap * scale;
  if (scale == 1.0f) return;
  const int count = parameter_count();
  for (int i = 1; i <= count; ++i)
    if (param_kind(i) == kParamLength) values[i - 1] /= scale;
}

// ---- the lines of a channel -----------------------------------------------------------------

void lioutl(int channel, float* values, char* texts, int text_length) {
  // Clearing first lets a short file be accepted: parameters after its last line stay 0 or blank.
  rzout(values, texts, text_length);
  const int count = parameter_count();
  for (int i = 1; i <= count; ++i) {
    char line[kParameterLine];
    FileStatus st = 0;
    chan_read_f(channel, line, kParameterLine, st);
    // The end of the file is a normal end and leaves the first value as read, whereas another
    // status or an unreadable number sets it to 0. Values read before the failure stay in the
    // arrays.
    if (st == ZF_EOF) return;
    if (st != ZF_OK) {
      values[0] = 0.0f;
      return;
    }
    const std::string_view whole(line, kParameterLine);
    if (param_kind(i) == kParamText) {
      read_text(whole, text_at(texts, text_length, i), text_length);
      continue;
    }
    float v = 0.0f;
    FileStatus rs = 0;
    // With f14.0 a decimal point in the field takes precedence, and digits without a point read as
    // a whole number.
    if (internal_read(whole.substr(0, kNumberWidth), "(f14.0)", {&v}, rs) < 0) {
      values[0] = 0.0f;
      return;
    }
    values[i - 1] = v;
  }
}

FileStatus ecoutl(int channel, float* values, const char* texts, int text_length) {
  // Changes the caller's array, not just the file: parameter 44 holds the mark after the call.
  values[kParameter44 - 1] = kWrittenMark;
  FileStatus first = ZF_OK;
  for (int i = 1; i <= kParameterCount; ++i) {
    FileStatus st = 0;
    chan_write_f(channel, parameter_line(i, values, texts, text_length), st);
    // Writing goes on after a failed line, and the first bad status is the one returned.
    if (st != ZF_OK && first == ZF_OK) first = st;
  }
  return first;
}

// ---- files ------------------------------------------------------------------------------

void lioutf(std::string_view name, float* values, char* texts, int text_length) {
  int channel = -1;
  FileStatus st = 0;
  chan_open_f(channel, name, 1, st);
  if (st != ZF_OK) {
    // The arrays are not cleared here: when the file does not open, everything but the first value
    // keeps its former content.
    values[0] = 0.0f;
    return;
  }
  lioutl(channel, values, texts, text_length);
  chan_close(channel, st);
}

void ecoutf(std::string_view name, float* values, const char* texts, int text_length) {
  // The lines go to a temporary beside the target, which replaces it once they are all
  // written and synced; until then the old file stays whole.
  const std::string target = trimmed_string(name.data(), int(name.size()));
  platform::FileReplacement replacement(target);
  int channel = -1;
  // Starting from a failure status sends an empty name or an unusable replacement down the same
  // path as a failed open.
  FileStatus st = ZF_CREATE;
  if (!target.empty() && replacement.ok()) chan_open(channel, replacement.temp().c_str(), 2, st);
  if (st != ZF_OK) {
    values[0] = 0.0f;
    return;
  }
  const FileStatus ws = ecoutl(channel, values, texts, text_length);
  FileStatus cs = 0;
  // The channel is closed before the commit, so a failure that shows only at closing still keeps
  // the old file in place.
  chan_close(channel, cs);
  if (ws == ZF_OK && cs == ZF_OK && replacement.commit()) {
    if (!replacement.warning().empty()) warning(target + ": " + replacement.warning());
    return;
  }
  replacement.discard();
  values[0] = 0.0f;
  warning("ecoutf : cannot write " + target);
}

void lioutb(int n, float* values, char* texts, int text_length) {
  char name[kNameLength];
  nomout(n, name, kNameLength, ".par");
  lioutf(std::string_view(name, kNameLength), values, texts, text_length);
}

void ecoutb(int n, float* values, const char* texts, int text_length) {
  // This call is made here and not in ecoutf, so a direct caller of ecoutf gets whatever labels
  // tbtext() holds at that moment.
  litexte();
  char name[kNameLength];
  nomout(n, name, kNameLength, ".par");
  ecoutf(std::string_view(name, kNameLength), values, texts, text_length);
}

void lioutn(int n, float* values, char* texts, int text_length) {
  lioutb(n, values, texts, text_length);
  cvout(values);
}

void ecoutn(int n, float* values, const char* texts, int text_length) {
  // Converts the caller's array in place and does not convert it back. A caller that goes on using
  // the values should write through ecout, which works on a copy.
  cvouti(values);
  ecoutb(n, values, texts, text_length);
}

void liout(float* values, char* texts, int text_length) { lioutn(0, values, texts, text_length); }

bool ecout(const float* values, const char* texts, int text_length) {
  // Copies: the caller's arrays are not changed.
  OperationParameters copy;
  for (int i = 1; i <= kParameterCount; ++i) {
    copy.values[i - 1] = values[i - 1];
    // With a text_length of 0 or less the texts are not read and the copy's stay blank.
    if (text_length > 0)
      put_cut(copy.texts[i - 1], kParameterText,
              std::string_view(text_at(texts, text_length, i), std::size_t(text_length)));
  }
  ecoutn(0, copy);
  // The first value doubles as the failure signal, so a set whose parameter 1 is 0 gives false
  // even when the file was written.
  return copy.values[0] != 0.0f;
}

// ---- the same on an OperationParameters -----------------------------------------------------

void liout(OperationParameters& set) { liout(set.values, &set.texts[0][0], kParameterText); }
// Drops the result of the array form; a caller that must know whether the write succeeded needs
// that form.
void ecout(const OperationParameters& set) { ecout(set.values, &set.texts[0][0], kParameterText); }
void lioutn(int n, OperationParameters& set) { lioutn(n, set.values, &set.texts[0][0], kParameterText); }
void ecoutn(int n, OperationParameters& set) { ecoutn(n, set.values, &set.texts[0][0], kParameterText); }
void lioutb(int n, OperationParameters& set) { lioutb(n, set.values, &set.texts[0][0], kParameterText); }
void ecoutb(int n, OperationParameters& set) { ecoutb(n, set.values, &set.texts[0][0], kParameterText); }
void lioutf(std::string_view name, OperationParameters& set) {
  lioutf(name, set.values, &set.texts[0][0], kParameterText);
}
void ecoutf(std::string_view name, OperationParameters& set) {
  ecoutf(name, set.values, &set.texts[0][0], kParameterText);
}
void lioutl(int channel, OperationParameters& set) { lioutl(channel, set.values, &set.texts[0][0], kParameterText); }
FileStatus ecoutl(int channel, OperationParameters& set) {
  return ecoutl(channel, set.values, &set.texts[0][0], kParameterText);
}
bool param_int(const float* values, int i, int& out) {
  // The range test comes before the indexing; for a number outside it, `out` is left as it was.
  if (i < 1 || i > kParameterCount) return false;
  return core::truncate_checked(double(values[i - 1]), out);
}

bool param_int(const OperationParameters& set, int i, int& out) { return param_int(set.values, i, out); }

void cvout(OperationParameters& set) { cvout(set.values); }
void cvouti(OperationParameters& set) { cvouti(set.values); }
void rzout(OperationParameters& set) { rzout(set.values, &set.texts[0][0], kParameterText); }

}  // namespace zonedata
