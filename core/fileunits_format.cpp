// Formats, number spelling and the formatted and list-directed transfers of the unit layer.
#include "core/fileunits_format.h"

#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <unordered_map>

#include "core/ident.h"

// Turns numbers and texts into records and records back into values, driven by a parsed format or
// by list-directed rules. Parser turns a format text into a tree of FormatNode, which Format holds
// and cached_format shares between calls. Writer and Reader walk that tree with a cursor that
// hands out one array element at a time, and go back to the reversion point while items remain.
// ListReader and list_write do without a format and split or join values by separators. Statuses
// are 0 or negative, with the explanation left in the caller's reason string.
ZLM_IDENT("fileunits_format.cpp ZLM")

namespace core {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Right-justifies s in w characters, or w asterisks when it does not fit; w = 0 appends s.
void justify(std::string& out, std::string_view s, int w) {
  // Width 0 asks for the shortest spelling, so nothing is padded and nothing can overflow into
  // asterisks.
  if (w <= 0) {
    out += s;
  } else if (s.size() > std::size_t(w)) {
    out.append(std::size_t(w), '*');
  } else {
    out.append(std::size_t(w) - s.size(), ' ');
    out += s;
  }
}

// A width of 0 has no field to fill, so one asterisk still marks the value that could not be
// spelled.
void stars(std::string& out, int w) { out.append(std::size_t(w > 0 ? w : 1), '*'); }

// NaN and the infinities, in the widest spelling that fits.
void spell_special(std::string& out, double v, int w) {
  if (std::isnan(v)) {
    justify(out, "NaN", w);
    return;
  }
  bool neg = v < 0;
  std::string s = neg ? "-" : "";
  // The 8 is the length of "Infinity", and s holds only the sign so far. Minus infinity therefore
  // needs w of 9 for the long form, and w of 8 gives "-Inf" after four blanks. Width 0 has no
  // limit and takes the long form.
  s += (w == 0 || w >= int(s.size()) + 8) ? "Infinity" : "Inf";
  justify(out, s, w);
}

// The decimal digits of |v| rounded to `digits` significant digits and the decimal
// exponent x of the first digit (|v| ~ d.ddd x 10^x). v must be finite and not zero.
void significant(double v, int digits, std::string& mant, int& x) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific,
                         digits - 1);
  std::string_view s(buf, std::size_t(r.ptr - buf));
  std::size_t epos = s.find('e');
  mant.clear();
  for (char c : s.substr(0, epos))
    if (is_digit(c)) mant += c;
  x = 0;
  // std::from_chars does not accept a leading plus sign, so it is stepped over. A minus is left in
  // place and read as part of the number.
  std::from_chars(s.data() + epos + 1 + (s[epos + 1] == '+' ? 1 : 0), s.data() + s.size(), x);
}

// The fixed spelling of v with d decimals (sign for negative values, no padding).
std::string fixed_digits(double v, int d) {
  // The largest double has 309 digits before the point, so 330 leaves room for them, the sign and
  // the point, and d more for the decimals.
  std::string s(std::size_t(330 + d), '\0');
  auto r = std::to_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed, d);
  s.resize(std::size_t(r.ptr - s.data()));
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Number spelling.

void spell_integer(std::string& out, long long v, int w, int m) {
  // The magnitude is formed in unsigned arithmetic because negating the most negative long long
  // would overflow the signed type.
  unsigned long long mag = v < 0 ? 0ULL - (unsigned long long)v : (unsigned long long)v;
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, mag);
  std::string digits(buf, r.ptr);
  // With a minimum of 0 digits the value zero is spelled as nothing, which leaves a field of
  // blanks. A negative m means that no minimum was given.
  if (m == 0 && v == 0) digits.clear();
  // The zeros go in before the sign does, so m counts digits only: -7 with w = 6 and m = 3 becomes
  // "  -007".
  if (m > 0 && int(digits.size()) < m) digits.insert(0, std::size_t(m) - digits.size(), '0');
  if (v < 0) digits.insert(0, 1, '-');
  justify(out, digits, w);
}

void spell_fixed(std::string& out, double v, int w, int d) {
  if (!std::isfinite(v)) return spell_special(out, v, w);
  if (v == 0) v = 0.0;  // zero, negative zero included, has no sign
  std::string s = fixed_digits(v, d);
  // std::to_chars writes no point when it has no decimals, but the field must show one: 3 with d =
  // 0 is spelled "3.".
  if (d == 0) s += '.';
  // The zero is dropped only when the full form is too wide: 0.25 with d = 2 is "0.25" in width 4
  // and ".25" in width 3. If the shorter form does not fit either, justify fills the field with
  // asterisks.
  if (w > 0 && s.size() > std::size_t(w)) {
    // The zero before the point is optional.
    if (s.compare(0, 2, "0.") == 0) s.erase(0, 1);
    else if (s.compare(0, 3, "-0.") == 0) s.erase(1, 1);
  }
  justify(out, s, w);
}

// Spells v as 0.ddd followed by an exponent, so all d digits stand after the point. 12345.678 with
// w = 12 and d = 4 has the rounded digits 1235 and exponent 5, giving "0.1235E+05" after two
// blanks. A given e fixes the number of exponent digits, and an exponent that needs more turns the
// field into asterisks.
void spell_exponent(std::string& out, double v, int w, int d, int e, char letter) {
  if (!std::isfinite(v)) return spell_special(out, v, w);
  if (d < 1) d = 1;
  std::string mant;
  int x = 0;
  bool neg = v < 0;
  if (v == 0) {
    mant.assign(std::size_t(d), '0');
    x = 0;
  } else {
    significant(v, d, mant, x);
    // significant() places the point after the first digit. Moving it in front of that digit
    // divides the mantissa by ten, so the exponent grows by one.
    x += 1;  // 0.ddd form
  }
  int ax = x < 0 ? -x : x;
  std::string ex;
  char sign = x < 0 ? '-' : '+';
  if (e > 0) {
    std::string digits = std::to_string(ax);
    if (int(digits.size()) > e) return stars(out, w);
    ex = std::string(1, letter) + sign + std::string(std::size_t(e) - digits.size(), '0') + digits;
  } else if (ax <= 99) {
    ex = std::string(1, letter) + sign + (ax < 10 ? "0" : "") + std::to_string(ax);
  } else if (ax <= 999) {
    // A three-digit exponent gives up its letter so that the exponent part stays four characters
    // wide, as in "0.1000+151". parse_real accepts this bare sign form when reading.
    ex = std::string(1, sign) + std::to_string(ax);
  } else {
    return stars(out, w);
  }
  std::string s = neg ? "-0." : "0.";
  s += mant;
  s += ex;
  // As in spell_fixed, the zero before the point is given up when the field is one character
  // short. It sits at index 1 behind a minus sign and at index 0 otherwise.
  if (w > 0 && s.size() > std::size_t(w)) s.erase(neg ? 1 : 0, 1);
  justify(out, s, w);
}

// Chooses between fixed and exponent form by the size of the rounded value, keeping d significant
// digits either way. With w = 12 and d = 4, 123.456 has k = 3, so it is spelled with one decimal
// in 8 columns and followed by 4 blanks: "   123.5    ". 123456.0 has k = 6, above d, and goes to
// the exponent form.
void spell_general(std::string& out, double v, int w, int d, int e) {
  if (!std::isfinite(v)) return spell_special(out, v, w);
  if (d < 1) d = 1;
  // A fixed value ends where the mantissa of an exponent value would end, so the two forms line up
  // in a column. Four characters cover "E+05", and a given e needs the letter and the sign besides
  // its digits.
  int n = e > 0 ? e + 2 : 4;  // the blanks that stand for the exponent
  int k;
  if (v == 0) {
    k = 1;
  } else {
    std::string mant;
    int x;
    significant(v, d, mant, x);
    // k is the number of digits before the point. It comes from the rounded value, so 9999.96 with
    // d = 4 counts as 10000, has k = 5 and takes the exponent form.
    k = x + 1;
  }
  if (k >= 0 && k <= d && w - n > 0) {
    spell_fixed(out, v, w - n, d - (v == 0 ? 1 : k));
    out.append(std::size_t(n), ' ');
  } else {
    spell_exponent(out, v, w, d, e, 'E');
  }
}

void spell_list_integer(std::string& out, long long v) { spell_integer(out, v, 0, -1); }

// Shows sig significant digits in fixed form when the point falls within or just before them, and
// in exponent form otherwise. With sig = 7, 1234.5 gives "1234.500", 0.1 gives "0.1000000" and
// 1e10 gives "0.1000000E+11". Nothing is padded, as separators are the business of list_write.
void spell_list_real(std::string& out, double v, int sig) {
  if (!std::isfinite(v)) return spell_special(out, v, 0);
  if (v == 0) {
    out += "0.";
    out.append(std::size_t(sig - 1), '0');
    return;
  }
  std::string mant;
  int x;
  significant(v, sig, mant, x);
  int k = x + 1;
  if (k >= 0 && k <= sig) {
    // The k digits before the point and the sig - k after it add up to sig. fixed_digits rounds at
    // the same place as significant() did, so the carry that k allows for appears here too.
    std::string s = fixed_digits(v, sig - k);
    if (sig - k == 0) s += '.';
    out += s;
    return;
  }
  if (v < 0) out += '-';
  out += "0.";
  out += mant;
  out += 'E';
  out += k < 0 ? '-' : '+';
  int ak = k < 0 ? -k : k;
  if (ak < 10) out += '0';
  out += std::to_string(ak);
}

// ---------------------------------------------------------------------------------------
// Reading numbers.

namespace {

// Blanks count for nothing anywhere in a numeric field, not just at its ends, so "1 2" reads as
// 12.
std::string without_blanks(std::string_view field) {
  std::string s;
  s.reserve(field.size());
  for (char c : field)
    if (!is_blank(c)) s += c;
  return s;
}

// Accepts an optional sign and digits only, and leaves v untouched on failure. The limit is tested
// after each digit, so mag cannot overflow however long the input is.
bool parse_integer(std::string_view s, int& v) {
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  if (i == s.size()) return false;
  long long mag = 0;
  for (; i < s.size(); ++i) {
    if (!is_digit(s[i])) return false;
    mag = mag * 10 + (s[i] - '0');
    // One more than the largest int is let through here because it is valid with a minus sign. The
    // test after the sign is applied then refuses +2147483648 and keeps -2147483648.
    if (mag > 2147483648LL) return false;
  }
  if (neg) mag = -mag;
  if (mag > 2147483647LL) return false;
  v = int(mag);
  return true;
}

// A real in the forms of the fields: [sign] digits [. digits] [exponent], the exponent
// being E, D or Q with an optional sign, or a bare sign, followed by digits. Without a
// point the last d digits are decimals.
bool parse_real(std::string_view s, int d, double& v) {
  std::size_t i = 0;
  std::string num;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    if (s[i] == '-') num += '-';
    ++i;
  }
  std::string ip, fp;
  bool point = false;
  while (i < s.size() && (is_digit(s[i]) || (s[i] == '.' && !point))) {
    if (s[i] == '.') point = true;
    else (point ? fp : ip) += s[i];
    ++i;
  }
  if (ip.empty() && fp.empty()) return false;
  long long ex = 0;
  if (i < s.size()) {
    char c = upper(s[i]);
    if (c == 'E' || c == 'D' || c == 'Q') ++i;
    else if (c != '+' && c != '-') return false;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    if (i == s.size()) return false;
    for (; i < s.size(); ++i) {
      if (!is_digit(s[i])) return false;
      // The exponent stops growing once it reaches 100000, which keeps ex from overflowing. The
      // remaining digits are still checked.
      if (ex < 100000) ex = ex * 10 + (s[i] - '0');
    }
    if (neg) ex = -ex;
  }
  // The implied decimals are applied through the exponent: "12345" with d = 2 becomes 12345e-2, or
  // 123.45. A written exponent adds to this, so "12345E1" gives 1234.5. A point in the text
  // overrides d.
  if (!point && d > 0) ex -= d;
  num += ip.empty() ? "0" : ip;
  if (!fp.empty()) {
    num += '.';
    num += fp;
  }
  num += 'e';
  num += std::to_string(ex);
  double r = 0;
  auto res = std::from_chars(num.data(), num.data() + num.size(), r, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; overflow is not a number of this system.
    if (ex < 0) {
      v = num[0] == '-' ? -0.0 : 0.0;
      return true;
    }
    return false;
  }
  if (res.ec != std::errc() || res.ptr != num.data() + num.size()) return false;
  v = r;
  return true;
}

}  // namespace

bool fits_float(double v) {
  // The values that round to a finite 4-byte real: below the largest one plus half its
  // last place (the tie rounds up, to the infinity).
  static const double limit = double(FLT_MAX) + std::ldexp(1.0, 103);
  return std::fabs(v) < limit;
}

// An empty or all-blank field is the value 0, not an error. This also covers fields past the end
// of a short record, which Reader delivers empty.
bool read_integer_field(std::string_view field, int& v) {
  std::string s = without_blanks(field);
  if (s.empty()) {
    v = 0;
    return true;
  }
  return parse_integer(s, v);
}

bool read_real_field(std::string_view field, int d, double& v) {
  std::string s = without_blanks(field);
  if (s.empty()) {
    v = 0;
    return true;
  }
  return parse_real(s, d, v);
}

// List-directed tokens have their separators removed already, so no blanks are stripped and an
// empty token is refused instead of read as 0. No implied decimals apply, hence the 0 for d.
bool read_list_real(std::string_view token, double& v) { return !token.empty() && parse_real(token, 0, v); }
bool read_list_integer(std::string_view token, int& v) { return !token.empty() && parse_integer(token, v); }

// ---------------------------------------------------------------------------------------
// Format parsing.

namespace {

// Recursive descent over the format text, with i_ as the one read position. Methods return false
// on an error after bad() has recorded the reason and the column, so callers just pass the false
// on. The parser holds a view, so the text must outlive it; Format uses it only within its
// constructor.
class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  bool parse(std::vector<FormatNode>& top, std::string& error) {
    skip();
    if (i_ >= s_.size() || s_[i_] != '(') return fail("it does not begin with '('", error);
    ++i_;
    if (!list(top, 0)) return fail(err_, error);
    // Oversized numbers are only flagged while parsing and turned into an error here, so a syntax
    // error found by list() is reported in preference to them.
    if (too_big_) return fail("a width, count or repeat above " + std::to_string(kMaxNumber), error);
    skip();
    if (i_ < s_.size()) return fail("text after the closing parenthesis", error);
    return true;
  }

 private:
  bool fail(const std::string& why, std::string& error) {
    error = why;
    return false;
  }
  bool bad(const std::string& why) {
    err_ = why + " at column " + std::to_string(i_ + 1);
    return false;
  }
  void skip() {
    while (i_ < s_.size() && is_blank(s_[i_])) ++i_;
  }
  bool digit_next() {
    skip();
    return i_ < s_.size() && is_digit(s_[i_]);
  }
  // An unsigned number (blanks inside a format are insignificant); widths, counts and
  // repeats above kMaxNumber make the format fail.
  int number() {
    long long v = 0;
    // Digits are consumed to the end even above the limit, so parsing goes on at the right place.
    // v stops growing once it passes kMaxNumber, so a long run of digits cannot overflow it; 40000
    // sets the flag and returns 32767.
    while (digit_next()) {
      if (v <= kMaxNumber) v = v * 10 + (s_[i_] - '0');
      ++i_;
    }
    if (v > kMaxNumber) too_big_ = true;
    return int(v > kMaxNumber ? kMaxNumber : v);
  }
  bool required(int& v, const char* what) {
    if (!digit_next()) return bad(std::string("missing ") + what);
    v = number();
    return true;
  }
  bool next_is(char c) {
    skip();
    // Only the format's character is folded to upper case, so c must be passed in upper case.
    if (i_ < s_.size() && upper(s_[i_]) == c) {
      ++i_;
      return true;
    }
    return false;
  }

  // Expects i_ on the opening quote. Characters are taken without skip(), so blanks inside the
  // literal are kept. A doubled quote stands for one: 'it''s' yields it's.
  bool literal(std::vector<FormatNode>& out, int repeat) {
    char q = s_[i_++];
    FormatNode n;
    n.op = FormatNode::LITERAL;
    n.repeat = repeat;
    for (;;) {
      if (i_ >= s_.size()) return bad("unterminated literal");
      char c = s_[i_++];
      if (c == q) {
        if (i_ < s_.size() && s_[i_] == q) {
          n.text += q;
          ++i_;
          continue;
        }
        break;
      }
      n.text += c;
    }
    out.push_back(std::move(n));
    return true;
  }

  // Reads the widths that follow a descriptor letter and appends one node. BN, S and SS ask for
  // what the transfers do anyway, so they are accepted without leaving a node. The zero checks
  // matter later: G and E need at least one significant digit, and an A field must have columns.
  bool descriptor(std::vector<FormatNode>& out, char c, int repeat) {
    FormatNode n;
    n.repeat = repeat > 0 ? repeat : 1;
    ++i_;
    switch (c) {
      case 'A':
        n.op = FormatNode::A;
        if (digit_next()) {
          n.w = number();
          if (n.w == 0) return bad("A field of width 0");
        }
        break;
      case 'I':
        n.op = FormatNode::I;
        if (!required(n.w, "field width")) return false;
        if (next_is('.') && !required(n.m, "minimum digits")) return false;
        break;
      case 'F':
        n.op = FormatNode::F;
        if (!required(n.w, "field width")) return false;
        if (!next_is('.')) return bad("missing '.d'");
        if (!required(n.d, "decimals")) return false;
        break;
      case 'E':
      case 'D':
      case 'G':
        n.op = c == 'E' ? FormatNode::E : c == 'D' ? FormatNode::D : FormatNode::G;
        if (!required(n.w, "field width")) return false;
        if (n.w == 0) return bad("field of width 0");
        if (!next_is('.')) return bad("missing '.d'");
        if (!required(n.d, "decimals")) return false;
        if (n.d == 0) return bad("0 significant digits");
        if (c != 'D') {
          skip();
          // An E counts as an exponent width only when a digit follows it directly; otherwise it
          // is left for list() as the next descriptor. Two E fields in a row therefore need their
          // comma, as in E10.3,E10.3.
          if (i_ + 1 < s_.size() && upper(s_[i_]) == 'E' && is_digit(s_[i_ + 1])) {
            ++i_;
            n.e = number();
            if (n.e == 0) return bad("exponent of 0 digits");
          }
        }
        break;
      case 'X':
        n.op = FormatNode::X;
        n.w = repeat > 0 ? repeat : 1;
        n.repeat = 1;
        break;
      case 'T':
        n.op = next_is('L') ? FormatNode::TL : next_is('R') ? FormatNode::TR : FormatNode::T;
        if (!required(n.w, "tab position")) return false;
        // Columns count from 1 in a format. Writer and Reader convert with w - 1 to an unsigned
        // position, which a column of 0 would wrap round.
        if (n.op == FormatNode::T && n.w == 0) return bad("tab to column 0");
        break;
      case 'B':
        if (next_is('N')) return true;  // blanks are ignored: the default
        return bad("unsupported blank mode");
      case 'S':
        if (next_is('P')) return bad("unsupported sign mode SP");
        next_is('S');
        return true;  // signs as usual: the default
      default:
        // Steps back onto the letter so that both the message and its column name the offending
        // character.
        --i_;
        return bad(std::string("unknown edit descriptor '") + s_[i_] + "'");
    }
    out.push_back(std::move(n));
    return true;
  }

  bool list(std::vector<FormatNode>& out, int depth) {
    // Each nested group is one more recursive call here, and later in Writer and Reader, so the
    // limit bounds the stack depth for all of them.
    if (depth > 32) return bad("groups nested too deep");
    for (;;) {
      skip();
      if (i_ >= s_.size()) return bad("missing closing parenthesis");
      char c = upper(s_[i_]);
      if (c == ')') {
        ++i_;
        return true;
      }
      // Commas are simply skipped wherever an entry may start, so they are optional between
      // descriptors and may be doubled.
      if (c == ',') {
        ++i_;
        continue;
      }
      // -1 marks an absent count, which keeps it apart from a written 0.
      int repeat = -1;
      if (is_digit(c)) {
        repeat = number();
        skip();
        if (i_ >= s_.size()) return bad("missing closing parenthesis");
        c = upper(s_[i_]);
        if (repeat == 0 && c != 'X') return bad("repeat count 0");
        if (c == 'H') {
          // Hollerith: the next `repeat` characters as they are.
          ++i_;
          // The text starts right after the H and is cut by count, so quotes, commas and
          // parentheses in it have no meaning: 5HA,(B) yields A,(B). The length test must come
          // first, because substr would silently return a shorter text.
          if (i_ + std::size_t(repeat) > s_.size()) return bad("Hollerith text past the end");
          FormatNode n;
          n.op = FormatNode::LITERAL;
          n.text = std::string(s_.substr(i_, std::size_t(repeat)));
          i_ += std::size_t(repeat);
          out.push_back(std::move(n));
          continue;
        }
        if (c == 'P') return bad("scale factors are not supported");
      }
      if (c == '/' || c == ':') {
        ++i_;
        FormatNode n;
        n.op = c == '/' ? FormatNode::SLASH : FormatNode::COLON;
        n.repeat = repeat > 0 ? repeat : 1;
        out.push_back(std::move(n));
        continue;
      }
      if (c == '\'' || c == '"') {
        if (!literal(out, repeat > 0 ? repeat : 1)) return false;
        continue;
      }
      if (c == '(') {
        ++i_;
        FormatNode n;
        n.op = FormatNode::GROUP;
        n.repeat = repeat > 0 ? repeat : 1;
        // The inner call starts after the opening parenthesis and consumes the matching closing
        // one, so the loop resumes just behind the group.
        if (!list(n.children, depth + 1)) return false;
        out.push_back(std::move(n));
        continue;
      }
      if (c >= 'A' && c <= 'Z') {
        if (!descriptor(out, c, repeat)) return false;
        continue;
      }
      return bad(std::string("unexpected character '") + s_[i_] + "'");
    }
  }

  static constexpr int kMaxNumber = 32767;
  std::string_view s_;
  std::size_t i_ = 0;
  std::string err_;
  bool too_big_ = false;
};

// Looks into groups at every depth, since a format such as (2(1X,I5)) has its only data descriptor
// inside one.
bool any_data(const std::vector<FormatNode>& nodes) {
  for (const FormatNode& n : nodes)
    if (n.is_data() || (n.op == FormatNode::GROUP && any_data(n.children))) return true;
  return false;
}

// Spells a descriptor for error messages. Negative parts are ones the format did not give, and
// they are left out.
std::string describe(const FormatNode& n) {
  std::string s(1, char(n.op));
  if (n.w >= 0) s += std::to_string(n.w);
  if (n.d >= 0) s += "." + std::to_string(n.d);
  if (n.m >= 0) s += "." + std::to_string(n.m);
  if (n.e >= 0) s += "E" + std::to_string(n.e);
  return s;
}

}  // namespace

Format::Format(std::string_view text) : text_(text) {
  Parser p(text);
  ok_ = p.parse(nodes_, error_);
  if (!ok_) {
    // The parser may have appended nodes before it failed. They are dropped so that a format that
    // is not ok has no partial tree.
    nodes_.clear();
    return;
  }
  for (std::size_t i = 0; i < nodes_.size(); ++i)
    if (nodes_[i].op == FormatNode::GROUP) reversion_ = i;
  has_data_ = any_data(nodes_);
}

// Returns the parsed form of the text, parsing it only when the cache does not hold it. Formats
// that fail to parse are cached as well, so a caller must test ok() on the result. The transparent
// hash and comparison let find() take the view directly, without building a string for each
// lookup.
std::shared_ptr<const Format> cached_format(std::string_view text) {
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Cache = std::unordered_map<std::string, std::shared_ptr<const Format>, Hash, std::equal_to<>>;
  static Cache* cache = new Cache();
  auto it = cache->find(text);
  if (it != cache->end()) return it->second;
  // A full cache starts afresh: a parse still in use further up is kept alive by the
  // reference its user holds.
  if (cache->size() >= kFormatCacheSize) cache->clear();
  auto f = std::make_shared<const Format>(text);
  cache->emplace(std::string(text), f);
  return f;
}

// ---------------------------------------------------------------------------------------
// Item cursors: arrays give one element at a time.

namespace {

struct OutElem {
  enum Kind { integer, real, text } kind = integer;
  long long i = 0;
  double r = 0;
  bool single = false;  // a 4-byte real
  std::string_view t;
};

// Flattens the items into single elements. more() must return true before each next(), because
// more() is what steps over empty and finished arrays; next() reads at the current position
// without a check.
class ItemCursor {
 public:
  explicit ItemCursor(Items items) : items_(items) {}
  bool more() {
    while (i_ < items_.size()) {
      const Item& it = items_[i_];
      bool arr = it.kind() == Item::Kind::i32_array || it.kind() == Item::Kind::f32_array ||
                 it.kind() == Item::Kind::f64_array;
      if (arr && j_ >= it.count()) {
        ++i_;
        j_ = 0;
        continue;
      }
      return true;
    }
    return false;
  }
  OutElem next() {
    const Item& it = items_[i_];
    OutElem e;
    ++n_;
    switch (it.kind()) {
      case Item::Kind::i32: e.i = it.as_int(); ++i_; break;
      case Item::Kind::f32: e = {OutElem::real, 0, double(it.as_float()), true, {}}; ++i_; break;
      case Item::Kind::f64: e = {OutElem::real, 0, it.as_double(), false, {}}; ++i_; break;
      case Item::Kind::text: e = {OutElem::text, 0, 0, false, it.as_text()}; ++i_; break;
      case Item::Kind::i32_array: e.i = static_cast<const int*>(it.data())[j_++]; break;
      case Item::Kind::f32_array:
        e = {OutElem::real, 0, double(static_cast<const float*>(it.data())[j_++]), true, {}};
        break;
      case Item::Kind::f64_array:
        e = {OutElem::real, 0, static_cast<const double*>(it.data())[j_++], false, {}};
        break;
    }
    return e;
  }
  // The number of elements handed out, which right after next() is the 1-based number of the
  // current one. The error messages use it so.
  std::size_t taken() const { return n_; }

 private:
  Items items_;
  std::size_t i_ = 0, j_ = 0, n_ = 0;
};

struct InElem {
  enum Kind { i32, f32, f64, string, fixed, skip } kind;
  void* p = nullptr;
  std::size_t len = 0;
};

// The input counterpart of ItemCursor, handing out addresses instead of values. A false from
// more() can mean the end or a bad array count, so callers must ask error() to tell them apart.
// They stop after an error, since a further call to more() would pass over the array.
class RefCursor {
 public:
  explicit RefCursor(Refs refs) : refs_(refs) {}
  bool more() {
    while (i_ < refs_.size()) {
      const Ref& r = refs_[i_];
      bool arr = r.kind() == Ref::Kind::i32_array || r.kind() == Ref::Kind::f32_array ||
                 r.kind() == Ref::Kind::f64_array;
      if (!arr) return true;
      if (j_ == 0 && !counted_) {
        // The count is fetched only when the cursor reaches the array, after the elements before
        // it were handed out. counted_ then holds that value fixed until the array is finished.
        cnt_ = r.count();
        counted_ = true;
        if (cnt_ < 0) {
          error_ = ZF_OVERFLOW;
          reason_ = "array count " + std::to_string(*r.count_from()) + " outside 0 to " +
                    std::to_string(r.capacity());
          return false;
        }
      }
      if ((long long)j_ >= cnt_) {
        ++i_;
        j_ = 0;
        counted_ = false;
        continue;
      }
      return true;
    }
    return false;
  }
  InElem next() {
    const Ref& r = refs_[i_];
    InElem e{InElem::i32};
    ++n_;
    switch (r.kind()) {
      case Ref::Kind::i32: e = {InElem::i32, r.target()}; ++i_; break;
      case Ref::Kind::f32: e = {InElem::f32, r.target()}; ++i_; break;
      case Ref::Kind::f64: e = {InElem::f64, r.target()}; ++i_; break;
      case Ref::Kind::string: e = {InElem::string, r.target()}; ++i_; break;
      case Ref::Kind::fixed: e = {InElem::fixed, r.target(), r.capacity()}; ++i_; break;
      case Ref::Kind::skip: e = {InElem::skip, nullptr, r.capacity()}; ++i_; break;
      case Ref::Kind::i32_array: e = {InElem::i32, static_cast<int*>(r.target()) + j_++}; break;
      case Ref::Kind::f32_array: e = {InElem::f32, static_cast<float*>(r.target()) + j_++}; break;
      case Ref::Kind::f64_array: e = {InElem::f64, static_cast<double*>(r.target()) + j_++}; break;
    }
    return e;
  }
  std::size_t taken() const { return n_; }
  FileStatus error() const { return error_; }
  const std::string& reason() const { return reason_; }

 private:
  Refs refs_;
  std::size_t i_ = 0, j_ = 0, n_ = 0;
  long long cnt_ = 0;
  bool counted_ = false;
  FileStatus error_ = 0;
  std::string reason_;
};

const char* kind_word(OutElem::Kind k) {
  return k == OutElem::integer ? "an integer" : k == OutElem::real ? "a real" : "a text";
}
const char* kind_word(InElem::Kind k) {
  switch (k) {
    case InElem::i32: return "an integer";
    case InElem::f32:
    case InElem::f64: return "a real";
    case InElem::string:
    case InElem::fixed: return "a text";
    case InElem::skip: break;
  }
  return "a byte skip";
}

// Fills exactly e.len characters: a longer text loses its end and a shorter one is padded with
// blanks. No terminating zero is written.
void put_fixed_text(const InElem& e, std::string_view s) {
  char* p = static_cast<char*>(e.p);
  std::size_t k = s.size() < e.len ? s.size() : e.len;
  std::memcpy(p, s.data(), k);
  std::memset(p + k, ' ', e.len - k);
}

// stop means that the items ran out at a data descriptor or a colon, which is a normal end. fail
// means that err_ holds the status. Both travel up unchanged through nested groups.
enum class Flow { go, stop, fail };

// ---------------------------------------------------------------------------------------
// Formatted output.

class Writer {
 public:
  Writer(const Format& f, Items items, RecordSink& sink, std::string& reason)
      : f_(f), cur_(items), sink_(sink), reason_(reason) {}

  FileStatus run() {
    if (!f_.ok()) return syntax();
    Flow fl = list(f_.nodes(), 0);
    // Reaching the end of the format with items left ends the record and starts again at the
    // reversion point. Three integers under (2I5) give a first record with two values and a second
    // with one.
    while (fl == Flow::go && cur_.more()) {
      // With no data descriptor another pass would take no item, so items left over are an error
      // here.
      if (!f_.has_data()) {
        reason_ = "format " + f_.text() + " has no data descriptor for the items";
        return ZF_SYNTAX;
      }
      if (!end_record()) return err_;
      fl = list(f_.nodes(), f_.reversion());
    }
    if (fl == Flow::fail) return err_;
    // The record in progress is written on a normal stop too, and also when there were no items at
    // all.
    if (!end_record()) return err_;
    return 0;
  }

 private:
  FileStatus syntax() {
    reason_ = "bad format \"" + f_.text() + "\": " + f_.error();
    return ZF_SYNTAX;
  }
  bool end_record() {
    FileStatus st = sink_.put(rec_);
    rec_.clear();
    pos_ = 0;
    if (st < 0) {
      err_ = st;
      return false;
    }
    return true;
  }
  void put(std::string_view s) {
    // Padding happens only when text follows, so a trailing X or TR adds no blanks to the record.
    // After a move to the left the text overwrites what is there and extends the record if it runs
    // past its end.
    if (pos_ > rec_.size()) rec_.append(pos_ - rec_.size(), ' ');
    rec_.replace(pos_, s.size(), s);
    pos_ += s.size();
  }
  Flow type_error(const FormatNode& n, const OutElem& e) {
    err_ = ZF_TYPE;
    reason_ = "item " + std::to_string(cur_.taken()) + " (" + kind_word(e.kind) +
              ") does not fit " + describe(n) + " in " + f_.text();
    return Flow::fail;
  }

  Flow data(const FormatNode& n, const OutElem& e) {
    num_.clear();
    switch (n.op) {
      case FormatNode::A:
        if (e.kind != OutElem::text) return type_error(n, e);
        // Without a width the text takes as many columns as it has characters. With one, a longer
        // text keeps its first w characters and a shorter one is moved to the right end of the
        // field.
        if (n.w < 0) {
          put(e.t);
        } else if (e.t.size() >= std::size_t(n.w)) {
          put(e.t.substr(0, std::size_t(n.w)));
        } else {
          num_.assign(std::size_t(n.w) - e.t.size(), ' ');
          num_ += e.t;
          put(num_);
        }
        return Flow::go;
      case FormatNode::I:
        if (e.kind != OutElem::integer) return type_error(n, e);
        spell_integer(num_, e.i, n.w, n.m);
        break;
      case FormatNode::G:
        if (e.kind == OutElem::integer) {
          spell_integer(num_, e.i, n.w, -1);
          break;
        }
        if (e.kind == OutElem::text) {
          // G edits a text as A with the same width, so a copy of the node with the other op is
          // passed through again.
          FormatNode a = n;
          a.op = FormatNode::A;
          return data(a, e);
        }
        spell_general(num_, e.r, n.w, n.d, n.e);
        break;
      default: {  // F, E, D
        if (e.kind == OutElem::text) return type_error(n, e);
        double v = e.kind == OutElem::integer ? double(e.i) : e.r;
        if (n.op == FormatNode::F) spell_fixed(num_, v, n.w, n.d);
        else spell_exponent(num_, v, n.w, n.d, n.e, n.op == FormatNode::D ? 'D' : 'E');
        break;
      }
    }
    put(num_);
    return Flow::go;
  }

  Flow list(const std::vector<FormatNode>& nodes, std::size_t from) {
    for (std::size_t k = from; k < nodes.size(); ++k) {
      const FormatNode& n = nodes[k];
      for (int r = 0; r < n.repeat; ++r) {
        switch (n.op) {
          case FormatNode::GROUP: {
            Flow fl = list(n.children, 0);
            if (fl != Flow::go) return fl;
            break;
          }
          case FormatNode::LITERAL: put(n.text); break;
          case FormatNode::SLASH:
            if (!end_record()) return Flow::fail;
            break;
          case FormatNode::COLON:
            // A colon ends the output when no items are left, which keeps back the literals that
            // follow it.
            if (!cur_.more()) return Flow::stop;
            break;
          case FormatNode::X:
          case FormatNode::TR: pos_ += std::size_t(n.w); break;
          case FormatNode::TL: pos_ = pos_ > std::size_t(n.w) ? pos_ - std::size_t(n.w) : 0; break;
          case FormatNode::T: pos_ = std::size_t(n.w - 1); break;
          default: {
            // The walk ends only at a descriptor that needs an item, so literals after the last
            // value still appear: one item 5 under (I3,' kg',I3) writes "  5 kg".
            if (!cur_.more()) return Flow::stop;
            Flow fl = data(n, cur_.next());
            if (fl != Flow::go) return fl;
          }
        }
      }
    }
    return Flow::go;
  }

  const Format& f_;
  ItemCursor cur_;
  RecordSink& sink_;
  std::string& reason_;
  std::string rec_, num_;
  std::size_t pos_ = 0;
  FileStatus err_ = 0;
};

// ---------------------------------------------------------------------------------------
// Formatted input.

class Reader {
 public:
  Reader(const Format& f, Refs refs, RecordSource& src, std::string& reason)
      : f_(f), cur_(refs), src_(src), reason_(reason) {}

  FileStatus run() {
    if (!f_.ok()) {
      reason_ = "bad format \"" + f_.text() + "\": " + f_.error();
      return ZF_SYNTAX;
    }
    // A record is fetched before any item is looked at, so a read without items still moves the
    // source on by one record.
    if (!next_record()) return err_;
    Flow fl = list(f_.nodes(), 0);
    while (fl == Flow::go && cur_.more()) {
      if (!f_.has_data()) {
        reason_ = "format " + f_.text() + " has no data descriptor for the items";
        return ZF_SYNTAX;
      }
      if (!next_record()) return err_;
      fl = list(f_.nodes(), f_.reversion());
    }
    if (fl == Flow::fail) return err_;
    // A bad array count can also end the walk at a colon or in the loop condition, where it looks
    // like a normal end. It is turned into a failure here.
    if (cur_.error()) {
      reason_ = cur_.reason();
      return cur_.error();
    }
    return 0;
  }

 private:
  bool next_record() {
    FileStatus st = src_.next(rec_);
    pos_ = 0;
    if (st < 0) {
      err_ = st;
      // A reason already set, for instance by the source, is kept.
      if (st == ZF_EOF && reason_.empty()) reason_ = "end of file";
      return false;
    }
    return true;
  }
  // The next w characters of the record (fewer when it ends first).
  std::string_view field(std::size_t w) {
    // Both ends are limited to the record, while pos_ moves on by the full width. With the record
    // "12", a first I5 sees "12" and a second sees an empty field, which reads as 0.
    std::size_t a = pos_ < rec_.size() ? pos_ : rec_.size();
    std::size_t b = pos_ + w < rec_.size() ? pos_ + w : rec_.size();
    pos_ += w;
    return rec_.substr(a, b - a);
  }
  Flow type_error(const FormatNode& n, const InElem& e) {
    err_ = ZF_TYPE;
    reason_ = "item " + std::to_string(cur_.taken()) + " (" + kind_word(e.kind) +
              ") does not fit " + describe(n) + " in " + f_.text();
    return Flow::fail;
  }
  Flow bad_value(const FormatNode& n, std::string_view fld) {
    err_ = ZF_READ;
    reason_ = "bad value \"" + std::string(fld) + "\" for " + describe(n) + " in " + f_.text();
    return Flow::fail;
  }

  Flow text(const FormatNode& n, const InElem& e) {
    if (e.kind == InElem::string) {
      std::string* s = static_cast<std::string*>(e.p);
      if (n.w < 0) {
        *s = std::string(field(rec_.size() > pos_ ? rec_.size() - pos_ : 0));
      } else {
        *s = std::string(field(std::size_t(n.w)));
        // The target always gets n.w characters, even when the record ends within the field.
        s->resize(std::size_t(n.w), ' ');
      }
      return Flow::go;
    }
    if (e.kind != InElem::fixed) return type_error(n, e);
    std::size_t w = n.w < 0 ? e.len : std::size_t(n.w);
    std::string f(field(w));
    f.resize(w, ' ');
    // A field wider than the target gives its rightmost characters: A5 over "ABCDE" into 3
    // characters stores "CDE". The field was padded to w first, so the columns count even in a
    // short record. A narrower field is stored at the left and padded.
    if (w >= e.len) put_fixed_text(e, std::string_view(f).substr(w - e.len));
    else put_fixed_text(e, f);
    return Flow::go;
  }

  Flow data(const FormatNode& n, const InElem& e) {
    if (n.op == FormatNode::A) return text(n, e);
    if (n.op == FormatNode::G && (e.kind == InElem::string || e.kind == InElem::fixed)) return text(n, e);
    std::string_view fld = field(std::size_t(n.w));
    if (e.kind == InElem::i32 && (n.op == FormatNode::I || n.op == FormatNode::G)) {
      int v;
      if (!read_integer_field(fld, v)) return bad_value(n, fld);
      *static_cast<int*>(e.p) = v;
      return Flow::go;
    }
    if ((e.kind == InElem::f32 || e.kind == InElem::f64) && n.op != FormatNode::I) {
      double v;
      if (!read_real_field(fld, n.d, v)) return bad_value(n, fld);
      if (e.kind == InElem::f32) {
        // The value is read as a double, so one beyond the range of a 4-byte real is caught here
        // as a bad value before the conversion.
        if (!fits_float(v)) return bad_value(n, fld);
        *static_cast<float*>(e.p) = float(v);
      } else {
        *static_cast<double*>(e.p) = v;
      }
      return Flow::go;
    }
    return type_error(n, e);
  }

  Flow list(const std::vector<FormatNode>& nodes, std::size_t from) {
    for (std::size_t k = from; k < nodes.size(); ++k) {
      const FormatNode& n = nodes[k];
      for (int r = 0; r < n.repeat; ++r) {
        switch (n.op) {
          case FormatNode::GROUP: {
            Flow fl = list(n.children, 0);
            if (fl != Flow::go) return fl;
            break;
          }
          // Input does not compare the literal with the record; it only passes over as many
          // columns.
          case FormatNode::LITERAL: pos_ += n.text.size(); break;
          case FormatNode::SLASH:
            if (!next_record()) return Flow::fail;
            break;
          case FormatNode::COLON:
            if (!cur_.more()) return Flow::stop;
            break;
          case FormatNode::X:
          case FormatNode::TR: pos_ += std::size_t(n.w); break;
          case FormatNode::TL: pos_ = pos_ > std::size_t(n.w) ? pos_ - std::size_t(n.w) : 0; break;
          case FormatNode::T: pos_ = std::size_t(n.w - 1); break;
          default: {
            if (!cur_.more()) {
              if (!cur_.error()) return Flow::stop;
              err_ = cur_.error();
              reason_ = cur_.reason();
              return Flow::fail;
            }
            Flow fl = data(n, cur_.next());
            if (fl != Flow::go) return fl;
          }
        }
      }
    }
    return Flow::go;
  }

  const Format& f_;
  RefCursor cur_;
  RecordSource& src_;
  std::string& reason_;
  // A view of the source's data, not a copy. The source must keep it readable until its next
  // record is asked for.
  std::string_view rec_;
  std::size_t pos_ = 0;
  FileStatus err_ = 0;
};

// ---------------------------------------------------------------------------------------
// List-directed input.

class ListReader {
 public:
  ListReader(Refs refs, RecordSource& src, std::string& reason) : cur_(refs), src_(src), reason_(reason) {}

  FileStatus run() {
    FileStatus st = fetch();
    if (st < 0) return st;
    int repeat_left = 0;
    bool rep_null = false, rep_quoted = false;
    std::string rep_value;
    while (cur_.more()) {
      InElem e = cur_.next();
      // Elements covered by an earlier "r*value" are served from the saved value without touching
      // the record. "3*1.5" stores the first element at once and leaves two for this branch.
      if (repeat_left > 0) {
        --repeat_left;
        if (!rep_null && (st = assign(e, rep_value, rep_quoted)) < 0) return st;
        continue;
      }
      if ((st = skip_blanks_across()) < 0) return st;
      char c = rec_[pos_];
      if (c == '/') return 0;  // the items left keep their values
      if (c == ',') {          // a null value
        ++pos_;
        continue;
      }
      int repeat = 0;
      std::size_t q = pos_;
      while (q < rec_.size() && is_digit(rec_[q])) ++q;
      // The digits form a repeat count only when an asterisk follows them directly. Otherwise pos_
      // has not moved and the same digits are read again as the value.
      if (q > pos_ && q < rec_.size() && rec_[q] == '*') {
        if (!parse_integer(rec_.substr(pos_, q - pos_), repeat) || repeat <= 0) {
          reason_ = "bad repeat count \"" + std::string(rec_.substr(pos_, q - pos_)) + "\"";
          return ZF_READ;
        }
        pos_ = q + 1;
      }
      std::string value;
      bool quoted = false;
      if (pos_ < rec_.size() && (rec_[pos_] == '\'' || rec_[pos_] == '"')) {
        quoted = true;
        char qc = rec_[pos_++];
        while (pos_ < rec_.size()) {
          char ch = rec_[pos_++];
          if (ch == qc) {
            if (pos_ < rec_.size() && rec_[pos_] == qc) {
              value += qc;
              ++pos_;
              continue;
            }
            break;
          }
          value += ch;
        }
      } else {
        std::size_t b = pos_;
        while (pos_ < rec_.size() && !is_blank(rec_[pos_]) && rec_[pos_] != ',' && rec_[pos_] != '/') ++pos_;
        value = std::string(rec_.substr(b, pos_ - b));
      }
      // A quoted empty text is a value and is stored; only an unquoted empty one leaves the item
      // as it was.
      bool null = !quoted && value.empty();  // "r*" alone
      if (repeat > 0) {
        repeat_left = repeat - 1;
        rep_null = null;
        rep_quoted = quoted;
        rep_value = value;
      }
      if (!null && (st = assign(e, value, quoted)) < 0) return st;
      // The separator after the value: blanks and at most one comma.
      while (pos_ < rec_.size() && is_blank(rec_[pos_])) ++pos_;
      // Only one comma belongs to the value just read. In "1,,2" the second comma is left for the
      // next round, where it stands for a null value.
      if (pos_ < rec_.size() && rec_[pos_] == ',') ++pos_;
    }
    if (cur_.error()) {
      reason_ = cur_.reason();
      return cur_.error();
    }
    return 0;
  }

 private:
  FileStatus fetch() {
    FileStatus st = src_.next(rec_);
    pos_ = 0;
    if (st == ZF_EOF && reason_.empty()) reason_ = "end of file";
    return st;
  }
  // Leaves pos_ on a character that is not blank, fetching records as needed. Blank and empty
  // records are thus passed over, and the end of the file is reported while an item still waits
  // for a value.
  FileStatus skip_blanks_across() {
    for (;;) {
      while (pos_ < rec_.size() && is_blank(rec_[pos_])) ++pos_;
      if (pos_ < rec_.size()) return 0;
      FileStatus st = fetch();
      if (st < 0) return st;
    }
  }
  FileStatus assign(const InElem& e, const std::string& v, bool quoted) {
    switch (e.kind) {
      case InElem::i32: {
        int x;
        // A quoted token is a text even when it holds digits, so '12' is refused for a number.
        // Text targets take quoted and unquoted tokens alike.
        if (quoted || !read_list_integer(v, x)) return bad(v, e);
        *static_cast<int*>(e.p) = x;
        return 0;
      }
      case InElem::f32:
      case InElem::f64: {
        double x;
        if (quoted || !read_list_real(v, x)) return bad(v, e);
        if (e.kind == InElem::f32 && !fits_float(x)) return bad(v, e);
        if (e.kind == InElem::f32) *static_cast<float*>(e.p) = float(x);
        else *static_cast<double*>(e.p) = x;
        return 0;
      }
      case InElem::string: *static_cast<std::string*>(e.p) = v; return 0;
      case InElem::fixed: put_fixed_text(e, v); return 0;
      case InElem::skip: break;
    }
    reason_ = "a byte skip in a free-format read";
    return ZF_TYPE;
  }
  FileStatus bad(const std::string& v, const InElem& e) {
    reason_ = "bad value \"" + v + "\" for item " + std::to_string(cur_.taken()) + " (" +
              kind_word(e.kind) + ")";
    return ZF_READ;
  }

  RefCursor cur_;
  RecordSource& src_;
  std::string& reason_;
  std::string_view rec_;
  std::size_t pos_ = 0;
};

}  // namespace

// Returns 0 or a negative status with reason set for format and type errors. Records put before a
// failure stay with the sink.
FileStatus format_write(const Format& f, Items items, RecordSink& sink, std::string& reason) {
  return Writer(f, items, sink, reason).run();
}

FileStatus format_read(const Format& f, Refs refs, RecordSource& source, std::string& reason) {
  return Reader(f, refs, source, reason).run();
}

FileStatus list_read(Refs refs, RecordSource& source, std::string& reason) {
  return ListReader(refs, source, reason).run();
}

// Replaces the contents of record with one line that starts with a blank. Values are separated by
// one blank, except that neighbouring texts are joined: "n=", 5, "a", "b" gives " n= 5 ab".
void list_write(Items items, std::string& record) {
  record.clear();
  record += ' ';
  ItemCursor cur(items);
  bool first = true, last_text = false;
  while (cur.more()) {
    OutElem e = cur.next();
    bool text = e.kind == OutElem::text;
    if (!first && !(text && last_text)) record += ' ';
    switch (e.kind) {
      case OutElem::integer: spell_list_integer(record, e.i); break;
      // A 4-byte real shows 7 significant digits and an 8-byte one 15, which both types can carry.
      // More digits for a widened float would show its binary rounding, such as 0.100000001490116
      // for 0.1.
      case OutElem::real: spell_list_real(record, e.r, e.single ? 7 : 15); break;
      case OutElem::text: record += e.t; break;
    }
    first = false;
    last_text = text;
  }
}

}  // namespace core
