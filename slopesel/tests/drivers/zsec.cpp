// Fixture driver: stores the safety height of an operation in the work zone ($ZLMZONE) with
// the zone's own writer (outil<n>.zma and key 41 of the tool store): zsec <n> <value>
#include <cstdlib>
#include <string>

#include "core/ident.h"
#include "platform/process.h"
#include "zonedata/zonelengths.h"

ZLM_PROGRAM_IDENT("zsec.cpp ZLM")

int main(int argc, char** argv) {
  zlm_fill_program_ident();
  if (argc < 3) return 2;
  int ok = 0;
  zonedata::eczsec(std::atoi(argv[1]), std::strtof(argv[2], nullptr), ok);
  platform::exit_process(ok == 1 ? 0 : 3);
}
