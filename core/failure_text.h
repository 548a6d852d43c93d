// The failure text of a file layer built on the numbered units, and the status helpers
// that keep it. Each such layer holds one (never destroyed) and hands its text out through
// its own error function.
#pragma once

#include <string>
#include <string_view>

#include "core/status.h"

namespace core {

class FailureText {
 public:
  std::string& text() { return text_; }

  // Sets the status to `code` and keeps `why`; returns code.
  FileStatus fail(FileStatus& st, FileStatus code, std::string why);
  // The outcome of a unit statement: a failure keeps the unit layer's text
  // (last_unit_error()). Sets the status to `code` and returns it.
  FileStatus unit_result(FileStatus& st, FileStatus code);
  // Resolves a name as the programs do (a file that does not exist yet is no failure):
  // the trimmed full name in `out` and status 0, or the failure kept with its text
  // "cannot resolve the name "<name>": <status name>".
  FileStatus resolve(std::string_view name, std::string& out, FileStatus& st);

 private:
  std::string text_;
};

// Sets the status to 0 and returns 0.
inline FileStatus status_ok(FileStatus& st) {
  st = 0;
  return 0;
}

}  // namespace core
