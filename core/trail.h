// The error trail and fatal errors of the computation programs.
//
// The computation programs end with exit code 0 whether they succeed or fail, so a failed
// run is told by what it leaves in the zone temporary directory:
//   $TMP/erreur.tmp   one text line, ProgramIdent without its trailing blanks; written by
//                     inierr at the start of a run and deleted by finerr at its normal
//                     end, so it stays behind after a run that stopped on an error, and the
//                     next program started in the zone refuses to run;
//   $TMP/zlmerror.prg numbered error reports and messages, appended (never truncated);
//   $TMP/journal      deleted at the start of every run that takes the zone (nothing
//                     writes it).
// Every stop here is the plain stop: "Stop - Program terminated." on the console, then the
// end of the process with exit code 0 (through platform::exit_process, so that the exit
// routines run and every open unit is closed).
//
// The trail never reports through the output hooks: its console lines go to standard
// output (flushed line by line), its file lines to the files above (text lines, CR LF).
//
// Console lines, exactly:
//   a left-over erreur.tmp (inierr with a mode other than 1):
//      " A previous error has been detected. Previous program was:"
//      " - <first line of erreur.tmp without trailing blanks, or <unknown> when empty>"
//      "Stop - Program terminated."
//   erreur.tmp cannot be created:
//      "<the 80 characters of ProgramIdent>"
//      "Cannot open erreur.tmp"
//      "Stop - Program terminated."
//   ecerr (number, message):
//      " *** The following error(s) occurred ***"
//      the date line, "(I2,'/',I2,'/',I4,' - ',I2,':',I2,':',I2)": " 6/ 1/2000 - 14: 5: 9"
//      " Error number  100 : <message without trailing blanks>"          "(A,I4,A,A)"
//      " in program : <ProgramIdent without trailing blanks>"            "(A,A)"
//      "Stop - Program terminated."
//     the last three report lines are appended to zlmerror.prg before the stop; when it
//     cannot be opened: " Error opening zlmerror.prg. " followed by the open status and the
//     handle number in the free-format spelling (" Error opening zlmerror.prg.  1 5").
//   errfat (routine, template, values):
//      "Fatal error in <routine at its full length> : "   (only for a non-blank routine)
//      "<the template with each % replaced by the next value, exactly as wide as its
//        digits and sign; the template's own blanks, at both ends, kept>"
//      "Program terminated."
//      "Stop - Program terminated."
//     A "%" is replaced only while values remain: the rest stay as they are (a file name
//     holding a "%" inside a template never reads past the values).
//
// Texts are fixed-length texts (a string_view over the caller's buffer at its full
// length); "without trailing blanks" means without the trailing blank characters.
#pragma once

#include <array>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "core/ident.h"

namespace core {

constexpr int kProgramIdentLength = 80;

namespace detail {
constexpr std::array<char, kProgramIdentLength> blank_ident() {
  std::array<char, kProgramIdentLength> a{};
  for (char& c : a) c = ' ';
  return a;
}
}  // namespace detail

// The identification of the running program: 80 characters, blank-padded, no terminator.
// Every main program fills it first with the "@(#)" text of its main source
// (ZLM_PROGRAM_IDENT in core/ident.h and zlm_fill_program_ident()); blank until then.
extern std::array<char, kProgramIdentLength> ProgramIdent;

// set_program_ident (text), declared in core/ident.h: fills ProgramIdent with the first 80
// characters of the text (up to its terminator), blank-padded.

// Starts the trail, once per run (later calls return at once):
//  1. unless mode is 1: creates $TMP/erreur.tmp exclusively, holding ProgramIdent without
//     its trailing blanks as its one line (platform::create_file_exclusive: the file
//     appears with its line, and the creation fails when the name is taken, so two programs
//     started together in one zone never both run); when it exists, writes the two
//     "previous error" lines (its first line, up to 150 characters, or "<unknown>" when that
//     is empty or cannot be read) and stops, touching nothing (the marker and $TMP/journal
//     stay). In mode 1 the file is written on the first free handle, replacing it, without
//     that test.
//     When it cannot be created: the 80 characters of ProgramIdent and "Cannot open
//     erreur.tmp", then the stop (exit code 1, the reason on standard error);
//  2. deletes $TMP/journal (a missing file is no error).
void inierr(int mode);
// The trail as before the first inierr of the process: for a fuzz target that runs a
// program's main routine again and again in one process.
void reset_trail();

// Normal end: deletes $TMP/erreur.tmp.
void finerr();

// Numbered fatal error report (inierr(1) first, so a report made before the trail started
// still leaves erreur.tmp), appended to zlmerror.prg; then the stop.
[[noreturn]] void ecerr(int number, std::string_view message);

// Writes the message without its trailing blanks as a console line and appends it as a
// line to zlmerror.prg (or, when that cannot be opened, the "Error opening" line instead).
// Does not stop.
void ecmess(std::string_view message);

// ProgramIdent from the first 80 characters of name (blank-padded), then inierr(mode).
void iniprg(int mode, std::string_view name);
// finerr().
void finprg();

// Fatal error of a routine with integer values in the message, then the stop. The
// message is built as "(" + template at its full length + ")" in 200 characters; each
// "%" in turn, from the first, takes the next value while values remain.
[[noreturn]] void errfat(std::string_view routine, std::string_view templ, std::span<const int> values);
[[noreturn]] void errfat(std::string_view routine, std::string_view templ, std::initializer_list<int> values);
// The same with one value.
[[noreturn]] void errfat1(std::string_view routine, std::string_view templ, int value);

// When index > max: errfat(routine, "Table " + table name + " overflow, index=% > max=%"
// in an 80-character text, {index, max}); otherwise nothing.
void ctltab(std::string_view routine, std::string_view table, int max, int index);
// The report of ctltab whatever the index (a negative count read from a file among them).
[[noreturn]] void table_overflow(std::string_view routine, std::string_view table, int max, int index);

// The local time: hour, minute, second (99, 99, 99 when the clock cannot be read).
void os_time(int out[3]);
// The local date: day, month (1 to 12), year (four digits) (99, 99, 9999 likewise).
void os_date(int out[3]);
// The platform code: always 4.
void os_platform(int& out);

// The plain stop: "Stop - Program terminated." on the console, then exit code 0.
[[noreturn]] void plain_stop();

// Pieces of the reports, for their tests.
// The date line of a report from os_date and os_time values.
std::string trail_date_line(const int date[3], const int time[3]);
// The message line of errfat: the template with the values put in, without its brackets.
std::string errfat_message(std::string_view templ, std::span<const int> values);

}  // namespace core
