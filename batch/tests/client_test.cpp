// The batch client library against the test peer's fake server: the requests are made by the
// scenario driver batch_client in a child process (its server address, environment and
// submission are process-wide), the fake server captures every request, and each capture is
// checked field by field against records written here by hand from the wire layouts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "batch/sockets.h"
#include "batch/tests/peer.h"
#include "core/ident.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/socket.h"
#include "tools/testkit/testkit.h"

ZLM_IDENT("client_test.cpp ZLM")

namespace {

using peer::FakeServer;
using peer::header;
using peer::host_zone_record;
using peer::image;
using peer::le32;
using peer::le32_at;
using peer::task_record;

const std::string kOk = header(102, 0, "srv");
const std::string kAny = "@@@@@@@@";

// A little-endian ExecuteRecord.
std::string execute_record(std::int32_t priority, std::int32_t flags, std::int32_t a,
                           std::int32_t b, std::int32_t time, std::int32_t delayed,
                           std::string_view cmd, std::string_view zone, std::string_view id,
                           std::string_view host, std::string_view logname) {
  return image(peer::kExecute, {{0, le32(priority)},
                                {4, le32(flags)},
                                {8, le32(a)},
                                {12, le32(b)},
                                {16, le32(time)},
                                {20, le32(delayed)},
                                {24, std::string(cmd)},
                                {152, std::string(zone)},
                                {1176, std::string(id)},
                                {1185, std::string(host)},
                                {1217, std::string(logname)}});
}

struct Field {
  const char* name;
  std::size_t offset, size;
};
const std::vector<Field> kHeaderFields = {{"magic", 0, 4},  {"type", 4, 4},  {"count", 8, 4},
                                          {"version", 12, 4}, {"host", 16, 32}, {"time", 48, 4}};
const std::vector<Field> kExecuteFields = {
    {"priority", 0, 4},  {"flags", 4, 4},   {"value A", 8, 4},  {"value B", 12, 4},
    {"submitted", 16, 4}, {"delayed", 20, 4}, {"cmd", 24, 128},  {"zone", 152, 1024},
    {"id", 1176, 9},     {"host", 1185, 32}, {"logname", 1217, 39}};
const std::vector<Field> kTaskFields = {
    {"type", 0, 4}, {"value", 4, 4}, {"cmd", 8, 128}, {"zone", 136, 1024}, {"id", 1160, 12}};
const std::vector<Field> kHostZoneFields = {
    {"host", 0, 32}, {"zone", 32, 1024}, {"id", 1056, 12}, {"status", 1068, 4}, {"count", 1072, 4}};

// A field's bytes for a failure message: a text up to its terminator, or an integer.
std::string shown(const std::string& bytes, const Field& f) {
  if (f.size == 4 && std::string(f.name) != "version") return std::to_string(le32_at(bytes, f.offset));
  std::string s = bytes.substr(f.offset, f.size);
  return "\"" + s.substr(0, s.find('\0')) + "\"";
}

// The fields in which a captured request differs from the expected one, by name ("record 1
// zone ..."); the record kind follows from the request's type.
std::vector<std::string> differences(const std::string& got, const std::string& want) {
  std::vector<std::string> out;
  if (got.size() != want.size())
    out.push_back("size " + std::to_string(got.size()) + " instead of " + std::to_string(want.size()));
  if (got.size() < peer::kHeader || want.size() < peer::kHeader) return out;
  for (const Field& f : kHeaderFields)
    if (got.compare(f.offset, f.size, want, f.offset, f.size) != 0)
      out.push_back(std::string("header ") + f.name + " " + shown(got, f) + " instead of " + shown(want, f));
  const std::int32_t type = le32_at(want, 4);
  const std::vector<Field>* fields = &kHostZoneFields;
  std::size_t size = peer::kHostZone;
  if (type == 1) fields = &kExecuteFields, size = peer::kExecute;
  if (type == 4 || type == 5) fields = &kTaskFields, size = peer::kTask;
  for (std::size_t at = peer::kHeader, n = 0; at + size <= want.size() && at + size <= got.size();
       at += size, ++n) {
    const std::string g = got.substr(at, size), w = want.substr(at, size);
    for (const Field& f : *fields)
      if (g.compare(f.offset, f.size, w, f.offset, f.size) != 0)
        out.push_back("record " + std::to_string(n) + " " + f.name + " " + shown(g, f) +
                      " instead of " + shown(w, f));
  }
  return out;
}

// The submission times of a captured ExecuteRecord message.
std::vector<std::int32_t> submission_times(const std::string& request) {
  std::vector<std::int32_t> out;
  if (request.size() < peer::kHeader || le32_at(request, 4) != 1) return out;
  for (std::size_t at = peer::kHeader; at + peer::kExecute <= request.size(); at += peer::kExecute)
    out.push_back(le32_at(request, at + 16));
  return out;
}

// The expected request with the submission times put in from the captured one.
std::string with_times(std::string want, const std::vector<std::int32_t>& times) {
  for (std::size_t i = 0; i < times.size(); ++i) {
    const std::size_t at = peer::kHeader + i * peer::kExecute + 16;
    if (at + 4 <= want.size()) want.replace(at, 4, le32(times[i]));
  }
  return want;
}

// A request of the test itself, so that a fake server whose client sent nothing ends its
// script and shows that nothing came before it.
const std::string kKnock = header(14, 1, "knock");
void knock(int port) {
  int s = platform::socket_open();
  ASSERT_GE(s, 0);
  ASSERT_TRUE(platform::socket_connect(s, 0x7f000001u, port));
  platform::socket_send(s, kKnock.data(), kKnock.size(), 0);
  peer::read_exactly(s, 1);  // until the fake server closes
  platform::socket_close(s);
}

FakeServer::Handler reply(std::string bytes) {
  return [bytes](FakeServer::Connection& c) { c.reply(bytes); };
}

// Work zones: z1 with zone number 0000002a, z2 without one.
class BatchClient : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::make_directory(dir_.file("z1")));
    ASSERT_TRUE(platform::make_directory(dir_.file("z2")));
    ASSERT_TRUE(testkit::write_bytes(dir_.file("z1/workzone.num"), "0000002a\r\n"));
    me_ = batch::LocalHostName();
  }

  std::string zone(const char* name) const { return dir_.file(name); }
  std::string sys(const char* name) const { return dir_.sys() + "\\" + name; }

  platform::RunResult client(const std::vector<std::string>& args, int port,
                             std::vector<std::string> env = {}, const std::string& cwd = {}) {
    env.push_back("ZLM_BATCH_SERVER=127.0.0.1:" + std::to_string(port));
    return testkit::run("batch_client", args, env, cwd.empty() ? dir_.path() : cwd);
  }

  // Runs the driver against a fake server that answers every request with `answer`; returns
  // the requests captured.
  std::vector<std::string> capture(const std::vector<std::string>& args, platform::RunResult& r,
                                   std::vector<std::string> env = {}, const std::string& cwd = {},
                                   int requests = 1, const std::string& answer = kOk) {
    std::vector<FakeServer::Handler> script(std::size_t(requests), reply(answer));
    FakeServer server(script);
    r = client(args, server.port(), env, cwd);
    server.finish();
    return server.requests();
  }

  // Runs the driver against a fake server and checks that it sent nothing.
  platform::RunResult nothing_sent(const std::vector<std::string>& args,
                                   const std::string& cwd = {}) {
    FakeServer server({reply(kOk)});
    platform::RunResult r = client(args, server.port(), {}, cwd);
    knock(server.port());
    server.finish();
    auto got = server.requests();
    EXPECT_EQ(got.size(), 1u);
    if (!got.empty()) {
      EXPECT_EQ(got[0], kKnock) << "the driver sent something";
    }
    return r;
  }

  testkit::TempDir dir_;
  std::string me_;
};

// --- the bytes of every request ----------------------------------------------------------

TEST_F(BatchClient, EveryRequestAsTheServerReceivesIt) {
  const std::string z1 = sys("z1"), z2 = sys("z2");
  const std::string long_host(40, 'h');
  struct Case {
    std::vector<std::string> args;
    std::string expected;  // submission times are taken from the capture
  } cases[] = {
      // submit with a log file
      {{"submit", "cmd=sweepprep", "zone=" + zone("z1"), "host=dA", "log=run.log", "prio=3",
        "delay=100", "a=7", "b=9", "flags=0x02"},
       header(1, 1, me_) +
           execute_record(3, 2, 7, 9, 0, 100, "sweepprep", z1, "0000002a", "dA", "run.log")},
      // submit to a display, the demon host cut to 31, a zone without a number
      {{"submit", "cmd=prog.exe -x", "zone=" + zone("z2"), "host=" + long_host, "log=scr",
        "flags=0x11", "prio=-2"},
       header(1, 1, me_) + execute_record(-2, 0x11, 0, 0, 0, 0, "prog.exe -x", z2, kAny,
                                          long_host.substr(0, 31), "scr:0.0")},
      // two tasks in one message
      {{"submit", "cmd=a.exe", "zone=" + zone("z1"), "flags=2", "--", "cmd=b.exe",
        "zone=" + zone("z2"), "flags=2", "log=b.log", "prio=5"},
       header(1, 2, me_) +
           execute_record(0, 2, 0, 0, 0, 0, "a.exe", z1, "0000002a", "", "jobsub.log") +
           execute_record(5, 2, 0, 0, 0, 0, "b.exe", z2, kAny, "", "b.log")},
      // listings
      {{"hosts"}, header(14, 1, me_)},
      {{"zones"}, header(15, 1, me_)},
      {{"by-host", "dB"}, header(8, 1, me_) + host_zone_record("dB", "", kAny, 0, 0)},
      {{"by-host"}, header(8, 1, me_) + host_zone_record("", "", kAny, 0, 0)},
      {{"by-zone", zone("z1")}, header(9, 1, me_) + host_zone_record("", z1, "0000002a", 0, 0)},
      {{"by-zone", zone("z2") + "/"}, header(9, 1, me_) + host_zone_record("", z2, kAny, 0, 0)},
      // zone control
      {{"top", zone("z1")}, header(16, 1, me_) + host_zone_record("", z1, "0000002a", 0, 0)},
      {{"kill-zone", zone("z1"), "1"},
       header(10, 1, me_) + host_zone_record("", z1, "0000002a", 1, 0)},
      {{"kill-zone", zone("z2"), "0"}, header(10, 1, me_) + host_zone_record("", z2, kAny, 0, 0)},
      // suspend and resume: cmd, canonical zone and id
      {{"suspend", "sweepprep", zone("z1")},
       header(4, 1, me_) + task_record(4, 0, "sweepprep", z1, "0000002a")},
      {{"resume", "sweepprep", zone("z1")},
       header(5, 1, me_) + task_record(5, 0, "sweepprep", z1, "0000002a")},
      {{"suspend", "-", zone("z2")}, header(4, 1, me_) + task_record(4, 0, "", z2, kAny)},
      // debug by host and by zone
      {{"debug", "host", "dC", "0x44"}, header(7, 1, me_) + host_zone_record("dC", "", kAny, 0x44, 0)},
      {{"debug", "host", "-", "3"}, header(7, 1, me_) + host_zone_record(me_, "", kAny, 3, 0)},
      {{"debug", "host", long_host, "1"},
       header(7, 1, me_) + host_zone_record(long_host.substr(0, 31), "", kAny, 1, 0)},
      {{"debug", "zone", zone("z1"), "0x800"},
       header(7, 1, me_) + host_zone_record("", z1, "0000002a", 0x800, 0)},
      // kill a demon: the local host when none is named
      {{"kill-demon"}, header(11, 1, me_) + host_zone_record(me_, "", kAny, 0, 0)},
      {{"kill-demon", "dA"}, header(11, 1, me_) + host_zone_record("dA", "", kAny, 0, 0)},
      // kill the server, and everything
      {{"kill-server"}, header(12, 1, me_)},
      {{"kill-server", "all"}, header(13, 1, me_)},
  };
  for (const Case& c : cases) {
    const std::int64_t before = platform::wall_seconds();
    platform::RunResult r;
    auto got = capture(c.args, r);
    const std::int64_t after = platform::wall_seconds();
    const std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_EQ(r.exit_code, 0) << what << r.err;
    EXPECT_EQ(r.out, "outcome 0\nreply 102 0 srv 0\n") << what;
    ASSERT_EQ(got.size(), 1u) << what;
    const auto times = submission_times(got[0]);
    for (std::int32_t t : times) {
      EXPECT_GE(t, before) << what;
      EXPECT_LE(t, after) << what;
    }
    EXPECT_EQ(differences(got[0], with_times(c.expected, times)), std::vector<std::string>{}) << what;
  }
}

TEST_F(BatchClient, AnEmptyZoneIsTheCurrentDirectoryWithItsId) {
  const std::string z1 = sys("z1");
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {{"submit", "cmd=sweepprep", "flags=2", "log=x.log"},
       header(1, 1, me_) + execute_record(0, 2, 0, 0, 0, 0, "sweepprep", z1, "0000002a", "", "x.log")},
      {{"by-zone"}, header(9, 1, me_) + host_zone_record("", z1, "0000002a", 0, 0)},
      {{"by-zone", "-"}, header(9, 1, me_) + host_zone_record("", z1, "0000002a", 0, 0)},
      {{"resume", "c"}, header(5, 1, me_) + task_record(5, 0, "c", z1, "0000002a")},
      {{"debug", "zone", "-", "2"}, header(7, 1, me_) + host_zone_record("", z1, "0000002a", 2, 0)},
  };
  for (const Case& c : cases) {
    platform::RunResult r;
    auto got = capture(c.args, r, {}, zone("z1"));
    ASSERT_EQ(got.size(), 1u) << c.args[0];
    EXPECT_EQ(differences(got[0], with_times(c.expected, submission_times(got[0]))),
              std::vector<std::string>{})
        << c.args[0];
  }
  // A relative zone is made full as well.
  platform::RunResult r;
  auto got = capture({"by-zone", "z1"}, r);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(differences(got[0], header(9, 1, me_) + host_zone_record("", z1, "0000002a", 0, 0)),
            std::vector<std::string>{});
}

TEST_F(BatchClient, EachOperationTracesItsSend) {
  struct Case {
    std::vector<std::string> args;
    std::string trace;
  } cases[] = {
      {{"debug=0x40", "submit", "cmd=c"}, "(C) send ZLM_CMD_EXECUTE\n"},
      {{"debug=0x40", "begin", "1", "then", "add", "cmd=c", "then", "send"},
       "outcome 0\noutcome 0\n(C) send ZLM_CMD_EXECUTE\n"},
      {{"debug=0x40", "suspend", "c"}, "(C) send ZLM_CMD_SUSPEND\n"},
      {{"debug=0x40", "resume", "c"}, "(C) send ZLM_CMD_RESUME\n"},
      {{"debug=0x40", "debug", "zone", "-", "1"}, "(C) send ZLM_CMD_DEBUG\n"},
      {{"debug=0x40", "kill-zone", "-", "0"}, "(C) send ZLM_CMD_KILLZONE\n"},
      {{"debug=0x40", "kill-demon", "dA"}, "(C) send ZLM_CMD_KILLDEMON\n"},
      {{"debug=0x40", "kill-server"}, "(C) send ZLM_CMD_KILLSERVER\n"},
      {{"debug=0x40", "kill-server", "all"}, "(C) send ZLM_CMD_KILLALL\n"},
      {{"debug=0x4", "hosts"}, "(C) send ZLM_CMD_LISTHOSTS\n"},
      {{"debug=0x4", "zones"}, "(C) send ZLM_CMD_LISTZONES\n"},
      {{"debug=0x4", "by-host", "dA"}, "(C) send ZLM_CMD_LISTBYHOST\n"},
      {{"debug=0x4", "by-zone"}, "(C) send ZLM_CMD_LISTBYZONE\n"},
      {{"debug=0x10", "top"}, "(C) send ZLM_CMD_ZONEONTOP\n"},
  };
  for (const Case& c : cases) {
    platform::RunResult r;
    capture(c.args, r, {}, zone("z1"));
    EXPECT_EQ(r.out, c.trace + "outcome 0\nreply 102 0 srv 0\n") << c.args[1];
  }
}

// --- the log name and the display ----------------------------------------------------------

TEST_F(BatchClient, LogNameAndDisplayTable) {
  const std::string long_name(50, 'n');
  struct Case {
    std::string log;  // "-" none
    int flags;
    std::vector<std::string> env;
    std::string expected;
  } cases[] = {
      // a log file
      {"-", 2, {}, "jobsub.log"},
      {"run.log", 2, {}, "run.log"},
      {"$NOSUCHVAR.log", 2, {}, "jobsub.log"},
      {"$(NOSUCH)", 2, {"ZLMNULL=<$>"}, "jobsub.log"},
      {"$LOGV.log", 2, {"LOGV=mine"}, "mine.log"},
      {"$$x", 2, {}, "jobsub.log"},  // "$$" is one literal "$": still a "$" in the result
      {long_name, 2, {}, long_name.substr(0, 35)},
      {"$LOGV", 2, {"LOGV=" + long_name}, long_name.substr(0, 35)},
      {"no:exp", 3, {}, "no:exp"},
      // a display
      {"x", 0, {"DISPLAY=dd:5"}, "x:0.0"},
      {"h:1", 0, {"DISPLAY=dd:5"}, "h:1"},
      {":2", 0, {"DISPLAY=dd:5"}, "dd:5"},
      {"-", 0, {"DISPLAY=dd:5"}, "dd:5"},
      {"-", 0, {"DISPLAY="}, me_ + ":0.0"},
      {"-", 1, {"DISPLAY=.local:0"}, me_ + ":0.0"},
      {"-", 0, {"DISPLAY=$X"}, me_ + ":0.0"},
      {":2", 0, {"DISPLAY="}, me_ + ":0.0"},
      {long_name, 0, {}, long_name.substr(0, 35)},
      {"-", 0, {"DISPLAY=" + long_name}, long_name.substr(0, 35)},
      {std::string(33, 's'), 0, {}, std::string(33, 's') + ":0"},
  };
  for (const Case& c : cases) {
    platform::RunResult r;
    std::vector<std::string> env = c.env;
    bool display_given = false;
    for (const std::string& e : env) display_given |= e.rfind("DISPLAY=", 0) == 0;
    if (!display_given) env.push_back("DISPLAY=");
    auto got = capture({"submit", "cmd=c", "zone=" + zone("z1"), "log=" + c.log,
                        "flags=" + std::to_string(c.flags)},
                       r, env);
    ASSERT_EQ(got.size(), 1u) << c.log;
    ASSERT_EQ(got[0].size(), peer::kHeader + peer::kExecute) << c.log;
    std::string field = got[0].substr(peer::kHeader + 1217, 39);
    EXPECT_EQ(field, image(39, {{0, c.expected}})) << c.log << " flags " << c.flags;
  }
}

// --- what is refused ---------------------------------------------------------------------------

TEST_F(BatchClient, ACommandOrZoneLongerThanItsFieldIsRefused) {
  // 127 characters fit and are sent whole.
  const std::string cmd127(127, 'c');
  platform::RunResult r;
  auto got = capture({"submit", "cmd=" + cmd127, "zone=" + zone("z1")}, r);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].substr(peer::kHeader + 24, 128), cmd127 + std::string(1, '\0'));

  // 128 characters: refused, nothing sent.
  r = nothing_sent({"submit", "cmd=" + std::string(128, 'c'), "zone=" + zone("z1")});
  EXPECT_EQ(r.out, "outcome -42\n");
  // The same in a multi-task submission: nothing filled, so send finds the record empty.
  r = nothing_sent({"begin", "1", "then", "add", "cmd=" + std::string(128, 'c'), "then", "send"});
  EXPECT_EQ(r.out, "outcome 0\noutcome -42\noutcome -43\n");

  // A zone given longer than its field, and one whose full path is.
  r = nothing_sent({"submit", "cmd=x", "zone=" + dir_.path() + std::string(1100, '/')});
  EXPECT_EQ(r.out, "outcome -42\n");
  std::string deep = dir_.path();
  for (int i = 0; i < 6; ++i) {
    deep += "/" + std::string(200, char('a' + i));
    ASSERT_TRUE(platform::make_directory(deep));
  }
  r = nothing_sent({"submit", "cmd=x"}, deep);
  EXPECT_EQ(r.out, "outcome -42\n");
  r = nothing_sent({"kill-zone", "-", "1"}, deep);
  EXPECT_EQ(r.out, "outcome -42\n");
  r = nothing_sent({"begin", "1", "then", "add", "cmd=x"}, deep);
  EXPECT_EQ(r.out, "outcome 0\noutcome -42\n");

  // A refused addition leaves the index where it was: the next one fills the record.
  got = capture({"begin", "1", "then", "add", "cmd=" + std::string(200, 'c'), "then", "add",
                 "cmd=y", "zone=" + zone("z1"), "flags=2", "then", "send"},
                r);
  EXPECT_EQ(r.out, "outcome 0\noutcome -42\noutcome 0\noutcome 0\nreply 102 0 srv 0\n");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(differences(got[0], with_times(header(1, 1, me_) +
                                               execute_record(0, 2, 0, 0, 0, 0, "y", sys("z1"),
                                                              "0000002a", "", "jobsub.log"),
                                           submission_times(got[0]))),
            std::vector<std::string>{});
}

TEST_F(BatchClient, ASubmissionTheQueueCannotTakeIsReportedAsRefused) {
  // The server's answer to a submission past its bound: an error reply with status -13.
  platform::RunResult r;
  const std::string z = "zone=" + zone("z1");
  auto got = capture({"submit", "cmd=a", z}, r, {}, {}, 1, header(100, -13, "srv"));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(r.out, "outcome -13\n");
  got = capture({"submit", "cmd=a", z, "--", "cmd=b", z}, r, {}, {}, 1, header(100, -13, "srv"));
  EXPECT_EQ(r.out, "outcome -13\n");
}

TEST_F(BatchClient, MultiTaskErrors) {
  const std::string z = "zone=" + zone("z1");
  // Two additions out of three: send refuses, nothing sent.
  auto r = nothing_sent({"begin", "3", "then", "add", "cmd=a", z, "then", "add", "cmd=b", z,
                         "then", "send"});
  EXPECT_EQ(r.out, "outcome 0\noutcome 0\noutcome 0\noutcome -43\n");
  // A fourth addition, with its trace.
  r = nothing_sent({"debug=0x400", "begin", "3", "then", "add", "cmd=a", z, "then", "add",
                    "cmd=b", z, "then", "add", "cmd=c", z, "then", "add", "cmd=d", z});
  EXPECT_EQ(r.out, "outcome 0\noutcome 0\noutcome 0\noutcome 0\nIndice 3 / 3 invalide !\noutcome -31\n");
  // No submission begun, or a count of 0 or less.
  r = nothing_sent({"add", "cmd=a", z, "then", "send", "then", "begin", "0", "then", "begin", "-2"});
  EXPECT_EQ(r.out, "outcome -31\noutcome -31\noutcome -31\noutcome -31\n");
  // Reset ends the submission.
  r = nothing_sent({"begin", "2", "then", "add", "cmd=a", z, "then", "reset", "then", "add",
                    "cmd=b", z, "then", "send"});
  EXPECT_EQ(r.out, "outcome 0\noutcome 0\nreset\noutcome -31\noutcome -31\n");

  // After a send every addition fails until the next begin; the new submission starts afresh.
  platform::RunResult run;
  auto got = capture({"debug=0x400", "begin", "1", "then", "add", "cmd=a", z, "then", "send",
                      "then", "add", "cmd=b", z, "then", "send", "then", "begin", "1", "then",
                      "add", "cmd=c", z, "then", "send"},
                     run, {}, {}, 2);
  EXPECT_EQ(run.out,
            "outcome 0\noutcome 0\noutcome 0\nreply 102 0 srv 0\nIndice 0 / -1 invalide !\n"
            "outcome -31\noutcome -31\noutcome 0\noutcome 0\noutcome 0\nreply 102 0 srv 0\n");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].substr(peer::kHeader + 24, 2), std::string("a\0", 2));
  EXPECT_EQ(got[1].substr(peer::kHeader + 24, 2), std::string("c\0", 2));
  EXPECT_EQ(le32_at(got[1], 8), 1);
}

// --- replies -----------------------------------------------------------------------------------

TEST_F(BatchClient, IsDemon) {
  const std::string two = header(107, 2, "srv") + host_zone_record("dA", "", "", 1, 2) +
                          host_zone_record("dB", "", "", 0, 2);
  const std::string none = header(107, 0, "srv");
  struct Case {
    std::string answer;
    std::string host;
    std::string out;
  } cases[] = {
      {two, "-", "demon 1\n"},      {two, "dB", "demon 1\n"}, {two, "dX", "demon 0\n"},
      {two, "d", "demon 0\n"},      {none, "-", "demon 0\n"}, {none, "dA", "demon 0\n"},
      {header(100, -24, "srv"), "-", "demon 0\n"},  // an error reply lists nothing
      {header(100, -13, "srv"), "-", "demon -13\n"},  // a failed request comes back as it is
  };
  for (const Case& c : cases) {
    platform::RunResult r;
    auto got = capture({"is-demon", c.host}, r, {}, {}, 1, c.answer);
    EXPECT_EQ(r.out, c.out) << c.host << " " << testkit::hex(c.answer.substr(4, 8));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], header(14, 1, me_));
  }
}

TEST_F(BatchClient, RepliesArePrintedRecordByRecord) {
  // A task listing of a host, and a zone listing with its leading record and entries.
  const std::string by_host =
      header(103, 1, "srv", std::string("002\0", 4), 77) +
      image(peer::kHostTask, {{0, le32(1)}, {4, le32(3)}, {8, le32(2)}, {12, le32(4)},
                              {16, le32(5)}, {20, le32(600)}, {24, le32(0)}, {28, "sweepprep"},
                              {156, "\\w\\z1"}, {1180, "0000002a"}});
  platform::RunResult r;
  capture({"by-host", "dA"}, r, {}, {}, 1, by_host);
  EXPECT_EQ(r.out, "outcome 0\nreply 103 1 srv 77\nhosttask 1 3 2 4 5 600 0 sweepprep|\\w\\z1|0000002a\n");

  const std::string by_zone = header(104, 2, "srv") + host_zone_record("dA", "/w/z1", "0000002a", 2, 2) +
                              image(peer::kZoneTask, {{0, le32(1)}, {28, "a.exe"}}) +
                              image(peer::kZoneTask, {{0, le32(2)}, {4, le32(9)}, {28, "b.exe 1"}});
  capture({"by-zone", zone("z1")}, r, {}, {}, 1, by_zone);
  EXPECT_EQ(r.out,
            "outcome 0\nreply 104 2 srv 0\nhostzone dA|\\w\\z1|0000002a 2 2\n"
            "entry 1 0 0 0 0 0 0 a.exe\nentry 2 9 0 0 0 0 0 b.exe 1\n");

  // No server: the connection's failure comes back unchanged.
  int port;
  {
    FakeServer nobody({});
    port = nobody.port();
  }
  r = client({"wait=1", "hosts"}, port);
  EXPECT_EQ(r.out, "outcome -14\n");
}

}  // namespace
