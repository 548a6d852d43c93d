// Speed of queuing a submission in the batch server, the task file left out: one EXECUTE of
// N records onto an empty queue (N = 1000, 4000, 16000, so that the growth shows) and one of
// 8000 records on top of 8000 queued, each handed to the library's QueueTasks in this process
// as the server hands it a client's message (the save that follows it is not timed). The
// records go to 100 zones over eight demons, or with "one" all to one zone.
//
//   server_queue_bench [one]
// The task file folder is a temporary one.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "batch/protocol.h"
#include "batch/requests.h"
#include "batch/server.h"
#include "batch/server_zones.h"
#include "batch/waitlist.h"
#include "bench/batch_bench.h"
#include "core/ident.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/process.h"

ZLM_IDENT("server_queue_bench.cpp ZLM")

namespace {

using Clock = std::chrono::steady_clock;

int g_zones = 100;

using batchbench::record;

// One message handled as the server handles it, the reply encoded as it is sent.
void handle(const batch::BatchMessage& m) {
  batch::Get_Message() = m;
  batch::BatchMessage reply;
  batch::Server_Make_Message(-1, reply);
  batch::Free_Message(reply, 1);
}

// A fresh server with eight demons of 20 zones each.
int start_server() {
  const int listener = batch::Server_Init();
  batch::Server_SetPeerAddress(0x7f000001u);
  for (int d = 0; d < 8; ++d) {
    batch::BatchMessage m = batch::New_Request(batch::ZLM_DMN_STARTING, 20);
    m.header.host.set("demon" + std::to_string(d));
    handle(m);
  }
  return listener;
}

void stop_server(int listener) {
  batch::FreeWaitList();  // nothing left to save
  batch::Server_End(listener);
}

batch::BatchMessage submission(const std::string& prefix, int n) {
  batch::BatchMessage m = batch::New_Request(batch::ZLM_CMD_EXECUTE, n);
  m.header.host.set("bench");
  for (int k = 0; k < n; ++k) m.execute.push_back(record(prefix + std::to_string(k), k % g_zones));
  return m;
}

// The seconds QueueTasks takes over the submission; false when it did not queue them all.
bool queue(const batch::BatchMessage& m, double& seconds) {
  const int before = batch::CountWaitList();
  batch::Get_Message() = m;
  batch::BatchMessage reply;
  const auto t0 = Clock::now();
  const int r = batch::QueueTasks(reply);
  seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  batch::Free_Message(reply, 1);
  return r == 0 && batch::CountWaitList() == before + m.header.count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "one") == 0) g_zones = 1;
  const std::string dir = "/tmp/server_queue_bench." + std::to_string(platform::process_id());
  platform::make_directory(dir);
  platform::set_env("ZLMCONF", dir);
  platform::set_env("ZLM_BATCH_CLIENT", "32");
  batch::Init_Server_Address("127.0.0.1", 47998);
  std::printf("QueueTasks, %d zone%s, task file not written:\n", g_zones, g_zones == 1 ? "" : "s");
  for (const int n : {1000, 4000, 16000}) {
    const int listener = start_server();
    double s = 0;
    if (!queue(submission("task ", n), s)) {
      std::fprintf(stderr, "the submission of %d records was not queued whole\n", n);
      return 1;
    }
    std::printf("  one EXECUTE of %5d records onto an empty queue %8.3f s  (%6.2f us a record)\n", n, s,
                s * 1e6 / n);
    stop_server(listener);
  }
  {
    const int listener = start_server();
    double s = 0;
    if (!queue(submission("first ", 8000), s) || !queue(submission("second ", 8000), s)) {
      std::fprintf(stderr, "the submissions of 8000 records were not queued whole\n");
      return 1;
    }
    std::printf("  one EXECUTE of  8000 records onto 8000 queued  %8.3f s  (%6.2f us a record)\n", s,
                s * 1e6 / 8000);
    stop_server(listener);
  }
  platform::remove_directory(dir);
  return 0;
}
