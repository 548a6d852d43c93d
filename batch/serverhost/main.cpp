// batchserver [--allow NETWORK]... [--admin NETWORK]...
//
// Runs the batch server on the port of ZLM_BATCH_SERVER (default 3602). Each pass waits at
// most one second (the server pass of the timing table, batch/timings.h) for something to
// do on the listening socket or any open connection (batch/server_loop.h: each connection
// has its own deadline, none is waited on while another is ready), then runs the stand-by
// pass. KILLSERVER,
// KILLALL, SIGINT and SIGTERM end it in order: the demons are waited for as long as the end
// wait allows and the queue is saved in the task file under $ZLMCONF.
//
// --allow NETWORK   take connections only from these networks ("a.b.c.d" or "a.b.c.d/n",
//                   repeated or separated by commas); without it every peer may submit tasks.
//                   Anything but four dotted numbers of 0 to 255 with an optional prefix
//                   length of 0 to 32 stops the server with a message naming the argument.
// --admin NETWORK   addresses besides the local ones from which KILLSERVER, KILLALL, DEBUG and
//                   KILLDEMON are taken.
#include <string>
#include <string_view>

#include "batch/protocol.h"
#include "batch/server.h"
#include "batch/server_loop.h"
#include "batch/requests.h"
#include "batch/sockets.h"
#include "batch/timings.h"
#include "batch/waitlist.h"
#include "core/environ.h"
#include "core/ident.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"

ZLM_IDENT("batchserver.cpp ZLM")

namespace {

bool add_list(std::string_view list, bool (*add)(std::string_view)) {
  std::size_t pos = 0;
  while (pos <= list.size()) {
    const std::size_t end = list.find(',', pos);
    const std::string_view item = list.substr(pos, end == std::string_view::npos ? list.npos : end - pos);
    // An empty item (an empty argument, a stray comma) names no network: refused, not
    // taken as "no list", which would let every peer in.
    if (item.empty() || !add(item)) return false;
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return true;
}

[[noreturn]] void usage(const std::string& why) {
  platform::write_stderr("batchserver: " + why +
                         "\nusage: batchserver [--allow NETWORK]... [--admin NETWORK]...\n");
  platform::exit_process(2);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg != "--allow" && arg != "--admin") usage("unknown argument '" + arg + "'");
    if (i + 1 >= argc) usage(arg + " needs a network");
    const std::string value = argv[++i];
    if (!add_list(value, arg == "--allow" ? batch::Server_Allow : batch::Server_Admin))
      usage("malformed network '" + value + "' for " + arg);
  }

  // Without a task file directory the queue could never be saved.
  const auto conf = core::get_variable("ZLMCONF");
  if (!conf || !platform::is_directory(*conf)) {
    platform::write_stderr("batchserver: ZLMCONF must name an existing directory (" +
                           (conf ? "'" + *conf + "' is not one" : std::string("it is not set")) +
                           "): the task queue could not be saved\n");
    platform::exit_process(1);
  }

  platform::ignore_broken_pipe();
  platform::catch_termination_signals();
  const int listener = batch::Server_Init();
  if (listener < 0) {
    platform::write_stderr("batchserver: cannot listen on port " +
                           std::to_string(batch::Get_Server_Port()) + "\n");
    platform::exit_process(1);
  }
  if (!batch::Server_HasAllowList())
    platform::write_stderr("batchserver: warning: no --allow given: any peer that reaches port " +
                           std::to_string(batch::Get_Server_Port()) + " may submit tasks\n");
  platform::write_stdout("batchserver listening on port " + std::to_string(batch::Get_Server_Port()) +
                         "\n");
  platform::flush_stdout();

  for (;;) {
    if (platform::termination_requested()) batch::Server_Request_End();
    // Every open connection is served in one wait, each with its own deadline.
    batch::Server_Serve(listener, batch::timings().server_pass_ms);
    batch::Server_StandBy();
    platform::flush_stdout();
    if (batch::Server_Timeout()) break;
  }
  // The replies still on their way (the end command's own among them) go, each within its
  // deadline, before the end.
  const std::int64_t flush_until = platform::monotonic_ms() + std::int64_t(batch::GetTransferStallLimit()) * 1000;
  while (batch::Server_PendingReplies() > 0 && platform::monotonic_ms() < flush_until)
    batch::Server_Serve(listener, 100);
  batch::Server_End(listener);
  platform::flush_stdout();
  // A queue that could not be saved at the end is lost to the next start: not a clean end.
  platform::exit_process(batch::TaskFileSaveFailed() ? 1 : 0);
}
