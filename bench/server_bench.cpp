// Speed of the batch server's message handling on a full queue: the pings and the asks that
// find nothing handled per second with 16000 tasks queued (each message as the host program
// hands it to the library, its reply encoded as it is sent), a forced save of the task file,
// a submission of 100 tasks and the pick of a demon's next task.
//
//   server_bench [queued tasks] [seconds per figure]     (defaults: 16000, 2)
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
#include "core/ident.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/process.h"

ZLM_IDENT("server_bench.cpp ZLM")

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count() * 1e3; }

batch::ExecuteRecord record(const std::string& cmd, int zone) {
  batch::ExecuteRecord r;
  r.cmd.set(cmd);
  r.zone.set("\\bench\\zones\\z" + std::to_string(zone));
  r.id.set("0000" + std::to_string(1000 + zone));
  return r;
}

// One message handled as the host program handles it: made, its reply encoded.
void handle(const batch::BatchMessage& m) {
  batch::Get_Message() = m;
  batch::BatchMessage reply;
  const int r = batch::Server_Make_Message(-1, reply);
  if (r != 1) {
    const std::string bytes = batch::EncodeServerMessage(reply);
    if (bytes.empty()) std::abort();
  }
  batch::Free_Message(reply, 1);
}

// Messages of one kind handled per second, over `seconds`.
double per_second(const batch::BatchMessage& m, double seconds) {
  const auto t0 = Clock::now();
  long n = 0;
  while (ms_since(t0) < seconds * 1e3) {
    for (int k = 0; k < 50; ++k) handle(m);
    n += 50;
  }
  return double(n) / (ms_since(t0) / 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 16000;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 2.0;
  if (n < 1 || seconds <= 0) return 2;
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
    handle(m);
  }
  // A demon with nothing to do: its asks find no task (every zone is another demon's).
  {
    batch::BatchMessage m = batch::New_Request(batch::ZLM_DMN_STARTING, 20);
    m.header.host.set("idle");
    handle(m);
  }
  // The queue: n Ready tasks over 100 zones, attributed to the eight busy demons by the
  // first message that attributes.
  for (int i = 0; i < n; ++i) batch::AddTask(record("queued " + std::to_string(i), i % 100), "bench", "");
  batch::UnhandledZones();
  batch::SaveTaskFile();

  batch::BatchMessage ping = batch::New_Request(batch::ZLM_DMN_PING, 0);
  ping.header.host.set("demon0");
  batch::BatchMessage ask = batch::New_Request(batch::ZLM_DMN_ASKSOMETHING, 0);
  ask.header.host.set("idle");
  const double pings = per_second(ping, seconds);
  const double asks = per_second(ask, seconds);
  const int idle = batch::FindDemon("idle");
  if (idle >= 0) batch::Server().demons[idle].standby = -1;
  // The same when no task of the queue can be handled yet (every one Paused and unhandled):
  // every ask tries the zones again.
  for (batch::wtask* p = batch::WaitListHead(); p; p = p->next) {
    p->state = batch::kTaskPaused;
    p->demon_host.clear();
  }
  const double held_asks = per_second(ask, seconds);
  if (idle >= 0) batch::Server().demons[idle].standby = -1;

  // One save written in full (what the last save wrote is forgotten first).
  const int rounds = 5;
  double save_ms = 0;
  int saved = 0;
  for (int r = 0; r < rounds; ++r) {
    batch::ForgetSavedTaskFile();
    const auto t0 = Clock::now();
    saved = batch::SaveTaskFile();
    save_ms += ms_since(t0);
  }
  save_ms /= rounds;
  auto t0 = Clock::now();
  batch::SaveTaskFile();
  const double unchanged_ms = ms_since(t0);

  batch::BatchMessage submit = batch::New_Request(batch::ZLM_CMD_EXECUTE, 100);
  for (int k = 0; k < 100; ++k) submit.execute.push_back(record("round " + std::to_string(k), k % 50));
  t0 = Clock::now();
  handle(submit);
  const double submit_ms = ms_since(t0);

  t0 = Clock::now();
  int found = 0;
  for (int r = 0; r < 20; ++r) found += batch::GetTaskForHost("demon" + std::to_string(r % 8)) != nullptr;
  const double pick_ms = ms_since(t0) / 20;

  std::printf("queue of %d tasks\n", n);
  std::printf("  pings handled               %10.0f /s\n", pings);
  std::printf("  empty asks handled          %10.0f /s\n", asks);
  std::printf("  empty asks, nothing handled %10.0f /s   (every task Paused, no zone attributable)\n", held_asks);
  std::printf("  save of %d tasks (%.1f MB)  %8.3f ms\n", saved, double(saved) * batch::kSavedTaskRecordSize / 1e6,
              save_ms);
  std::printf("  save with nothing changed   %10.3f ms\n", unchanged_ms);
  std::printf("  submission of 100 tasks     %10.3f ms\n", submit_ms);
  std::printf("  next task for a demon       %10.3f ms   (%d found)\n", pick_ms, found);
  batch::FreeWaitList();
  batch::Server_End(listener);
  if (!dir.empty()) {
    platform::remove_file(dir + "/127.0.0.1.47999");
    platform::remove_directory(dir);
  }
  return 0;
}
