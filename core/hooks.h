// The output hooks: the single way in which a service reports a warning, a fatal error or a
// trace line. The table is filled with the default hooks at start and nothing replaces it.
#pragma once

#include <string>
#include <string_view>

namespace core {

struct OutputHooks {
  void (*warning)(const char* text);
  void (*fatal)(const char* text);
  void (*trace)(const char* text);
};

const OutputHooks& output_hooks();

// The quiet and trace switches (both off at start); each returns the previous setting as 1
// or 0.
int set_quiet(int flag);
int set_trace(int flag);

void default_warning(const char* text);
[[noreturn]] void default_fatal(const char* text);
void default_trace(const char* text);

// Reports through the table. fatal() never returns: the process ends with exit code -1.
void warning(std::string_view text);
[[noreturn]] void fatal(std::string_view text);
void trace(std::string_view text);

// printf-style spelling for the messages of the services.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace core
