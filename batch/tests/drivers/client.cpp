// Scenario driver for the batch client library, talking to the server that ZLM_BATCH_SERVER
// names:
//   client [wait=<seconds>] [debug=<level>] <operation> [then <operation> ...]
// Operations:
//   submit <task> [-- <task> ...]   one task: Client_Submit_Task; several: a multi-task
//                                   submission (begin, one add each, send)
//   begin <n> | add <task> | send | reset    the multi-task calls one by one
//   hosts | zones | by-host [<host>] | by-zone [<zone>] | top [<zone>]
//   kill-zone <zone> [<kill running>] | suspend <cmd> [<zone>] | resume <cmd> [<zone>]
//   debug host <host> <level> | debug zone <zone> <level>
//   kill-demon [<host>] | kill-server [all] | is-demon [<host>]
// A <task> is a list of key=value words: cmd, zone, host, log, prio, delay, a, b, flags (a
// missing key is empty or 0; flags and the numbers in C notation). An argument "-" stands for
// an empty text. wait= sets the time limit of the requests that follow (10 at start).
// Printed for each operation: "outcome <n>" ("outcome socket" for an open connection, which
// is closed), then for a reply "reply <type> <count> <host> <time>" and one line per record:
//   hostzone <host>|<zone>|<id> <status> <count>
//   task <type> <value> <cmd>|<zone>|<id>
//   hosttask <state> <priority> <flags> <a> <b> <submitted> <delayed> <cmd>|<zone>|<id>
//   entry <state> <priority> <flags> <a> <b> <submitted> <delayed> <cmd>
// is-demon prints "demon <result>".
#include <cstdlib>
#include <string>
#include <vector>

#include "batch/client.h"
#include "batch/protocol.h"
#include "batch/sockets.h"
#include "core/ident.h"
#include "platform/process.h"

ZLM_IDENT("client.cpp ZLM")

namespace {

void out(const std::string& s) {
  platform::write_stdout(s);
  platform::flush_stdout();
}

[[noreturn]] void usage(const std::string& why) {
  out("usage: " + why + "\n");
  platform::exit_process(2);
}

int number(const std::string& s) { return int(std::strtol(s.c_str(), nullptr, 0)); }
std::string text(const std::string& s) { return s == "-" ? std::string() : s; }

struct Task {
  std::string cmd, zone, host, log;
  int prio = 0, delay = 0, a = 0, b = 0, flags = 0;
};

Task parse_task(const std::vector<std::string>& words) {
  Task t;
  for (const std::string& w : words) {
    const std::size_t eq = w.find('=');
    if (eq == std::string::npos) usage("task word without '=': " + w);
    const std::string key = w.substr(0, eq), value = text(w.substr(eq + 1));
    if (key == "cmd") t.cmd = value;
    else if (key == "zone") t.zone = value;
    else if (key == "host") t.host = value;
    else if (key == "log") t.log = value;
    else if (key == "prio") t.prio = number(value);
    else if (key == "delay") t.delay = number(value);
    else if (key == "a") t.a = number(value);
    else if (key == "b") t.b = number(value);
    else if (key == "flags") t.flags = number(value);
    else usage("unknown task key " + key);
  }
  return t;
}

std::string ints(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += std::to_string(v) + " ";
  return s;
}

void print_reply() {
  const batch::BatchMessage& m = batch::Get_Message();
  out("reply " + std::to_string(m.header.type) + " " + std::to_string(m.header.count) + " " +
      m.header.host.str() + " " + std::to_string(m.header.time) + "\n");
  for (const auto& h : m.host_zone)
    out("hostzone " + h.host.str() + "|" + h.zone.str() + "|" + h.id.str() + " " +
        std::to_string(h.status) + " " + std::to_string(h.count) + "\n");
  for (const auto& t : m.task)
    out("task " + std::to_string(t.type) + " " + std::to_string(t.value) + " " + t.cmd.str() +
        "|" + t.zone.str() + "|" + t.id.str() + "\n");
  for (const auto& t : m.host_task)
    out("hosttask " +
        ints({t.state, t.priority, t.flags, t.value_a, t.value_b, t.submission_time,
              t.delayed_start}) +
        t.cmd.str() + "|" + t.zone.str() + "|" + t.id.str() + "\n");
  for (const auto& e : m.zone_task)
    out("entry " +
        ints({e.state, e.priority, e.flags, e.value_a, e.value_b, e.submission_time,
              e.delayed_start}) +
        e.cmd.str() + "\n");
}

void print_outcome(int r) {
  out("outcome " + std::string(r > 0 ? "socket" : std::to_string(r)) + "\n");
  if (r == 0) print_reply();
  if (r > 0) batch::SockClose(r);
}

int submit(const std::vector<std::string>& words, int wait) {
  std::vector<Task> tasks;
  std::vector<std::string> group;
  for (std::size_t i = 0; i <= words.size(); ++i) {
    if (i == words.size() || words[i] == "--") {
      tasks.push_back(parse_task(group));
      group.clear();
    } else {
      group.push_back(words[i]);
    }
  }
  if (tasks.size() == 1) {
    const Task& t = tasks[0];
    return batch::Client_Submit_Task(t.cmd, t.zone, t.host, t.log, t.prio, t.delay, t.a,
                                     t.flags, wait, t.b);
  }
  if (int st = batch::Client_Begin_Tasks(int(tasks.size())); st != 0) return st;
  for (const Task& t : tasks)
    if (int st = batch::Client_Add_Task(t.cmd, t.zone, t.host, t.log, t.prio, t.delay, t.a,
                                        t.flags, t.b);
        st != 0)
      return st;
  return batch::Client_Send_Tasks(wait);
}

void run(const std::vector<std::string>& op, int wait) {
  const std::string& name = op[0];
  auto arg = [&](std::size_t i) { return i < op.size() ? text(op[i]) : std::string(); };
  const std::vector<std::string> rest(op.begin() + 1, op.end());
  if (name == "submit") {
    print_outcome(submit(rest, wait));
  } else if (name == "begin") {
    out("outcome " + std::to_string(batch::Client_Begin_Tasks(number(arg(1)))) + "\n");
  } else if (name == "add") {
    const Task t = parse_task(rest);
    out("outcome " +
        std::to_string(batch::Client_Add_Task(t.cmd, t.zone, t.host, t.log, t.prio, t.delay,
                                              t.a, t.flags, t.b)) +
        "\n");
  } else if (name == "send") {
    print_outcome(batch::Client_Send_Tasks(wait));
  } else if (name == "reset") {
    batch::Client_Reset_Tasks();
    out("reset\n");
  } else if (name == "hosts") {
    print_outcome(batch::Client_List_Hosts(wait));
  } else if (name == "zones") {
    print_outcome(batch::Client_List_Zones(wait));
  } else if (name == "by-host") {
    print_outcome(batch::Client_List_By_Host(arg(1), wait));
  } else if (name == "by-zone") {
    print_outcome(batch::Client_List_By_Zone(arg(1), wait));
  } else if (name == "top") {
    print_outcome(batch::Client_Zone_On_Top(arg(1), wait));
  } else if (name == "kill-zone") {
    print_outcome(batch::Client_Kill_Zone(arg(1), number(arg(2)), wait));
  } else if (name == "suspend") {
    print_outcome(batch::Client_Suspend_Task(arg(1), arg(2), wait));
  } else if (name == "resume") {
    print_outcome(batch::Client_Resume_Task(arg(1), arg(2), wait));
  } else if (name == "debug" && arg(1) == "host") {
    print_outcome(batch::Client_Debug_Host(arg(2), number(arg(3)), wait));
  } else if (name == "debug" && arg(1) == "zone") {
    print_outcome(batch::Client_Debug_Zone(arg(2), number(arg(3)), wait));
  } else if (name == "kill-demon") {
    print_outcome(batch::Client_Kill_Demon(arg(1), wait));
  } else if (name == "kill-server") {
    print_outcome(batch::Client_Kill_Server(arg(1) == "all" ? 1 : 0, wait));
  } else if (name == "is-demon") {
    const int r = batch::Client_Is_Demon(arg(1), wait);
    if (r > 1) {  // an open connection, not an answer
      out("outcome socket\n");
      batch::SockClose(r);
    } else {
      out("demon " + std::to_string(r) + "\n");
    }
  } else {
    usage("unknown operation " + name);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  int wait = 10;
  std::vector<std::string> op;
  auto flush = [&] {
    if (op.empty()) return;
    for (;;) {
      if (!op.empty() && op[0].rfind("wait=", 0) == 0) {
        wait = number(op[0].substr(5));
      } else if (!op.empty() && op[0].rfind("debug=", 0) == 0) {
        batch::Set_Debug_Level(unsigned(std::strtoul(op[0].c_str() + 6, nullptr, 0)));
      } else {
        break;
      }
      op.erase(op.begin());
    }
    if (!op.empty()) run(op, wait);
    op.clear();
  };
  for (const std::string& a : args) {
    if (a == "then") flush();
    else op.push_back(a);
  }
  flush();
  platform::exit_process(0);
}
