// Scenario driver for the operation parameters: what depends on the zone scale cached once
// per process, on the label texts loaded once per process and on the build profile.
//   params read <n>          lioutn(n): prints "P<i> <value>" for every value that is not 0
//                            and "T<i> |<text>|" for every text that is not blank
//   params convert <n>       lioutn(n), prints P3, P10 and P4; ecoutn(n), prints them again
//                            with P44
//   params roundtrip <n>     lioutb(n), then ecoutb(n) of what was read
//   params ecout             liout, then ecout from arrays whose texts are 100 characters
//                            long; prints "unchanged <0|1>"
//   params full <path>       ecoutf(path) of P1 = 9, P2 = 8 under the host fault of the
//                            environment (ZLM_FAULT); prints "P1 <value>"
//   params early             liout under the passlink build profile into arrays of 140
//                            values and texts filled with sentinels; prints what was read of
//                            the first 100 and whether 101 to 140 kept their sentinels
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/fixed_text.h"
#include "core/hooks.h"
#include "core/ident.h"
#include "core/profile.h"
#include "platform/process.h"
#include "zonedata/params.h"

ZLM_IDENT("params.cpp ZLM")

using namespace zonedata;

namespace {

void out(const std::string& line) {
  platform::write_stdout(line + "\n");
  platform::flush_stdout();
}

void print_set(const float* values, const char* texts, int text_length, int count) {
  for (int i = 1; i <= count; ++i)
    if (values[i - 1] != 0.0f) out(core::format("P%d %.9g", i, double(values[i - 1])));
  for (int i = 1; i <= count; ++i) {
    std::string_view t = core::trimmed(texts + std::size_t(i - 1) * std::size_t(text_length), text_length);
    if (!t.empty()) out(core::format("T%d |%.*s|", i, int(t.size()), t.data()));
  }
}

int read(int n) {
  OperationParameters set;
  lioutn(n, set);
  print_set(set.values, &set.texts[0][0], kParameterText, kParameterCount);
  return 0;
}

int convert(int n) {
  OperationParameters set;
  lioutn(n, set);
  out(core::format("read P3 %.9g P10 %.9g P4 %.9g", double(set.value(3)), double(set.value(10)),
                   double(set.value(4))));
  ecoutn(n, set);
  out(core::format("back P3 %.9g P10 %.9g P4 %.9g P44 %.9g P1 %.9g", double(set.value(3)),
                   double(set.value(10)), double(set.value(4)), double(set.value(44)), double(set.value(1))));
  return 0;
}

int roundtrip(int n) {
  OperationParameters set;
  lioutb(n, set);
  out(core::format("read P1 %.9g", double(set.value(1))));
  ecoutb(n, set);
  out(core::format("written P1 %.9g", double(set.value(1))));
  return 0;
}

int ecout_copy() {
  constexpr int kLength = 100;
  std::vector<float> values(kParameterCount);
  std::vector<char> texts(std::size_t(kParameterCount) * kLength);
  liout(values.data(), texts.data(), kLength);
  // A text longer than the 80 characters of the copies.
  std::string wide(90, 'w');
  std::memcpy(texts.data() + 61 * kLength, wide.data(), wide.size());  // parameter 62
  values[43] = 0.0f;
  const std::vector<float> values_before = values;
  const std::vector<char> texts_before = texts;
  ecout(values.data(), texts.data(), kLength);
  out(core::format("unchanged %d", values == values_before && texts == texts_before ? 1 : 0));
  return 0;
}

int early() {
  core::select_profile(core::Program::passlink);
  constexpr float kSentinel = -7.0f;
  std::vector<float> values(kParameterCount, kSentinel);
  std::vector<char> texts(std::size_t(kParameterCount) * kParameterText, '#');
  liout(values.data(), texts.data(), kParameterText);
  print_set(values.data(), texts.data(), kParameterText, kEarlyParameterCount);
  bool kept = true;
  for (int i = kEarlyParameterCount + 1; i <= kParameterCount; ++i) {
    if (values[std::size_t(i - 1)] != kSentinel) kept = false;
    for (int k = 0; k < kParameterText; ++k)
      if (texts[std::size_t(i - 1) * kParameterText + std::size_t(k)] != '#') kept = false;
  }
  out(core::format("beyond 100 untouched %d", kept ? 1 : 0));
  return 0;
}

// Writes a set over the file under the fault of the environment (ZLM_FAULT).
int full(const char* path) {
  OperationParameters set;
  set.value(1) = 9.0f;
  set.value(2) = 8.0f;
  ecoutf(path, set);
  out(core::format("P1 %.9g", double(set.value(1))));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "read" && argc > 2) return read(std::atoi(argv[2]));
  if (cmd == "convert" && argc > 2) return convert(std::atoi(argv[2]));
  if (cmd == "roundtrip" && argc > 2) return roundtrip(std::atoi(argv[2]));
  if (cmd == "ecout") return ecout_copy();
  if (cmd == "early") return early();
  if (cmd == "full" && argc > 2) return full(argv[2]);
  platform::write_stderr("usage: params read|convert|roundtrip <n> | ecout | early | full <path>\n");
  return 2;
}
