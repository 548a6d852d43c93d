/*
 * Maps each program to a set of variant flags and keeps the one process-wide copy that services
 * read. A preset starts with all flags off; the two lambdas stack, so the service set includes the
 * text set. Because profile() refers to the live object, select_profile or set_profile must run
 * before a service asks.
 */
#include "core/profile.h"

#include "core/ident.h"

ZLM_IDENT("profile.cpp ZLM")

namespace core {

namespace {
// Built from constant defaults, so it is readable even during static initialisation.
Profile g_profile;
}

Profile preset(Program program) {
  Profile p;
  // The earlier builds of name expansion and the message-file loader.
  auto early_texts = [&p] {
    p.early_expansion = true;
    p.early_message_texts = true;
    p.early_zone_read_text = true;
  };
  // What passlink, contoursel and batchdemon share on top of that.
  auto early_services = [&] {
    early_texts();
    p.early_environment_traces = true;
    p.early_matcher = true;
  };
  switch (program) {
    case Program::standard:
    case Program::sweepfin2:
    case Program::slopesel:
      break;
    case Program::sweepfin1:
    case Program::sweepprep:
      early_texts();
      break;
    case Program::passlink:
      early_services();
      p.early_memory_text = true;
      p.nomouts = true;
      p.early_lock = true;
      p.early_parameter_reader = true;
      p.early_safety_height = true;
      break;
    case Program::contoursel:
      early_services();
      p.early_memory_text = true;
      p.nomouts = true;
      break;
    case Program::batchdemon:
      early_services();
      break;
  }
  return p;
}

const Profile& profile() { return g_profile; }
void select_profile(Program program) { g_profile = preset(program); }
void set_profile(const Profile& p) { g_profile = p; }

}  // namespace core
