// Scenario driver for the label texts: labels <request>... with the requests
//   t <file> <n>   chtext of line n of the file into 70 characters
//   g <n>          chtxtg of line n
//   e <n>          chtxte of line n
//                  each prints "<length>|<the 70 characters>|"
//   L, G           litexte, litextg; print "count=<c> loaded=<0|1>" and then one line
//                  "<k>|<number>|<text without trailing blanks>|" per entry loaded
//   c <name> <max> chcfg into a table of <max> elements of 20 characters; prints
//                  "count=<c> status=<s>" and then "|<element>|" per element filled
//   n <count> <prefix> <n>
//                  chtext of line n of the files <prefix>1 .. <prefix><count> in turn,
//                  printing only the last answer
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/ident.h"
#include "core/labels.h"
#include "platform/process.h"

ZLM_PROGRAM_IDENT("labels.cpp ZLM")

namespace {

void show(const char* text, int length) {
  platform::write_stdout(std::to_string(length) + "|" + std::string(text, core::kTexteWidth) + "|\n");
}

void show_half(const core::LabelHalf& h) {
  std::string out = "count=" + std::to_string(h.count) + " loaded=" + (h.loaded ? "1" : "0") + "\n";
  for (int k = 1; k <= h.count; ++k) {
    const core::LabelEntry& e = h.entry(k);
    std::string text(e.text, core::kLabelText);
    text.erase(text.find_last_not_of(' ') + 1);
    out += std::to_string(k) + "|" + std::to_string(e.number) + "|" + text + "|\n";
  }
  platform::write_stdout(out);
}

}  // namespace

int main(int argc, char** argv) {
  zlm_fill_program_ident();
  std::vector<std::string> a(argv + 1, argv + argc);
  char text[core::kTexteWidth];
  int length = -1;
  std::size_t i = 0;
  auto next = [&]() -> std::string { return i < a.size() ? a[i++] : std::string(); };
  while (i < a.size()) {
    const std::string op = next();
    if (op == "t") {
      std::string file = next();
      int n = std::atoi(next().c_str());
      core::chtext(file, n, text, core::kTexteWidth, length);
      show(text, length);
    } else if (op == "g" || op == "e") {
      int n = std::atoi(next().c_str());
      if (op == "g") core::chtxtg(n, text, core::kTexteWidth, length);
      else core::chtxte(n, text, core::kTexteWidth, length);
      show(text, length);
    } else if (op == "L") {
      core::litexte();
      show_half(core::tbtext().half[core::kLabelsTexte]);
    } else if (op == "G") {
      core::litextg();
      show_half(core::tbtext().half[core::kLabelsTextg]);
    } else if (op == "c") {
      std::string name = next();
      int max = std::atoi(next().c_str());
      std::vector<char> table(std::size_t(std::max(max, 1)) * 20, '#');
      int count = -1, status = -9;
      core::chcfg(name, table.data(), 20, max, count, status);
      std::string out = "count=" + std::to_string(count) + " status=" + std::to_string(status) + "\n";
      for (int k = 0; k < std::min(count, max); ++k) out += "|" + std::string(&table[std::size_t(k) * 20], 20) + "|\n";
      platform::write_stdout(out);
    } else if (op == "n") {
      int count = std::atoi(next().c_str());
      std::string prefix = next();
      int n = std::atoi(next().c_str());
      for (int k = 1; k <= count; ++k) core::chtext(prefix + std::to_string(k), n, text, core::kTexteWidth, length);
      show(text, length);
    } else {
      return 2;
    }
  }
  platform::exit_process(0);
}
