// Record files: the names that go through expansion and search (deleting a file, the
// expanding open of a direct file).
#include <string>

#include "core/expand.h"
#include "core/fixed_text.h"
#include "core/ident.h"
#include "core/search.h"
#include "platform/fs.h"
#include "zonedata/records.h"

ZLM_IDENT("records_names.cpp ZLM")

namespace zonedata {

using namespace core;

namespace {

// The expansion and resolution shared by fb_delete and fb_open_direct_x, in a buffer of
// `size` bytes: the name is expanded; when the expansion holds a comma (a path list) the name
// as given is resolved along the list instead. True with the trimmed name in `out` and the
// status to go on with (0, or ZF_UNDEFINED from a plain expansion); false with the failure
// that ends the operation. A name that does not fit is refused, never cut.
bool expand_name(std::string_view name, int size, std::string& out, FileStatus& status) {
  std::string buffer(std::size_t(size), ' ');
  FileStatus st = 0;
  expand_path_f(name.data(), int(name.size()), buffer.data(), size, st);
  if (st != 0 && st != ZF_UNDEFINED) {
    status = st;
    return false;
  }
  std::string_view expanded = core::trimmed(buffer.data(), size);
  if (expanded.find(',') == std::string_view::npos) {
    out.assign(expanded);
    status = st;
    return true;
  }
  std::string resolved(std::size_t(size), ' ');
  st = 0;
  resolve_name_f(name.data(), int(name.size()), resolved.data(), size, st);
  std::string_view r = core::trimmed(resolved.data(), size);
  if ((st != 0 && st != ZF_UNDEFINED) ||
      (st == ZF_UNDEFINED && r.find(',') != std::string_view::npos)) {
    status = st;
    return false;
  }
  out.assign(r);
  status = 0;
  return true;
}

}  // namespace

void fb_delete(std::string_view name, FileStatus& status) {
  status = 0;
  std::string path;
  FileStatus st = 0;
  if (!expand_name(name, 383, path, st)) {
    status = st;
    return;
  }
  if (path.empty() || !platform::remove_file(path)) {
    status = ZF_NOTFOUND;
    return;
  }
  status = st;
}

void fb_delete(std::string_view name) {
  FileStatus st = 0;
  fb_delete(name, st);
}

void fb_open_direct_x(int& unit, std::string_view name, int mode, std::string_view layout,
                      FileStatus& status) {
  std::string path;
  FileStatus st = 0;
  if (!expand_name(name, 384, path, st)) {
    status = st;
    return;
  }
  fb_open_direct(unit, path, mode, layout, status);
}

}  // namespace zonedata
