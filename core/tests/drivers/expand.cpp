// Scenario driver for name expansion, for the cases whose messages go through the output
// hooks: expand [early] [trace] [fail=<k>] <form> <size> <text>
//   early    the earlier build's expansion
//   trace    the trace switch on (trace lines, and warnings, then go to standard output)
//   fail=k   the k-th allocation of the work heap fails (from 1)
//   form     expchaine, expchaine_f, expchaine_c, expand_path, expand_path_f or expand_path_c
// Prints "<status>|<buffer>|" on standard output: the whole fixed-length buffer of <size>
// bytes, or the terminated text of capacity <size>.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/expand.h"
#include "core/hooks.h"
#include "core/ident.h"
#include "core/profile.h"
#include "core/status.h"
#include "platform/process.h"

ZLM_IDENT("expand.cpp ZLM")

namespace {

int g_fail_at = 0;
int g_calls = 0;

void* counting_allocate(std::size_t bytes) {
  if (++g_calls == g_fail_at) return nullptr;
  return std::malloc(bytes ? bytes : 1);
}
void counting_release(void* block) { std::free(block); }
const core::WorkHeap kCountingHeap{counting_allocate, counting_release};

std::string status_text(core::FileStatus st) {
  if (st == core::ZF_OK) return "ZF_OK";
  const char* name = core::status_name(st);
  return name ? name : std::to_string(st);
}

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  core::Profile profile;
  for (; arg < argc; ++arg) {
    std::string a = argv[arg];
    if (a == "early") profile.early_expansion = true;
    else if (a == "trace") core::set_trace(1);
    else if (a.rfind("fail=", 0) == 0) g_fail_at = std::atoi(a.c_str() + 5);
    else break;
  }
  if (argc - arg != 3) return 2;
  core::set_profile(profile);
  core::set_work_heap(&kCountingHeap);
  const std::string form = argv[arg];
  const int size = std::atoi(argv[arg + 1]);
  const std::string text = argv[arg + 2];

  core::FileStatus st = core::ZF_OK;
  std::string shown;
  if (form == "expchaine_c" || form == "expand_path_c") {
    std::vector<char> buffer(std::size_t(size) + 1, '#');
    std::memcpy(buffer.data(), text.c_str(), std::min(text.size() + 1, buffer.size()));
    st = form == "expchaine_c" ? core::expchaine_c(buffer.data(), size)
                               : core::expand_path_c(buffer.data(), size);
    shown = buffer.data();
  } else if (form == "expchaine_f" || form == "expand_path_f") {
    std::vector<char> out(std::size_t(size), '#');
    if (form == "expchaine_f")
      core::expchaine_f(text.data(), int(text.size()), out.data(), size, st);
    else
      core::expand_path_f(text.data(), int(text.size()), out.data(), size, st);
    shown.assign(out.begin(), out.end());
  } else if (form == "expchaine" || form == "expand_path") {
    std::vector<char> buffer(std::size_t(size), ' ');
    std::memcpy(buffer.data(), text.data(), std::min(text.size(), buffer.size()));
    if (form == "expchaine")
      core::expchaine(buffer.data(), size, st);
    else
      core::expand_path(buffer.data(), size, st);
    shown.assign(buffer.begin(), buffer.end());
  } else {
    return 2;
  }
  platform::write_stdout(status_text(st) + "|" + shown + "|\n");
  platform::exit_process(0);
}
