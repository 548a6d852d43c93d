// The build profile: some programs link earlier builds of the core services whose outward
// behaviour differs. One process-wide set of named variant flags carries those differences;
// each program's main selects its preset before anything else, and a service asks the
// profile, never the program's name.
#pragma once

namespace core {

enum class Program { standard, sweepfin2, sweepfin1, sweepprep, slopesel, contoursel, passlink, batchdemon };

struct Profile {
  bool early_memory_text = false;        // "Zmalloc: No more memory !" without the size
  bool early_expansion = false;          // the earlier expansion's trimming and "$$" message
  bool early_message_texts = false;      // the earlier message-file loader's error texts
  bool early_environment_traces = false; // the earlier environment loader's traces
  bool early_zone_read_text = false;     // the earlier zone-file read error text
  bool early_matcher = false;            // the one-pass wildcard matcher with "#"
  bool early_lock = false;               // the earlier lock-file protocol (empty lock files)
  bool nomouts = false;                  // the earlier tool file names
  bool early_parameter_reader = false;   // the earlier operation parameter reader
  bool early_safety_height = false;      // the earlier safety-height reader
};

// The preset of a program.
Profile preset(Program program);

// The process-wide profile (the standard preset until a program selects its own).
const Profile& profile();
void select_profile(Program program);
void set_profile(const Profile& p);

}  // namespace core
