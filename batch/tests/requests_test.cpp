// Requests and replies against a small fake server (the test peer, on a thread of the test),
// the requests being made by a child process, whose server address is its own: the address
// rules, the bytes of every demon request, replies on the same connection, the stand-by of a
// request that gets no reply in time, the time-left rule, and the failures.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "batch/requests.h"
#include "batch/tests/peer.h"
#include "core/ident.h"
#include "core/status.h"
#include "platform/fs.h"
#include "platform/socket.h"
#include "tools/testkit/testkit.h"

ZLM_IDENT("requests_test.cpp ZLM")

namespace {

using peer::FakeServer;
using peer::header;
using peer::task_record;

// The local host name as the batch parties send it: up to the first '.', at most 31.
std::string local_name() {
  std::string h = platform::host_name().value_or("none");
  h = h.substr(0, h.find('.'));
  return h.substr(0, 31);
}

platform::RunResult run_requests(const std::vector<std::string>& args, int port,
                                 std::vector<std::string> env = {}) {
  if (port > 0) env.push_back("ZLM_BATCH_SERVER=127.0.0.1:" + std::to_string(port));
  return testkit::run("batch_requests", args, env);
}

FakeServer::Handler reply(std::string bytes, int delay_ms = 0) {
  return [bytes, delay_ms](FakeServer::Connection& c) {
    if (delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    c.reply(bytes);
  };
}

const std::string kOk = header(102, 0, "srv");

// --- the server address --------------------------------------------------------------------

TEST(BatchRequests, ServerAddressTable) {
  const std::string local = local_name();
  struct Case {
    const char* value;  // nullptr: unset
    std::string name;
    int port;
  } cases[] = {
      {nullptr, local, 3602},
      {"srv:4000", "srv", 4000},
      {"srv", "srv", 3602},
      {"srv:", "srv", 3602},
      {"srv:0", "srv", 3602},
      {"srv:abc", "srv", 3602},
      {"  \tsrv:77", "srv", 77},
      {":4000", local, 4000},
      {"localhost", local, 3602},
      {"localhost:9", local, 9},
      {"127.0.0.1:5555", "127.0.0.1", 5555},
      {"abcdefghijklmnopqrstuvwxyz0123456789:12", "abcdefghijklmnopqrstuvwxyz01234", 12},
  };
  for (const Case& c : cases) {
    std::vector<std::string> env;
    env.push_back(std::string("ZLM_BATCH_SERVER=") + (c.value ? c.value : ""));
    auto r = run_requests({"address"}, 0, env);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "name " + c.name + "\nport " + std::to_string(c.port) + "\n")
        << (c.value ? c.value : "(unset)");
  }
  // The trace under 0x800.
  auto r = run_requests({"debug=0x800", "address"}, 0, {"ZLM_BATCH_SERVER=srv:4000"});
  EXPECT_EQ(r.out, "\nServer Name : srv\nServer Port : 4000\n\nname srv\nport 4000\n");
}

TEST(BatchRequests, ServerAddressFromTheEnvironmentFiles) {
  testkit::TempDir home;
  ASSERT_TRUE(platform::make_directory(home.file("config")));
  ASSERT_TRUE(testkit::write_bytes(home.file("config/environ.cfg"),
                                   "[var]\r\nZLM_BATCH_SERVER = filehost:77\r\n[path]\r\nENV = " +
                                       home.sys() + "\\config\r\n"));
  auto r = run_requests({"address"}, 0, {"ZLMHOME=" + home.path(), "ZLM_BATCH_SERVER="});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "name filehost\nport 77\n");
}

TEST(BatchRequests, ServerAddressIsDecidedOnce) {
  auto r = run_requests({"address-fixed"}, 0, {"ZLM_BATCH_SERVER=first:1234"});
  EXPECT_EQ(r.out, "name first\nport 1234\nname first\nport 1234\n");
  r = run_requests({"given", "namedhost", "-1"}, 0, {"ZLM_BATCH_SERVER=ignored:1"});
  EXPECT_EQ(r.out, "name namedhost\nport 3602\n");
  r = run_requests({"given", "abcdefghijklmnopqrstuvwxyz0123456789", "4000"}, 0);
  EXPECT_EQ(r.out, "name abcdefghijklmnopqrstuvwxyz01234\nport 4000\n");
}

// --- the requests' bytes ----------------------------------------------------------------------

TEST(BatchRequests, EveryDemonRequestAsTheServerReceivesIt) {
  const std::string me = local_name();
  const std::string long_cmd(200, 'k');
  struct Case {
    std::vector<std::string> kind;
    std::string expected;
  } cases[] = {
      {{"starting", "4"}, header(203, 4, me)},
      {{"ending"}, header(204, 0, me)},
      {{"ask"}, header(201, 0, me)},
      {{"ping"}, header(208, 0, me)},
      {{"endtask", "run.exe a", "\\w\\z1", "0000002a"},
       header(205, 1, me) + task_record(205, 0, "run.exe a", "\\w\\z1", "0000002a")},
      // built with count 0, still one record
      {{"endtask0"}, header(205, 0, me) + std::string(1172, '\0')},
      {{"endtask", long_cmd, "z", "0123456789abcdef"},
       header(205, 1, me) + task_record(205, 0, long_cmd.substr(0, 127), "z", "0123456789a")},
      {{"ack", "run.exe", "\\w\\z2", "@@@@@@@@"},
       header(206, 1, me) + task_record(206, 0, "run.exe", "\\w\\z2", "@@@@@@@@")},
      {{"check", "\\w\\z3", "0000002b", "5"},
       header(209, 1, me) + task_record(209, 1, "", "\\w\\z3", "0000002b")},
      {{"check", "\\w\\z3", "0000002b", "0"},
       header(209, 1, me) + task_record(209, 0, "", "\\w\\z3", "0000002b")},
      // the second slot free, the third without an id
      {{"register"},
       header(210, 3, me) + task_record(210, 0, "a.exe 1", "\\z\\a", "0000000a") +
           task_record(210, 0, "", "", "") + task_record(210, 0, "c.exe", "\\z\\c", "")},
      {{"register0"}, header(210, 0, me)},
      {{"suspend", "x.exe", "\\z", "0000000c"},
       header(4, 1, me) + task_record(4, 0, "x.exe", "\\z", "0000000c")},
      // a type that carries nothing known: the header alone
      {{"unknown"}, header(3, 1, me)},
  };
  for (const Case& c : cases) {
    FakeServer server({reply(kOk)});
    std::vector<std::string> args = {"send", "3", "read"};
    args.insert(args.end(), c.kind.begin(), c.kind.end());
    auto r = run_requests(args, server.port());
    server.finish();
    EXPECT_EQ(r.exit_code, 0) << c.kind[0] << r.err;
    EXPECT_EQ(r.out, "outcome 0\nreply 102 0 srv\n") << c.kind[0];
    auto got = server.requests();
    ASSERT_EQ(got.size(), 1u) << c.kind[0];
    EXPECT_EQ(testkit::hex(got[0]), testkit::hex(c.expected)) << c.kind[0];
  }
}

TEST(BatchRequests, ReplyWithRecordsOnTheSameConnection) {
  // An ask answered with a zone to check; its zone comes back normalised.
  FakeServer server({reply(header(109, 1, "srv") + task_record(109, 0, "", "/w//z9", "0000002a"))});
  auto r = run_requests({"send", "8", "read", "ask"}, server.port());
  EXPECT_EQ(r.out, "outcome 0\nreply 109 1 srv\ntask 109 0 |\\w\\z9|0000002a\n");
}

TEST(BatchRequests, SendTracesAndTheReplyTrace) {
  struct Case {
    std::string debug;
    std::vector<std::string> kind;
    std::string traces;
  } cases[] = {
      {"debug=0x8", {"ask"}, "(D) send ASKSOMETHING\n"},
      {"debug=0x8", {"ping"}, "(D) send PING\n"},
      {"debug=0x8", {"ack", "c", "z", "i"}, "(D) send ZLM_DMN_ACKNOWLEDGE\n"},
      {"debug=0x80", {"starting", "2"}, "(D) send ZLM_DMN_STARTING\n"},
      {"debug=0x80", {"ending"}, "(D) send ZLM_DMN_ENDING\n"},
      {"debug=0x80", {"endtask", "c", "z", "i"}, "(D) send ZLM_DMN_ENDTASK\n"},
      {"debug=0x80", {"check", "z", "i", "1"}, "(D) send ZLM_DMN_CHECKZONE\n"},
      {"debug=0x80", {"register"}, "(D) send 3 ZLM_DMN_REGISTER\n"},
      {"debug=0x40", {"suspend", "c", "z", "i"}, "(C) send ZLM_CMD_SUSPEND\n"},
      {"debug=0x400", {"unknown"}, "(Client_Send_Message) unknown type 3\n"},
      {"debug=0x77", {"ask"}, "(?) recv OK from srv\n"},  // no 0x8: only the reply's trace
      {"debug=0x8", {"starting", "2"}, ""},
  };
  for (const Case& c : cases) {
    FakeServer server({reply(kOk)});
    std::vector<std::string> args = {c.debug, "send", "3", "read"};
    args.insert(args.end(), c.kind.begin(), c.kind.end());
    auto r = run_requests(args, server.port());
    EXPECT_EQ(r.out, c.traces + "outcome 0\nreply 102 0 srv\n") << c.debug << " " << c.kind[0];
  }
}

// --- stand-by --------------------------------------------------------------------------------

TEST(BatchRequests, NoReplyInTimeLeavesTheConnectionOpenForTheStandBy) {
  // The server answers after 1.5 s; the request waits 1 s (real time) and hands the socket on.
  FakeServer server({reply(header(102, 1, "srv"), 1500)});
  auto r = run_requests({"send", "1", "read", "ask"}, server.port());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "outcome socket\nstandby\nreadable 1\nlate 0\nreply 102 1 srv\n");
}

TEST(BatchRequests, ANeverAnsweringServerGivesAnOpenConnection) {
  std::atomic<bool> saw_end{false};
  FakeServer server({[&](FakeServer::Connection& c) {
    // Never answers; waits for the client to close its end.
    if (platform::socket_wait_readable(c.socket, 10000) == 1) {
      char b;
      saw_end = platform::socket_recv(c.socket, &b, 1, 0) == 0;
    }
  }});
  auto r = run_requests({"send", "1", "peek", "ask"}, server.port());
  server.finish();
  EXPECT_EQ(r.out, "outcome socket\nstandby\nopen 1\n");
  EXPECT_TRUE(saw_end);  // the caller closed it
}

TEST(BatchRequests, TimeLeftRule) {
  struct Case {
    int seconds;
    std::int64_t elapsed_ms;
    int wait;
  } cases[] = {{8, 0, 8},    {8, 999, 8}, {8, 1000, 7}, {8, 7000, 1}, {8, 7999, 1},
               {8, 9000, 1}, {3, 60000, 1}, {0, 0, 1},  {-1, 5000, -1}};
  for (const Case& c : cases)
    EXPECT_EQ(batch::ReplyWaitSeconds(c.seconds, c.elapsed_ms), c.wait) << c.seconds << " " << c.elapsed_ms;
}

TEST(BatchRequests, AConnectionThatTookLongStillWaitsASecond) {
  // The clock says 9 s went by during the connection; the reply after 0.3 s is still taken.
  FakeServer server({reply(kOk, 300)});
  auto r = run_requests({"jump-clock", "send", "3", "read", "ask"}, server.port());
  EXPECT_EQ(r.out, "outcome 0\nreply 102 0 srv\n");
}

// --- failures --------------------------------------------------------------------------------

TEST(BatchRequests, Failures) {
  // Connection failures come back unchanged.
  auto r = run_requests({"send", "3", "read", "ask"}, 0,
                        {"ZLM_BATCH_SERVER=" + std::string(64, 'h') + ".invalid:4000"});
  EXPECT_EQ(r.out, "outcome -21\n");
  r = run_requests({"send", "3", "read", "ask"}, 0, {"ZLM_BATCH_SERVER=127.0.0.1:70000"});
  EXPECT_EQ(r.out, "outcome -31\n");
  int port;
  {
    FakeServer nobody({});
    port = nobody.port();
  }  // nothing listens there any more
  r = run_requests({"fake-clock", "send", "2", "read", "ask"}, port);
  EXPECT_EQ(r.out, "outcome -14\n");

  // Reply faults, the connection closed.
  struct Case {
    std::string reply;
    std::string out;
  } faults[] = {
      {header(102, 0, "old", std::string("001\0", 4)), "outcome -13\n"},
      {header(100, -13, "srv"), "outcome -13\n"},
      {"", "outcome -25\n"},                   // closed without a reply
      {header(102, 0).substr(0, 20), "outcome -25\n"},  // half a header
      {header(2, 0, "srv"), "(Initialiser_Message) : unknown type 2\noutcome -31\n"},
  };
  for (const Case& f : faults) {
    FakeServer server({reply(f.reply)});
    r = run_requests({"send", "3", "read", "ask"}, server.port());
    EXPECT_EQ(r.out, f.out) << testkit::hex(f.reply.substr(0, 16));
  }
}

// --- heap helpers ----------------------------------------------------------------------------

TEST(BatchRequests, ZeroAllocAndSafeStrcpy) {
  auto* p = static_cast<unsigned char*>(batch::Zero_Alloc(64));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0);
  batch::Zero_Free(p);
  void* z = batch::Zero_Alloc(0);
  EXPECT_NE(z, nullptr);
  batch::Zero_Free(z);

  char buf[6] = "xxxxx";
  EXPECT_EQ(batch::Safe_Strcpy(buf, sizeof buf, nullptr), buf);
  EXPECT_STREQ(buf, "xxxxx");  // nothing to copy
  EXPECT_EQ(batch::Safe_Strcpy(nullptr, 6, "a"), nullptr);
  batch::Safe_Strcpy(buf, sizeof buf, "ab");
  EXPECT_STREQ(buf, "ab");
  batch::Safe_Strcpy(buf, sizeof buf, "abcdefgh");
  EXPECT_STREQ(buf, "abcde");  // cut to the target
}

}  // namespace
