/*
 * Sends warnings, fatal errors and trace lines through a constant table of function pointers,
 * whose entries are the default functions below. Two process-wide switches, quiet and trace,
 * decide whether a line is written and to which stream. The string_view front ends make a
 * terminated copy first, because the hooks take C strings.
 */
#include "core/hooks.h"

#include <cstdarg>
#include <cstdio>

#include "core/ident.h"
#include "platform/process.h"

ZLM_IDENT("hooks.cpp ZLM")

namespace core {

namespace {
bool g_quiet = false;
bool g_trace = false;
const OutputHooks kHooks{default_warning, default_fatal, default_trace};

void line_to(bool to_stdout, const char* text) {
  std::string line = text ? text : "";
  line += '\n';
  if (to_stdout) {
    platform::write_stdout(line);
    platform::flush_stdout();
  } else {
    platform::write_stderr(line);
  }
}
}  // namespace

const OutputHooks& output_hooks() { return kHooks; }

int set_quiet(int flag) {
  int old = g_quiet ? 1 : 0;
  g_quiet = flag != 0;
  return old;
}

int set_trace(int flag) {
  int old = g_trace ? 1 : 0;
  g_trace = flag != 0;
  return old;
}

void default_warning(const char* text) {
  // Trace wins over quiet: with both on, a warning still appears, on standard output among the
  // trace lines.
  if (g_trace) line_to(true, text);
  else if (!g_quiet) line_to(false, text);
}

void default_fatal(const char* text) {
  // The quiet switch is not consulted, so a fatal text is written in either setting.
  line_to(g_trace, text);
  platform::exit_process(-1);
}

void default_trace(const char* text) {
  if (g_trace) line_to(true, text);
}

void warning(std::string_view text) { output_hooks().warning(std::string(text).c_str()); }

void fatal(std::string_view text) {
  output_hooks().fatal(std::string(text).c_str());
  platform::exit_process(-1);  // the fatal hook does not return
}

void trace(std::string_view text) { output_hooks().trace(std::string(text).c_str()); }

std::string format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  // The measuring call uses up ap, so the second pass needs its own copy.
  va_list ap2;
  va_copy(ap2, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string out;
  if (n > 0) {
    // vsnprintf also writes a terminator: a 5-character result needs 6 bytes, and the last resize
    // drops the extra one. A failed or empty formatting gives an empty string.
    out.resize(std::size_t(n) + 1);
    std::vsnprintf(out.data(), out.size(), fmt, ap2);
    out.resize(std::size_t(n));
  }
  va_end(ap2);
  return out;
}

}  // namespace core
