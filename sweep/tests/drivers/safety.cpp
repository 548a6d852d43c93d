// Reads the safety height of operation 1 as the programs read it (lizsec: key 41 of the tool
// store first, outil1.zma only when the store has none, announced on the console) and prints
// "safety <value> <found>".
#include <cstdio>

#include "core/profile.h"
#include "platform/process.h"
#include "zonedata/zonelengths.h"

int main() {
  core::select_profile(core::Program::sweepfin2);
  float value = 0;
  int found = -1;
  zonedata::lizsec(33, 1, value, found);
  std::fflush(stdout);
  std::printf("safety %.5f %d\n", double(value), found);
  std::fflush(stdout);
  platform::exit_process(0);
}
