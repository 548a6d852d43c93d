// Label texts: the user-visible texts of the computation programs, kept outside the
// programs in two text files per language found along the path list TXT,
// "?TXT/texte.$ZLMLANG" and "?TXT/textg.$ZLMLANG".
//
// chtext hands out any line of any text file by its line number. Each file is loaded once,
// on its first request, into one process-wide table of 1,000 rows of 70 characters (each
// line's first 70 characters), the files one after the other, up to 10 files; row 0 holds
// the last "no text" message. A missing file counts as loaded, with no lines. Fatal errors
// (errfat1 of routine "chtext (chtexg)", core/trail.h):
//   a file that does not fit the rows left:
//     Internal array "texte" too small (1000) to load file "<name>".
//   an 11th file:
//     Cannot load "<name>" - maximum of 10 files only.
// A line number outside the file's lines gives the row-0 message
//     No text in file "<name>" at line <n as 10 characters>
// followed by "(file not found)" when this same call tried to load the file and could not
// read it (the first request for a missing file), cut to 70 characters.
//
// litexte / litextg load the labels of the operation parameters into the process-wide
// label table tbtext: each line of the file read as "(A70,I2)", the text in columns 1 to
// 70 and an integer right-aligned in columns 71 and 72 (blank: the text's length without
// its trailing blanks).
//
// Texts are fixed-length texts: a buffer with its length (names as a string_view over the
// caller's buffer); results are cut or blank-padded to the buffer.
#pragma once

#include <string_view>

namespace core {

constexpr int kTexteRows = 1000;   // rows 1 to 1000 hold the loaded lines
constexpr int kTexteWidth = 70;
constexpr int kTexteFiles = 10;
constexpr int kTexteName = 200;    // the room for a file's name
constexpr int kLabelEntries = 400;
constexpr int kLabelText = 70;

// Line n of the text file into text (cut or blank-padded to text_length); length receives
// the line's length without its trailing blanks.
void chtext(std::string_view file, int n, char* text, int text_length, int& length);
// chtext on "?TXT/textg.$ZLMLANG", resolved once with resolve_name_f on the first call
// (the resolved name is used from then on, whether or not the file was found).
void chtxtg(int n, char* text, int text_length, int& length);
// The same on "?TXT/texte.$ZLMLANG".
void chtxte(int n, char* text, int text_length, int& length);

// Reads the lines of a text file (each as up to 128 characters) into consecutive elements
// of a table (element i at table + (i - 1) x element_length), cut or blank-padded to the
// element length; count receives the number of lines read. status: 0 done; 1 the file is
// missing (its resolution gives ZF_NOTFOUND) or no unit is free; the opensq error when it
// cannot be opened; -1 when it has more than max lines (count is then max + 1 and the
// table holds the first max lines).
void chlign(std::string_view file, char* table, int element_length, int max, int& count, int& status);
// chlign on the name "CFG?" followed by the name without its trailing blanks.
void chcfg(std::string_view name, char* table, int element_length, int max, int& count, int& status);

// The process-wide label table: one half per file, each with up to 400 entries numbered
// from 1.
struct LabelEntry {
  char text[kLabelText];  // blank-padded
  int number;
};
struct LabelHalf {
  LabelEntry entries[kLabelEntries];
  int count;    // the entries loaded (1 to count)
  bool loaded;
  const LabelEntry& entry(int k) const { return entries[k - 1]; }  // k from 1 to 400
};
enum LabelFile : int { kLabelsTexte = 0, kLabelsTextg = 1 };
struct LabelTable {
  LabelHalf half[2];  // kLabelsTexte, kLabelsTextg
};
const LabelTable& tbtext();

// Loads "?TXT/texte.$ZLMLANG" into its half of tbtext, once per run: up to 400 lines; the
// loading stops at the first line that cannot be read whole (the end of the file, a read
// error, a last line without its line end, which is therefore not used) or that does not
// read as "(A70,I2)". A file that cannot be opened leaves the half empty (and not loaded).
void litexte();
// The same for "?TXT/textg.$ZLMLANG".
void litextg();

}  // namespace core
