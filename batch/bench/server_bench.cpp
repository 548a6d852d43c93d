// Speed of the batch server's queue work on queues of a realistic size: saving the task file
// (done after every change of the queue), a client's submission of 100 tasks over 50 zones
// (each checked against the queue and attributed), and the pick of a demon's next task. Prints
// milliseconds per operation.
//
//   server_bench [queued tasks] [rounds]     (defaults: 1000, 20)
// The task file goes to $ZLMCONF (a temporary folder when unset).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "batch/protocol.h"
#include "batch/requests.h"
#include "batch/server.h"
#include "batch/server_zones.h"
#include "batch/waitlist.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "core/ident.h"

ZLM_IDENT("server_bench.cpp 1.1 24/12/26 ZLM")

namespace {

double since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() * 1e3;
}

batch::ExecuteRecord record(const std::string& cmd, int zone) {
  batch::ExecuteRecord r;
  r.cmd.set(cmd);
  r.zone.set("\\bench\\zones\\z" + std::to_string(zone));
  r.id.set("0000" + std::to_string(1000 + zone));
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
  if (n < 1 || rounds < 1) return 2;
  std::string dir;
  if (!platform::get_env("ZLMCONF")) {
    dir = "/tmp/server_bench." + std::to_string(platform::process_id());
    platform::make_directory(dir);
    platform::set_env("ZLMCONF", dir);
  }
  platform::set_env("ZLM_BATCH_CLIENT", "32");
  batch::Init_Server_Address("127.0.0.1", 47999);
  const int listener = batch::Server_Init();
  batch::Server_SetPeerAddress(0x7f000001u);
  for (int d = 0; d < 8; ++d) {
    batch::BatchMessage m = batch::New_Request(batch::ZLM_DMN_STARTING, 20);
    m.header.host.set("demon" + std::to_string(d));
    batch::Get_Message() = m;
    batch::BatchMessage reply;
    batch::Server_Make_Message(-1, reply);
  }
  for (int i = 0; i < n; ++i) batch::AddTask(record("queued " + std::to_string(i), i % 100), "bench", "");

  auto t0 = std::chrono::steady_clock::now();
  int saved = 0;
  for (int r = 0; r < rounds; ++r) saved = batch::SaveTaskFile();
  const double save_ms = since(t0) / rounds;

  double submit_ms = 0;
  for (int r = 0; r < rounds; ++r) {
    batch::BatchMessage m = batch::New_Request(batch::ZLM_CMD_EXECUTE, 100);
    for (int k = 0; k < 100; ++k) m.execute.push_back(record("round " + std::to_string(r) + " " + std::to_string(k), k % 50));
    batch::Get_Message() = m;
    batch::BatchMessage reply;
    t0 = std::chrono::steady_clock::now();
    batch::Server_Make_Message(-1, reply);
    submit_ms += since(t0);
  }
  submit_ms /= rounds;

  t0 = std::chrono::steady_clock::now();
  int found = 0;
  for (int r = 0; r < rounds; ++r) found += batch::GetTaskForHost("demon" + std::to_string(r % 8)) != nullptr;
  const double pick_ms = since(t0) / rounds;

  std::printf("  save of %d tasks        %8.3f ms\n", saved, save_ms);
  std::printf("  submission of 100 tasks  %8.3f ms   (queue of %d)\n", submit_ms, n);
  std::printf("  next task for a demon    %8.3f ms   (%d found)\n", pick_ms, found);
  batch::FreeWaitList();
  batch::Server_End(listener);
  if (!dir.empty()) {
    platform::remove_file(dir + "/127.0.0.1.47999");
    platform::remove_directory(dir);
  }
  return 0;
}
