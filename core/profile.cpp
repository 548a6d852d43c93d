#include "core/profile.h"

#include "core/ident.h"

ZLM_IDENT("profile.cpp 1.1 21/12/26 ZLM")

namespace core {

namespace {
Profile g_profile;
}

Profile preset(Program program) {
  Profile p;
  switch (program) {
    case Program::standard:
    case Program::sweepfin2:
    case Program::slopesel:
      break;
    case Program::sweepfin1:
    case Program::sweepprep:
      p.early_expansion = true;
      p.early_message_texts = true;
      p.early_zone_read_text = true;
      break;
    case Program::passlink:
      p.early_memory_text = true;
      p.early_expansion = true;
      p.early_message_texts = true;
      p.early_environment_traces = true;
      p.early_zone_read_text = true;
      p.early_matcher = true;
      p.early_lock = true;
      p.nomouts = true;
      p.early_parameter_reader = true;
      p.early_safety_height = true;
      break;
    case Program::contoursel:
      p.early_memory_text = true;
      p.early_expansion = true;
      p.early_message_texts = true;
      p.early_environment_traces = true;
      p.early_zone_read_text = true;
      p.early_matcher = true;
      p.nomouts = true;
      break;
    case Program::batchdemon:
      p.early_expansion = true;
      p.early_message_texts = true;
      p.early_environment_traces = true;
      p.early_zone_read_text = true;
      p.early_matcher = true;
      break;
  }
  return p;
}

const Profile& profile() { return g_profile; }
void select_profile(Program program) { g_profile = preset(program); }
void set_profile(const Profile& p) { g_profile = p; }

}  // namespace core
