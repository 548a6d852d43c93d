// The status every service reports: 0 or a positive result for success, one of the codes
// below for failure.
#pragma once

namespace core {

using FileStatus = int;

enum : int {
  ZF_OK = 0,
  ZF_BADUNIT = -11,
  ZF_NOTOPEN = -12,
  ZF_BADMODE = -13,
  ZF_OPEN = -14,
  ZF_NOTFOUND = -21,
  ZF_CREATE = -22,
  ZF_EOF = -23,
  ZF_BUSY = -24,
  ZF_READ = -25,
  ZF_WRITE = -26,
  ZF_MAGIC = -27,
  ZF_SYNTAX = -31,
  ZF_TOOSMALL = -32,
  ZF_TYPE = -33,
  ZF_OVERFLOW = -34,
  ZF_NOMEM = -41,
  ZF_TOOLONG = -42,
  ZF_UNDEFINED = -43,
  ZF_NOLIST = -44,
};

// The code's name ("ZF_TOOLONG"), or nullptr for a value that is no failure code.
const char* status_name(FileStatus code);

}  // namespace core
