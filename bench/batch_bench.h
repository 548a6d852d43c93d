// What the batch server's timing programs share: a submitted record of one of their zones.
#pragma once

#include <string>

#include "batch/protocol.h"

namespace batchbench {

// A record of the command over zone `zone` of the benchmarks' zones (each with its own id).
inline batch::ExecuteRecord record(const std::string& cmd, int zone) {
  batch::ExecuteRecord r;
  r.cmd.set(cmd);
  r.zone.set("\\bench\\zones\\z" + std::to_string(zone));
  r.id.set("0000" + std::to_string(1000 + zone));
  return r;
}

}  // namespace batchbench
