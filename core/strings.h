// Small text routines of the computation programs, and number-to-text conversions.
//
// Every text here is a fixed-length text: a buffer (char*) with its length in bytes, no
// terminator, blank-padded. A result is written left-aligned into the caller's buffer and
// the rest is filled with blanks. A trimmed text is the text without its trailing blanks;
// unlike the services' usual trimming (fixed_text.h), only the blank character counts as
// trailing here (lgchai). Bytes of 128 and above are ordinary characters.
//
// Arrays of texts (limots) are given as a pointer to their element 1 and the length of one
// element: element i starts at words + (i - 1) * element_length.
//
// Fixed-width number texts (real_text_f, entxt, reltxt) never write past their field: a
// value whose text does not fit fills the field with '*'.
#pragma once

#include <string>

namespace core {

// A separator in a path of the system's names: the backslash or the slash, both taken
// wherever a name is read (one character, not a fixed-length text).
inline bool is_separator(char c) { return c == '/' || c == '\\'; }

// Length of the text without its trailing blanks (only ' ' counts).
int lgchai(const char* text, int length);

// a to z become A to Z; every other character is returned unchanged.
char majcar(char c);
// majcar on every character up to the trimmed length, in place.
void majchai(char* text, int length);

// Deletes n characters at position pos (from 1), shifting the rest left and filling the end
// with blanks. Nothing when n <= 0 or pos is outside 1..length; a deletion that runs past the
// end stops at the end.
void supcar(char* text, int length, int pos, int n);

// Deletes the leading blanks (left-justifies); an all-blank text is unchanged.
void cadgau(char* text, int length);

// The most characters that supblc keeps.
constexpr int kSupblcMax = 200;
// Removes every blank in place, keeping at most kSupblcMax characters (the rest of the
// text becomes blank); count receives the number kept (0 for an all-blank text).
void supblc(char* text, int length, int& count);

// True when c is a decimal digit.
bool estchif(char c);

// True when the text (its first 80 characters, left-justified and upper-cased) is a number.
// With realok 0 only an optionally signed integer; otherwise also one point before the
// exponent and one exponent letter D or E, a sign only first or right after the exponent
// letter, and at least one digit before the exponent letter (digits after it do not count:
// "1E" is a number, "E5" is not). An empty text, a lone point or a lone sign is not.
bool estnum(const char* text, int length, int realok);

// '0' plus the number of characters (digits and sign) of the value written as an integer in
// a field of 9; '9' when it does not fit. Used to build an integer format of exactly the
// value's width.
char nbchif(int value);

// Writes the 32-bit real into the field of length w as the format "%#<w-1>.<decimals>f"
// does (right-aligned in w - 1 characters, exactly `decimals` decimals, always a point; a
// negative count of decimals counts as 0), puts a blank in the field's last character and
// reads the written value back into `rounded`. A text longer than w - 1 characters does not
// fit: the first w - 1 characters are then '*' (the last still a blank) and `rounded` gets
// the value rounded to the decimals all the same. Nothing is written when w <= 0.
void real_text_f(float value, int decimals, char* field, int w, float& rounded);

// The width of the texts of entxt and reltxt.
constexpr int kEntxtLength = 10;
constexpr int kReltxtLength = 30;

// The integer written without decimals and left-justified, in 10 characters: real_text_f
// with 0 decimals on the value as a 32-bit real (exact up to 16,777,216), the point and what
// follows blanked. A value of more than 8 characters (digits and sign) does not fit the
// 9 characters before the last: "*********" then. `out` receives exactly 10 characters.
void entxt(int value, char* out);
std::string entxt(int value);

// The real written with n decimals and left-justified, in 30 characters (real_text_f on a
// field of 30, then left-justified); stars when it does not fit.
void reltxt(float value, int n, char* out);
std::string reltxt(float value, int n);

// The value of a hexadecimal text, over the text without its trailing blanks: from the last
// character (weight 1) to the first (weight multiplied by 16 each step), each upper-cased;
// A to F count their code minus 55, any other character its code minus 48. Arithmetic wraps
// at 32 bits.
int hexent(const char* text, int length);

// Splits the line into words separated by characters of codes up to 32 and copies at most
// max of them into words (elements of element_length bytes, cut or blank-padded); count
// receives the number copied; the remaining elements up to max are blanked.
void limots(const char* line, int line_length, int max, char* words, int element_length,
            int& count);

}  // namespace core
