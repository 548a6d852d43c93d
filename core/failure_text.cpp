/*
 * Keeps the reason of the latest failed step as text beside the numeric status, so that a file
 * layer can still explain a failure after its caller has seen only the code.
 */
#include "core/failure_text.h"

#include "core/fixed_text.h"
#include "core/ident.h"
#include "core/search.h"
#include "core/fileunits.h"

ZLM_IDENT("failure_text.cpp ZLM")

namespace core {

FileStatus FailureText::fail(FileStatus& st, FileStatus code, std::string why) {
  text_ = std::move(why);
  st = code;
  return code;
}

FileStatus FailureText::unit_result(FileStatus& st, FileStatus code) {
  // A success leaves the earlier text in place, so the text speaks of this call only after a
  // negative code.
  if (code < 0) text_ = last_unit_error();
  st = code;
  return code;
}

FileStatus FailureText::resolve(std::string_view name, std::string& out, FileStatus& st) {
  char buf[1024];
  FileStatus r = 0;
  resolve_name_f(name.data(), int(name.size()), buf, int(sizeof buf), r);
  if (r < 0 && r != ZF_NOTFOUND) {
    const char* code = status_name(r);
    return fail(st, r, "cannot resolve the name \"" + std::string(name) + "\": " + (code ? code : std::to_string(r)));
  }
  out = trimmed_string(buf, int(sizeof buf));
  return status_ok(st);
}

}  // namespace core
