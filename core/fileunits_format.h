// Formats and number spelling of the unit layer (see core/fileunits.h for the rules).
//
// The spelling routines are the one place where a number becomes text in a fixed field;
// other services that need a field of the same spelling call them.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"
#include "core/fileunits.h"

namespace core {

// ---------------------------------------------------------------------------------------
// Number spelling. Each appends exactly w characters (w asterisks when the value does not
// fit), or the shortest spelling when w is 0.

// Iw.m (m < 0: no minimum digits). Iw.0 writes a zero as blanks.
void spell_integer(std::string& out, long long v, int w, int m = -1);
// Fw.d.
void spell_fixed(std::string& out, double v, int w, int d);
// Ew.d[Ee] with the exponent letter ('E' or 'D'); e <= 0: two digits, three without the
// letter for exponents from 100 to 999.
void spell_exponent(std::string& out, double v, int w, int d, int e = 0, char letter = 'E');
// Gw.d[Ee].
void spell_general(std::string& out, double v, int w, int d, int e = 0);
// The list-directed spellings (without the separating blank).
void spell_list_integer(std::string& out, long long v);
void spell_list_real(std::string& out, double v, int significant);  // 7 or 15

inline std::string fixed_text(double v, int w, int d) {
  std::string s;
  spell_fixed(s, v, w, d);
  return s;
}

// ---------------------------------------------------------------------------------------
// Reading numbers from fields (blanks ignored; an empty field is 0).

// An integer field; false when it is not an integer or does not fit 32 bits.
bool read_integer_field(std::string_view field, int& v);
// A real field with d implied decimals when it holds no decimal point.
bool read_real_field(std::string_view field, int d, double& v);
// A free-format value (list-directed): integers, decimals, exponents with E or D.
bool read_list_real(std::string_view token, double& v);
bool read_list_integer(std::string_view token, int& v);
// Whether a real read rounds to a finite 4-byte real: a value beyond that range is no value
// of a 4-byte item (ZF_READ, as a letter in the field), never an infinity.
bool fits_float(double v);

// ---------------------------------------------------------------------------------------
// A parsed format.

struct FormatNode {
  enum Op : char {
    A = 'A', I = 'I', F = 'F', E = 'E', D = 'D', G = 'G',  // data descriptors
    X = 'X', T = 'T', TL = 'L', TR = 'R',                   // positions
    LITERAL = '\'', SLASH = '/', COLON = ':', GROUP = '(',
  };
  Op op = A;
  int repeat = 1;
  int w = -1, d = -1, m = -1, e = -1;  // -1: not given
  std::string text;                    // a literal
  std::vector<FormatNode> children;    // a group
  bool is_data() const { return op == A || op == I || op == F || op == E || op == D || op == G; }
};

class Format {
 public:
  explicit Format(std::string_view text);
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }  // why it does not parse
  const std::string& text() const { return text_; }
  const std::vector<FormatNode>& nodes() const { return nodes_; }
  std::size_t reversion() const { return reversion_; }  // index in nodes() where reversion starts
  bool has_data() const { return has_data_; }

 private:
  std::string text_;
  std::vector<FormatNode> nodes_;
  std::size_t reversion_ = 0;
  bool has_data_ = false;
  bool ok_ = false;
  std::string error_;
};

// The process-wide parse of a format text, parsed on first use and kept in a cache of
// kFormatCacheSize texts at most; the caller's reference keeps it alive while it is in use,
// whatever the cache drops meanwhile.
inline constexpr std::size_t kFormatCacheSize = 4096;
std::shared_ptr<const Format> cached_format(std::string_view text);

// ---------------------------------------------------------------------------------------
// The transfer engine, over record sinks and sources (a unit, a text, the console).

class RecordSink {
 public:
  virtual FileStatus put(std::string_view record) = 0;

 protected:
  ~RecordSink() = default;
};

class RecordSource {
 public:
  // The next record (valid until the next call); ZF_EOF at the end.
  virtual FileStatus next(std::string_view& record) = 0;

 protected:
  ~RecordSource() = default;
};

// Each returns 0 or a failure code, with `reason` saying why.
FileStatus format_write(const Format& f, Items items, RecordSink& sink, std::string& reason);
FileStatus format_read(const Format& f, Refs refs, RecordSource& source, std::string& reason);
void list_write(Items items, std::string& record);
FileStatus list_read(Refs refs, RecordSource& source, std::string& reason);

}  // namespace core
