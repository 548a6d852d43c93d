// Speed of the batch server on a full queue and under a storm of submissions, on the task file
// folder $ZLMCONF (give one on a disk: on a memory file system the syncs cost nothing):
//   - one-task submissions by 8 clients over loopback TCP, served by the library's own loop
//     (every ready message handled, one save per pass), from 0 to the storm size queued:
//     overall and per quarter of the run;
//   - one submission of 16000 records onto an empty queue, and of 8000 on top of 8000;
//   - the pings and the asks that find nothing handled per second with the queue full (each
//     message as the host program hands it to the library, its reply encoded as it is sent), a
//     forced save of the whole task file, a submission of 100 tasks and the pick of a demon's
//     next task.
//
//   server_bench [queued tasks] [seconds per figure] [storm size] [storm]
// (defaults: 16000, 2, 8000; with "storm" only the storm is measured)
// The task file goes to $ZLMCONF (a temporary folder when unset).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "batch/protocol.h"
#include "batch/requests.h"
#include "batch/saved_state.h"
#include "batch/server.h"
#include "batch/server_loop.h"
#include "batch/server_zones.h"
#include "batch/waitlist.h"
#include "bench/batch_bench.h"
#include "core/ident.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/socket.h"

ZLM_IDENT("server_bench.cpp ZLM")

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count() * 1e3; }

using batchbench::record;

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

// The bytes of a client's submission of one task.
std::string submission(const std::string& client, const std::string& cmd, int zone) {
  batch::BatchMessage m = batch::New_Request(batch::ZLM_CMD_EXECUTE, 1);
  m.header.host.set(client);
  m.execute.push_back(record(cmd, zone));
  const batch::ByteOrder order = batch::NativeByteOrder();
  std::string bytes(std::size_t(batch::kHeaderSize), '\0');
  batch::EncodeHeader(m.header, reinterpret_cast<unsigned char*>(bytes.data()), order);
  return bytes + batch::EncodeArray(m.execute, 1, order);
}

bool send_all(int s, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const long long r = platform::socket_send(s, bytes.data() + at, bytes.size() - at, 0);
    if (r <= 0) return false;
    at += std::size_t(r);
  }
  return true;
}
bool recv_all(int s, char* out, std::size_t n) {
  std::size_t at = 0;
  while (at < n) {
    const long long r = platform::socket_recv(s, out + at, n - at, 0);
    if (r <= 0) return false;
    at += std::size_t(r);
  }
  return true;
}

// One request over loopback; the reply's type (0 when lost).
int request(int port, const std::string& bytes) {
  const int s = platform::socket_open();
  if (s < 0) return 0;
  int type = 0;
  if (platform::socket_connect(s, 0x7f000001u, port) && send_all(s, bytes)) {
    std::string head(std::size_t(batch::kHeaderSize), '\0');
    if (recv_all(s, head.data(), head.size())) {
      const auto* h = reinterpret_cast<const unsigned char*>(head.data());
      std::string body(std::size_t(batch::MessageBodyBytes(h)), '\0');
      if (recv_all(s, body.data(), body.size())) {
        batch::BatchHeader header;
        batch::DecodeHeader(h, header);
        type = header.type;
      }
    }
  }
  platform::socket_close(s);
  return type;
}

// A fresh server with eight demons of 20 slots and one more that is never given anything.
int fresh_server() {
  batch::Server_Init();
  const int listener = batch::Server().listen_socket;
  batch::Server_SetPeerAddress(0x7f000001u);
  for (int d = 0; d < 8; ++d) {
    batch::BatchMessage m = batch::New_Request(batch::ZLM_DMN_STARTING, 20);
    m.header.host.set("demon" + std::to_string(d));
    handle(m);
  }
  batch::BatchMessage m = batch::New_Request(batch::ZLM_DMN_STARTING, 20);
  m.header.host.set("idle");
  handle(m);
  return listener;
}

void end_server(int listener) {
  batch::Server_End(listener);
  batch::DeleteTaskFile();
}

// One-task submissions by 8 clients over loopback, `total` in all; the seconds of each quarter.
std::vector<double> storm(int listener, int total) {
  const int clients = 8;
  std::vector<std::vector<std::string>> work(clients);
  for (int i = 0; i < total; ++i)
    work[std::size_t(i % clients)].push_back(
        submission("client" + std::to_string(i % clients), "storm " + std::to_string(i), i % 100));
  std::atomic<int> done{0}, lost{0};
  std::vector<Clock::time_point> marks(4);
  const int port = batch::Get_Server_Port();
  const auto t0 = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      for (const std::string& bytes : work[std::size_t(c)]) {
        if (request(port, bytes) != batch::ZLM_REPLY_EXECUTE) ++lost;
        const int n = ++done;
        for (int q = 1; q <= 4; ++q)
          if (n == total * q / 4) marks[std::size_t(q - 1)] = Clock::now();
      }
    });
  long passes = 0, handled = 0;
  while (done.load() < total) {
    const int k = batch::Server_Serve(listener, 20);
    if (k > 0) {
      ++passes;
      handled += k;
    }
    batch::Server_StandBy();
  }
  for (std::thread& t : threads) t.join();
  if (lost) std::printf("  (%d submissions not answered as queued)\n", lost.load());
  std::printf("  messages per pass (one save each) %4.1f\n", passes ? double(handled) / double(passes) : 0.0);
  std::vector<double> quarters;
  Clock::time_point from = t0;
  for (const Clock::time_point& m : marks) {
    quarters.push_back(std::chrono::duration<double>(m - from).count());
    from = m;
  }
  return quarters;
}

// One submission of `n` records handled by the library; its time in seconds.
double one_submission(int n, const std::string& prefix) {
  batch::BatchMessage m = batch::New_Request(batch::ZLM_CMD_EXECUTE, n);
  m.header.host.set("client");
  for (int i = 0; i < n; ++i) m.execute.push_back(record(prefix + std::to_string(i), i % 100));
  const auto t0 = Clock::now();
  handle(m);
  return ms_since(t0) / 1e3;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 16000;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 2.0;
  const int storm_size = argc > 3 ? std::atoi(argv[3]) : 8000;
  if (n < 1 || seconds <= 0 || storm_size < 8) return 2;
  std::string dir;
  if (!platform::get_env("ZLMCONF")) {
    dir = "/tmp/server_bench." + std::to_string(platform::process_id());
    platform::make_directory(dir);
    platform::set_env("ZLMCONF", dir);
  }
  platform::set_env("ZLM_BATCH_CLIENT", "32");
  const int port = 40000 + int(platform::process_id() % 20000);
  batch::Init_Server_Address("127.0.0.1", port);
  std::printf("task file folder %s\n", platform::get_env("ZLMCONF").value_or("?").c_str());

  // The storm of one-task submissions.
  int listener = fresh_server();
  if (listener < 0) {
    std::fprintf(stderr, "server_bench: no listening socket on port %d\n", port);
    return 1;
  }
  const std::vector<double> q = storm(listener, storm_size);
  const double storm_s = q[0] + q[1] + q[2] + q[3];
  std::printf("one-task submissions by 8 clients, 0 to %d queued\n", storm_size);
  std::printf("  overall                     %10.0f tasks/s   (%.2f s)\n", storm_size / storm_s, storm_s);
  for (int k = 0; k < 4; ++k)
    std::printf("  quarter %d                   %10.0f tasks/s\n", k + 1, (storm_size / 4) / q[std::size_t(k)]);
  std::printf("  last quarter / first        %10.2f\n", q[0] / q[3]);
  end_server(listener);
  if (argc > 4 && std::string(argv[4]) == "storm") return 0;

  // Large submissions.
  listener = fresh_server();
  const double big = one_submission(16000, "big ");
  end_server(listener);
  listener = fresh_server();
  one_submission(8000, "first ");
  const double on_top = one_submission(8000, "second ");
  end_server(listener);
  std::printf("one submission of many records\n");
  std::printf("  16000 onto an empty queue   %10.3f s\n", big);
  std::printf("  8000 on top of 8000 queued  %10.3f s\n", on_top);

  // A demon with nothing to do ("idle"): its asks find no task (every zone is another demon's).
  listener = fresh_server();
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
  // The save of a pass that changed one task (its entry appended to the change log, synced).
  double one_change_ms = 0;
  for (int r = 0; r < rounds; ++r) {
    batch::Server_BeginPass();
    batch::WaitListHead()->value_a++;
    batch::SaveTaskFile();
    t0 = Clock::now();
    batch::Server_EndPass();
    one_change_ms += ms_since(t0);
  }
  one_change_ms /= rounds;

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
  std::printf("  whole save of %d tasks (%.1f MB) %6.3f ms\n", saved, double(saved) * batch::kSavedTaskRecordSize / 1e6,
              save_ms);
  std::printf("  save with nothing changed   %10.3f ms\n", unchanged_ms);
  std::printf("  save of a pass changing one %10.3f ms   (one log entry, synced)\n", one_change_ms);
  std::printf("  submission of 100 tasks     %10.3f ms\n", submit_ms);
  std::printf("  next task for a demon       %10.3f ms   (%d found)\n", pick_ms, found);
  batch::FreeWaitList();
  end_server(listener);
  if (!dir.empty()) platform::remove_directory(dir);
  return 0;
}
