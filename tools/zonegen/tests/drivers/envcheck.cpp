// Scenario driver: what a program finds at its start in a generated zone, run in the zone
// with the environment that zonegen printed. Prints the expansions of $TMP, $ZLMCONF and
// $ZLMCLIENT, label text 15 of the general texts and a few parameters of the current set.
#include <cstdio>
#include <string>

#include "core/expand.h"
#include "core/ident.h"
#include "core/labels.h"
#include "platform/process.h"
#include "zonedata/params.h"

ZLM_IDENT("envcheck.cpp ZLM")

namespace {

std::string expanded(const char* name) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "%s", name);
  const core::FileStatus st = core::expand_path_c(buf, int(sizeof buf));
  return st == 0 ? std::string(buf) : "status " + std::to_string(st);
}

}  // namespace

int main() {
  std::string out;
  out += "TMP=" + expanded("$TMP") + "\n";
  out += "ZLMCONF=" + expanded("$ZLMCONF") + "\n";
  out += "ZLMCLIENT=" + expanded("$ZLMCLIENT") + "\n";
  char text[70];
  int length = 0;
  core::chtxtg(15, text, int(sizeof text), length);
  out += "LABEL15=" + std::string(text, length) + "\n";
  zonedata::OperationParameters set;
  zonedata::liout(set);
  char line[120];
  std::snprintf(line, sizeof line, "P1=%f P2=%f P3=%f P28=%f\n", set.value(1), set.value(2),
                set.value(3), set.value(28));
  out += line;
  platform::write_stdout(out);
  platform::exit_process(0);
}
