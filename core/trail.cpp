// The error trail: the marker file of a running program, the numbered error reports, the
// fatal errors with integer values and the plain stop.
#include "core/trail.h"

#include <string>

#include "core/channels.h"
#include "core/fixed_text.h"
#include "core/ident.h"
#include "core/search.h"
#include "core/status.h"
#include "core/strings.h"
#include "core/fileunits.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"

ZLM_IDENT("trail.cpp ZLM")

namespace core {

std::array<char, kProgramIdentLength> ProgramIdent = detail::blank_ident();

namespace {

constexpr const char* kMarkerName = "$TMP/erreur.tmp";
constexpr const char* kReportName = "$TMP/zlmerror.prg";
constexpr const char* kJournalName = "$TMP/journal";
constexpr int kNameRoom = 200;     // resolved names of the trail's files
constexpr int kMarkerLine = 150;   // the part of erreur.tmp's first line that is read
constexpr int kMessageRoom = 200;  // the message of errfat
constexpr int kTableMessage = 80;  // the template of ctltab

bool g_started = false;

// The text without its trailing blank characters.
std::string_view without_blanks(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

std::string_view ident_text() {
  return std::string_view(ProgramIdent.data(), ProgramIdent.size());
}

void console_line(std::string_view text) {
  std::string line(text);
  line += '\n';
  platform::write_stdout(line);
  platform::flush_stdout();
}

// The name resolved as the file services resolve it (the result whatever the status).
std::string resolved(std::string_view name) {
  char out[kNameRoom];
  FileStatus st;
  resolve_name_f(name.data(), int(name.size()), out, kNameRoom, st);
  return std::string(trimmed(out, kNameRoom));
}

void remove_if_present(std::string_view name) {
  std::string path = resolved(name);
  if (!path.empty() && platform::path_exists(path)) platform::remove_file(path);
}

// The free-format line of a failed open of zlmerror.prg.
void report_open_failure(int ierr, int handle) {
  console_line(" Error opening zlmerror.prg. " + list_text({ierr, handle}));
}

// Appends the lines to zlmerror.prg, or tells that it cannot be opened.
void append_to_report(std::initializer_list<std::string_view> lines) {
  int handle = iunlib();
  int ierr = 0;
  openseq(handle, kReportName, 3, ierr);
  if (ierr != 0) {
    report_open_failure(ierr, handle);
    return;
  }
  FileStatus st;
  for (std::string_view l : lines) write_line(handle, l, st);
  close_unit(handle, CloseMode::keep, st);
}

}  // namespace

void set_program_ident(const char* text) {
  ProgramIdent = detail::blank_ident();
  for (int i = 0; text && text[i] && i < kProgramIdentLength; ++i) ProgramIdent[std::size_t(i)] = text[i];
}

void plain_stop() {
  console_line("Stop - Program terminated.");
  platform::exit_process(0);
}

namespace {

// A run whose trail cannot be written would end as if it had succeeded and leave nothing
// behind: it says why on standard error and ends with exit code 1.
[[noreturn]] void marker_failure(std::string reason = {}) {
  if (reason.empty()) {
    char out[kNameRoom];
    FileStatus st = 0;
    resolve_name_f(kMarkerName, int(std::char_traits<char>::length(kMarkerName)), out, kNameRoom, st);
    const std::string path(trimmed(out, kNameRoom));
    if (st == ZF_TOOSMALL) {
      // The whole name, resolved for the message in room enough.
      std::string whole(65536, ' ');
      FileStatus wst = 0;
      resolve_name_f(kMarkerName, int(std::char_traits<char>::length(kMarkerName)), whole.data(), int(whole.size()),
                     wst);
      const std::string name(trimmed(whole.data(), int(whole.size())));
      reason = std::string("its name ") + kMarkerName + " does not resolve (ZF_TOOSMALL): name too long (" +
               std::to_string(name.size()) + " characters, at most " + std::to_string(kNameRoom - 1) + "): '" +
               name + "'";
    } else if (st != ZF_OK && st != ZF_NOTFOUND) {
      reason = std::string("its name ") + kMarkerName + " does not resolve (" +
               (status_name(st) ? status_name(st) : "failed") + "): " + path;
    } else {
      reason = last_unit_error();
    }
  }
  console_line("Stop - Program terminated.");
  platform::write_stderr("The error trail cannot be written: " + reason + "\n");
  platform::exit_process(1);
}

}  // namespace

void reset_trail() { g_started = false; }

namespace {

// The " A previous error has been detected" lines with the marker's first line, then the
// stop. Nothing of the zone is touched: the marker and the journal belong to the run that
// left them (or is still running).
[[noreturn]] void previous_error() {
  console_line(" A previous error has been detected. Previous program was:");
  char line[kMarkerLine];
  blank_fill(line, kMarkerLine);
  int handle = iunlib();
  int ierr = 0;
  opensq(handle, kMarkerName, 1, ierr);
  if (ierr == 0) {
    FileStatus st;
    if (read_fmt(handle, "(A)", {Ref::text(line, kMarkerLine)}, st) < 0) blank_fill(line, kMarkerLine);
    close_unit(handle, CloseMode::keep, st);
  }
  std::string_view previous = without_blanks(std::string_view(line, kMarkerLine));
  console_line(previous.empty() ? std::string(" - <unknown>") : " - " + std::string(previous));
  plain_stop();
}

[[noreturn]] void cannot_open_marker(std::string reason = {}) {
  console_line(ident_text());
  console_line("Cannot open erreur.tmp");
  marker_failure(std::move(reason));
}

}  // namespace

void inierr(int mode) {
  if (g_started) return;
  g_started = true;

  if (mode != 1) {
    // The marker is created only where there is none, and appears with its line (an
    // exclusive create): of two programs started together in one zone one takes it and
    // runs, the other finds it, names the first and stops. The test and the creation are
    // one step, so no run ever starts beside another.
    char out[kNameRoom];
    FileStatus st = 0;
    resolve_name_f(kMarkerName, int(std::char_traits<char>::length(kMarkerName)), out, kNameRoom, st);
    const std::string path(trimmed(out, kNameRoom));
    if (st != ZF_OK && st != ZF_NOTFOUND) cannot_open_marker();
    if (!platform::create_file_exclusive(path, std::string(without_blanks(ident_text())) + "\r\n")) {
      if (platform::last_error() == platform::Error::exists) previous_error();
      cannot_open_marker("File error on file \"" + path + "\": open: cannot create the file (" +
                         platform::last_error_text() + ")");
    }
  } else {
    int handle = iunlib();
    int ierr = 0;
    opensq(handle, kMarkerName, 2, ierr);
    if (ierr != 0) cannot_open_marker();
    FileStatus st = 0;
    if (write_line(handle, without_blanks(ident_text()), st) < 0) {
      const std::string why = last_unit_error();
      close_unit(handle, CloseMode::keep, st);
      marker_failure(why);
    }
    if (close_unit(handle, CloseMode::keep, st) < 0) marker_failure(last_unit_error());
  }

  // The run is the zone's own now: its journal starts anew.
  remove_if_present(kJournalName);
}

void finerr() { remove_if_present(kMarkerName); }

std::string trail_date_line(const int date[3], const int time[3]) {
  return internal_write("(I2,'/',I2,'/',I4,' - ',I2,':',I2,':',I2)",
                        {date[0], date[1], date[2], time[0], time[1], time[2]});
}

void ecerr(int number, std::string_view message) {
  inierr(1);
  int time[3], date[3];
  os_time(time);
  os_date(date);
  std::string date_line = trail_date_line(date, time);
  std::string number_line = internal_write("(A,I4,A,A)", {" Error number ", number, " : ", without_blanks(message)});
  std::string program_line = internal_write("(A,A)", {" in program : ", without_blanks(ident_text())});
  console_line(" *** The following error(s) occurred ***");
  console_line(date_line);
  console_line(number_line);
  console_line(program_line);
  append_to_report({date_line, number_line, program_line});
  plain_stop();
}

void ecmess(std::string_view message) {
  std::string_view text = without_blanks(message);
  console_line(text);
  append_to_report({text});
}

void iniprg(int mode, std::string_view name) {
  ProgramIdent = detail::blank_ident();
  for (std::size_t i = 0; i < name.size() && i < ProgramIdent.size(); ++i) ProgramIdent[i] = name[i];
  inierr(mode);
}

void finprg() { finerr(); }

std::string errfat_message(std::string_view templ, std::span<const int> values) {
  std::string msg = "(" + std::string(templ) + ")";
  msg.resize(kMessageRoom, ' ');
  for (int value : values) {
    std::size_t at = msg.find('%');
    if (at == std::string::npos) break;
    int width = nbchif(value) - '0';
    std::string piece = internal_write("(I" + std::to_string(width) + ")", {value});
    msg = msg.substr(0, at) + piece + msg.substr(at + 1);
    msg.resize(kMessageRoom, ' ');
  }
  std::string_view body = without_blanks(msg);
  if (!body.empty() && body.front() == '(') body.remove_prefix(1);
  if (!body.empty() && body.back() == ')') body.remove_suffix(1);
  return std::string(body);
}

void errfat(std::string_view routine, std::string_view templ, std::span<const int> values) {
  std::string message = errfat_message(templ, values);
  if (!without_blanks(routine).empty()) console_line("Fatal error in " + std::string(routine) + " : ");
  console_line(message);
  console_line("Program terminated.");
  plain_stop();
}

void errfat(std::string_view routine, std::string_view templ, std::initializer_list<int> values) {
  errfat(routine, templ, std::span<const int>(values.begin(), values.size()));
}

void errfat1(std::string_view routine, std::string_view templ, int value) {
  errfat(routine, templ, std::span<const int>(&value, 1));
}

void ctltab(std::string_view routine, std::string_view table, int max, int index) {
  if (index > max) table_overflow(routine, table, max, index);
}

void table_overflow(std::string_view routine, std::string_view table, int max, int index) {
  std::string templ = "Table " + std::string(without_blanks(table)) + " overflow, index=% > max=%";
  templ.resize(kTableMessage, ' ');
  errfat(routine, templ, {index, max});
}

void os_time(int out[3]) {
  platform::LocalTime t = platform::local_time();
  if (!t.valid) {
    out[0] = out[1] = out[2] = 99;
    return;
  }
  out[0] = t.hour;
  out[1] = t.minute;
  out[2] = t.second;
}

void os_date(int out[3]) {
  platform::LocalTime t = platform::local_time();
  if (!t.valid) {
    out[0] = out[1] = 99;
    out[2] = 9999;
    return;
  }
  out[0] = t.day;
  out[1] = t.month;
  out[2] = t.year;
}

void os_platform(int& out) { out = 4; }

}  // namespace core
