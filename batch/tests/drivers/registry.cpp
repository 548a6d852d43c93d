// Scenario driver for the demon registry (its names are cached for the process):
//   register <pid> <port>              "result <n>"
//   unregister <host|-> <port>         "result <n>"
//   update <host|-> <port> <running>   "result <n>"
//   list                               "count <n>", then per used record
//                                      "<host>|<port>|<pid>|<start>|<last>|<state>|<system>"
//   query <host> <port>                "pid <n>" and "last <n>" of DemonPid and DemonLastTime
//   names                              "list <name|none>", "lock <name|none>"
//   churn <port> <n>                   n times: register, check every record, unregister;
//                                      "torn <i>" for a record found torn, then "done <n>"
//   stale                              takes the exclusion over a lock left in $ZLMCONF by a
//                                      dead holder, on a replaced clock: "removed <n>",
//                                      "waited <ms>", "stamp <n>"
//   open                               OpenDemonList: "open <0|1>", "waited <ms>"
//   take <limit ms>                    OpenDemonList on the real clock: "open <0|1>",
//                                      "stale <ms>" (the take-over time), "wall <ms>",
//                                      "cpu <ms>" (the process's processor time); a take
//                                      that lasts past the limit prints "hung" and ends
//   misc <dead pid>                    "listtime <n>" (0: no registry), the registry traces
//                                      of a register, "lockid <id>", "alive <own> <dead>",
//                                      "listtime <n>" and "debug <n>"
// The clock is replaced in "stale" and "open" (sleep advances it).
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "batch/registry.h"
#include "batch/timings.h"
#include "core/hooks.h"
#include "core/ident.h"
#include "platform/clock.h"
#include "platform/process.h"

ZLM_IDENT("registry.cpp ZLM")

namespace {

std::int64_t g_now = 5000000;
std::int64_t fake_now() { return g_now; }
void fake_sleep(std::int64_t ms) {
  g_now += ms;
  std::this_thread::sleep_for(std::chrono::microseconds(200));
}
const platform::ClockHooks kHooks{fake_now, fake_sleep};

void out(const std::string& text) {
  platform::write_stdout(text + "\n");
  platform::flush_stdout();
}

std::string host_arg(const std::string& a) { return a == "-" ? std::string() : a; }

bool sound(const batch::DemonListRecord& r) {
  const std::string b(r.bytes.data(), r.bytes.size());
  return r.used() && b.compare(33, 3, " - ") == 0 && b.compare(42, 3, " - ") == 0 &&
         b.compare(174, 3, " - ") == 0 && b.compare(198, 3, " - ") == 0 && b.compare(222, 3, " - ") == 0 &&
         b.compare(234, 3, " - ") == 0 && r.system() == "Windows" && b[246] == '\n' &&
         (r.state() == "Running" || r.state() == "Hanging");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.empty()) return 2;
  const std::string& cmd = a[0];
  if (cmd == "register" && a.size() == 3) {
    out("result " + std::to_string(batch::RegisterDemon(std::atoll(a[1].c_str()), std::atoi(a[2].c_str()))));
  } else if (cmd == "unregister" && a.size() == 3) {
    out("result " + std::to_string(batch::UnregisterDemon(host_arg(a[1]), std::atoi(a[2].c_str()))));
  } else if (cmd == "update" && a.size() == 4) {
    out("result " + std::to_string(batch::UpdateDemonRecord(host_arg(a[1]), std::atoi(a[2].c_str()),
                                                            std::atoi(a[3].c_str()))));
  } else if (cmd == "list") {
    int count = 0;
    batch::DemonListHandle list = batch::OpenDemonList(&count);
    out("count " + std::to_string(count));
    if (list) {
      for (int i = 0;; ++i) {
        auto r = batch::ReadDemonRecord(*list, i);
        if (!r) break;
        out(r->host() + "|" + std::to_string(r->port()) + "|" + std::to_string(r->pid()) + "|" +
            std::to_string(r->start_time()) + "|" + std::to_string(r->last_time()) + "|" + r->state() + "|" +
            r->system());
      }
      batch::CloseDemonList(std::move(list));
    }
  } else if (cmd == "query" && a.size() == 3) {
    batch::DemonListHandle list = batch::OpenDemonList(nullptr);
    if (!list) return 1;
    const int port = std::atoi(a[2].c_str());
    out("pid " + std::to_string(batch::DemonPid(*list, a[1], port)));
    out("last " + std::to_string(batch::DemonLastTime(*list, a[1], port)));
    batch::CloseDemonList(std::move(list));
  } else if (cmd == "names") {
    out("list " + batch::DemonListName().value_or("none"));
    out("lock " + batch::DemonLockName().value_or("none"));
  } else if (cmd == "churn" && a.size() == 3) {
    const int port = std::atoi(a[1].c_str());
    const int n = std::atoi(a[2].c_str());
    int done = 0;
    for (int i = 0; i < n; ++i) {
      if (batch::RegisterDemon(platform::process_id(), port) != 0) continue;
      int count = 0;
      batch::DemonListHandle list = batch::OpenDemonList(&count);
      bool mine = false;
      if (list) {
        for (int k = 0;; ++k) {
          auto r = batch::ReadDemonRecord(*list, k);
          if (!r) break;
          if (!sound(*r)) out("torn " + std::to_string(i));
          if (r->port() == port && r->pid() == platform::process_id()) mine = true;
        }
        batch::CloseDemonList(std::move(list));
      }
      if (!mine) out("missing " + std::to_string(i));
      if (batch::UnregisterDemon("", port) == 0) ++done;
    }
    out("done " + std::to_string(done));
  } else if (cmd == "stale") {
    platform::set_clock_hooks(&kHooks);
    batch::set_exclusion_debug(1);
    const std::int64_t t0 = g_now;
    int removed = 0;
    const long long stamp = batch::start_newexclusion(batch::DemonLockName().value_or(""), batch::GetLockId(), &removed);
    out("removed " + std::to_string(removed));
    out("waited " + std::to_string(g_now - t0));
    out("stamp " + std::to_string(stamp));
    int result = 0;
    batch::end_newexclusion(batch::DemonLockName().value_or(""), &result);
    out("end " + std::to_string(result));
  } else if (cmd == "open") {
    platform::set_clock_hooks(&kHooks);
    const std::int64_t t0 = g_now;
    batch::DemonListHandle list = batch::OpenDemonList(nullptr);
    out(std::string("open ") + (list ? "1" : "0"));
    out("waited " + std::to_string(g_now - t0));
    if (list) batch::CloseDemonList(std::move(list));
  } else if (cmd == "take" && a.size() == 2) {
    const std::int64_t limit = std::atoll(a[1].c_str());
    std::thread([limit] {
      std::this_thread::sleep_for(std::chrono::milliseconds(limit));
      out("hung");
      platform::exit_process(3);
    }).detach();
    const std::clock_t c0 = std::clock();
    const std::int64_t t0 = platform::monotonic_ms();
    batch::DemonListHandle list = batch::OpenDemonList(nullptr);
    const std::int64_t wall = platform::monotonic_ms() - t0;
    const long long cpu = (long long)((std::clock() - c0) * 1000.0 / CLOCKS_PER_SEC);
    out(std::string("open ") + (list ? "1" : "0"));
    out("stale " + std::to_string(batch::timings().lock_stale_ms));
    out("wall " + std::to_string(wall));
    out("cpu " + std::to_string(cpu));
    if (list) batch::CloseDemonList(std::move(list));
  } else if (cmd == "misc" && a.size() == 2) {
    out("listtime " + std::to_string(batch::DemonListTime()));
    batch::SetDemonListDebug(1);
    batch::RegisterDemon(platform::process_id(), 3602);
    out("lockid " + batch::GetLockId());
    out("alive " + std::to_string(batch::PidAlive(platform::process_id())) + " " +
        std::to_string(batch::PidAlive(std::atoll(a[1].c_str()))));
    out("listtime " + std::to_string(batch::DemonListTime()));
    out("debug " + std::to_string(batch::GetDemonListDebug()));
    batch::SetDemonListDebug(0);
    batch::UnregisterDemon("", 3602);
    out("debug " + std::to_string(batch::GetDemonListDebug()));
  } else {
    return 2;
  }
  platform::exit_process(0);
}
