// Scenario driver for the requests, whose server address is decided once per process:
//   requests address                 the address from the environment
//   requests address-fixed           the address, then ZLM_BATCH_SERVER changed and a named
//                                    address asked for: the address stays
//   requests given <name> <port>     Init_Server_Address with a name
//   requests [options] send <seconds> <after> <kind> [arguments]
//        one request to the server of ZLM_BATCH_SERVER; <after> tells what to do with a
//        stand-by socket: "read" waits for the late reply and reads it, "peek" tells whether
//        the connection is still open and closes it. Kinds: starting <slots>, ending, ask,
//        ping, endtask <cmd> <zone> <id>, endtask0 (built with count 0), ack <cmd> <zone>
//        <id>, check <zone> <id> <reachable>, register (three slots, the second one free),
//        register0 (no slot), suspend <cmd> <zone> <id>, unknown (type 3)
// Options: debug=<level> sets the debug level; jump-clock makes the clock jump 9 seconds
// after its first reading; fake-clock makes every sleep advance a replaced clock at once.
// Printed: "outcome <n>", then the reply ("reply <type> <count> <host>" and one line per
// record), or "standby" and what followed.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "batch/protocol.h"
#include "batch/requests.h"
#include "batch/sockets.h"
#include "core/ident.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/process.h"

ZLM_IDENT("requests.cpp ZLM")

namespace {

void out(const std::string& s) {
  platform::write_stdout(s);
  platform::flush_stdout();
}

std::int64_t g_fake = 1000000;
int g_readings = 0;
std::int64_t jump_now() { return g_readings++ == 0 ? g_fake : g_fake + 9000; }
void real_sleep(std::int64_t ms) {
  platform::set_clock_hooks(nullptr);
  platform::sleep_ms(ms);
}
std::int64_t fake_now() { return g_fake; }
void fake_sleep(std::int64_t ms) { g_fake += ms; }
const platform::ClockHooks kJump{jump_now, real_sleep};
const platform::ClockHooks kFake{fake_now, fake_sleep};

void print_reply() {
  const batch::BatchMessage& m = batch::Get_Message();
  out("reply " + std::to_string(m.header.type) + " " + std::to_string(m.header.count) + " " +
      m.header.host.str() + "\n");
  for (const auto& t : m.task)
    out("task " + std::to_string(t.type) + " " + std::to_string(t.value) + " " + t.cmd.str() + "|" +
        t.zone.str() + "|" + t.id.str() + "\n");
  for (const auto& h : m.host_zone)
    out("hostzone " + h.host.str() + "|" + h.zone.str() + "|" + h.id.str() + " " +
        std::to_string(h.status) + " " + std::to_string(h.count) + "\n");
  for (const auto& e : m.execute)
    out("execute " + std::to_string(e.priority) + " " + std::to_string(e.flags) + " " +
        e.cmd.str() + "|" + e.zone.str() + "|" + e.id.str() + "|" + e.host.str() + "|" +
        e.logname.str() + "\n");
}

void print_address() {
  out("name " + batch::Get_Server_Name() + "\n");
  out("port " + std::to_string(batch::Get_Server_Port()) + "\n");
}

int send(int seconds, const std::vector<std::string>& a) {
  const std::string& kind = a.empty() ? std::string() : a[0];
  auto arg = [&](std::size_t i) { return i < a.size() ? a[i] : std::string(); };
  if (kind == "starting") return batch::Send_Dmn_Starting(std::atoi(arg(1).c_str()), seconds);
  if (kind == "ending") return batch::Send_Dmn_Ending(seconds);
  if (kind == "ask") return batch::Send_AskSomething(seconds);
  if (kind == "ping") return batch::Send_Ping(seconds);
  if (kind == "endtask") return batch::Send_Dmn_EndTask(arg(1), arg(2), arg(3), seconds);
  if (kind == "ack") return batch::Send_Dmn_Acknowledge(arg(1), arg(2), arg(3), seconds);
  if (kind == "check")
    return batch::Send_Dmn_CheckZone(arg(1), arg(2), std::atoi(arg(3).c_str()), seconds);
  if (kind == "endtask0") {
    batch::BatchMessage m = batch::New_Request(batch::ZLM_DMN_ENDTASK, 0);
    return batch::Client_Send_Message(m, seconds);
  }
  if (kind == "register") {
    std::vector<std::string> cmds = {"a.exe 1", "", "c.exe"};
    std::vector<std::string> zones = {"\\z\\a", "", "\\z\\c"};
    std::vector<std::string> ids = {"0000000a"};  // the third slot has none
    return batch::Send_Dmn_Register(cmds, zones, ids, 3, seconds);
  }
  if (kind == "register0") return batch::Send_Dmn_Register({}, {}, {}, 0, seconds);
  if (kind == "suspend") {
    batch::BatchMessage m = batch::New_Request(batch::ZLM_CMD_SUSPEND, 1);
    m.task.resize(1);
    m.task[0].type = batch::ZLM_CMD_SUSPEND;
    m.task[0].cmd.set(arg(1));
    m.task[0].zone.set(arg(2));
    m.task[0].id.set(arg(3));
    return batch::Client_Send_Message(m, seconds);
  }
  if (kind == "unknown") return batch::Client_Send_Message(batch::New_Request(3, 1), seconds);
  out("bad kind\n");
  platform::exit_process(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    if (args[i].rfind("debug=", 0) == 0) {
      batch::Set_Debug_Level(unsigned(std::strtoul(args[i].c_str() + 6, nullptr, 0)));
    } else if (args[i] == "jump-clock") {
      platform::set_clock_hooks(&kJump);
    } else if (args[i] == "fake-clock") {
      platform::set_clock_hooks(&kFake);
    } else {
      break;
    }
  }
  std::string what = i < args.size() ? args[i] : "";
  if (what == "address") {
    print_address();
  } else if (what == "address-fixed") {
    print_address();
    platform::set_env("ZLM_BATCH_SERVER", "elsewhere:1");
    batch::Init_Server_Address("other", 5);
    print_address();
  } else if (what == "given" && i + 2 < args.size()) {
    batch::Init_Server_Address(args[i + 1].c_str(), std::atoi(args[i + 2].c_str()));
    print_address();
  } else if (what == "send" && i + 3 < args.size()) {
    int seconds = std::atoi(args[i + 1].c_str());
    std::string after = args[i + 2];
    int r = send(seconds, std::vector<std::string>(args.begin() + long(i) + 3, args.end()));
    out("outcome " + std::string(r > 0 ? "socket" : std::to_string(r)) + "\n");
    if (r == 0) print_reply();
    if (r > 0) {
      out("standby\n");
      if (after == "read") {
        out("readable " + std::to_string(batch::SockWaitReadable(r, 10)) + "\n");
        out("late " + std::to_string(batch::Lecture_Message(r, 1)) + "\n");
        print_reply();
      } else {
        // Still open: nothing to read and no end seen.
        out("open " + std::to_string(batch::SockWaitReadable(r, 0) == 0 ? 1 : 0) + "\n");
      }
      batch::SockClose(r);
    }
  } else {
    platform::exit_process(2);
  }
  platform::exit_process(0);
}
