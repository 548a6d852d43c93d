// Support for the tests of the batch server run in the test's own process: a replaced wall
// clock, a fresh server (tables reset, a task file folder of its own), messages handed to the
// server as if read from a connection, and the bytes the server writes on it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "batch/protocol.h"
#include "batch/requests.h"
#include "batch/server.h"
#include "batch/server_zones.h"
#include "batch/tests/peer.h"
#include "batch/tests/server_process.h"
#include "batch/waitlist.h"
#include "platform/clock.h"
#include "platform/socket.h"
#include "tools/testkit/testkit.h"

namespace serverkit {

inline std::int64_t g_now = 1'800'000'000;
inline std::int64_t fake_now() { return g_now; }
// The monotonic clock moves with the wall clock (the server counts intervals on it).
inline std::int64_t fake_now_ms() { return g_now * 1000; }
inline void real_sleep(std::int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
inline const platform::ClockHooks kFakeClocks{fake_now_ms, real_sleep};

inline constexpr std::uint32_t kLoopback = 0x7f000001u;
inline constexpr std::uint32_t kLoopback2 = 0x7f000002u;
inline constexpr std::uint32_t kForeign = 0xC6336407u;   // 198.51.100.7, a documentation address
inline constexpr std::uint32_t kForeign2 = 0xC6336408u;  // 198.51.100.8

using serverproc::free_port;

// A fresh server: the wall clock replaced, the tables reset, the task file in a folder of its
// own, the debug level 0, demons accepted up to `clients`.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 1'800'000'000;
    platform::set_wall_clock_hook(fake_now);
    platform::set_clock_hooks(&kFakeClocks);
    env_.set("TZ", "UTC");
    env_.set("ZLMCONF", conf_.path());
    env_.set("ZLM_BATCH_CLIENT", "8");
    batch::Init_Server_Address("127.0.0.1", free_port());
    batch::Set_Debug_Level(0);
    batch::Server_ClearAccess();
    listener_ = batch::Server_Init();
    ASSERT_FALSE(platform::is_local_ipv4(kForeign));
    ASSERT_FALSE(platform::is_local_ipv4(kForeign2));
  }
  void TearDown() override {
    batch::Server_End(listener_);
    batch::Server_ClearAccess();
    batch::Set_Debug_Level(0);
    platform::set_wall_clock_hook(nullptr);
    platform::set_clock_hooks(nullptr);
  }
  void advance(std::int64_t seconds) { g_now += seconds; }

  testkit::TempDir conf_;
  testkit::EnvGuard env_;
  int listener_ = -1;
};

// One exchange: the message handed to the server on one end of a loopback pair; the reply
// (sent unless the server kept the connection) is read on the other end.
struct Exchange {
  std::unique_ptr<peer::SocketPair> pair = std::make_unique<peer::SocketPair>();
  int result = 0;
  batch::BatchMessage reply;
  std::string bytes;  // what the server wrote on the connection so far
  std::int32_t type() const { return reply.header.type; }
  std::int32_t count() const { return reply.header.count; }
  // The bytes written later (stand-by), waiting at most wait_ms for the first.
  std::string later(int wait_ms = 200) { return pair->pending_b(wait_ms); }
};

inline std::int32_t le(const std::string& bytes, std::size_t offset) { return serverproc::le_at(bytes, offset); }
inline std::int32_t wire_type(const std::string& bytes) { return serverproc::type_of(bytes); }
inline std::int32_t wire_count(const std::string& bytes) { return serverproc::count_of(bytes); }
inline std::string wire_text(const std::string& bytes, std::size_t offset, std::size_t size) {
  return serverproc::text_at(bytes, offset, size);
}

inline Exchange deliver(const batch::BatchMessage& message, std::uint32_t from = kLoopback) {
  Exchange x;
  batch::Get_Message() = message;
  batch::Server_SetPeerAddress(from);
  x.result = batch::Server_Make_Message(x.pair->a, x.reply);
  if (x.result != 1) {
    batch::Server_Send_Message(x.pair->a, x.reply);
    x.bytes = x.pair->pending_b(200);
  }
  x.pair->a = -1;  // closed by the server, or kept by it for the stand-by
  return x;
}

inline batch::BatchMessage message(int type, int count, const std::string& host) {
  batch::BatchMessage m = batch::New_Request(type, count);
  m.header.host.set(host);
  return m;
}

inline batch::ExecuteRecord exec_record(const std::string& cmd, const std::string& zone, const std::string& id,
                                        int priority = 0, int flags = 0, int delayed = 0,
                                        const std::string& host = "") {
  batch::ExecuteRecord r;
  r.cmd.set(cmd);
  r.zone.set(zone);
  r.id.set(id);
  r.priority = priority;
  r.flags = flags;
  r.delayed_start = delayed;
  r.host.set(host);
  r.submission_time = std::int32_t(g_now);
  return r;
}

// The demons' messages.
inline Exchange starting(const std::string& host, int slots, std::uint32_t from = kLoopback) {
  return deliver(message(batch::ZLM_DMN_STARTING, slots, host), from);
}
inline Exchange ask(const std::string& host, std::uint32_t from = kLoopback) {
  return deliver(message(batch::ZLM_DMN_ASKSOMETHING, 0, host), from);
}
inline Exchange ping(const std::string& host, std::uint32_t from = kLoopback) {
  return deliver(message(batch::ZLM_DMN_PING, 0, host), from);
}
inline Exchange one_task(int type, const std::string& host, int value, const std::string& cmd,
                         const std::string& zone, const std::string& id, std::uint32_t from = kLoopback) {
  batch::BatchMessage m = message(type, 1, host);
  m.task.push_back(batch::MakeTaskRecord(type, value, cmd, zone, id));
  return deliver(m, from);
}
inline Exchange checkzone(const std::string& host, const std::string& zone, const std::string& id, int ok,
                          std::uint32_t from = kLoopback) {
  return one_task(batch::ZLM_DMN_CHECKZONE, host, ok, "", zone, id, from);
}
inline Exchange acknowledge(const std::string& host, const std::string& cmd, const std::string& zone,
                            const std::string& id, std::uint32_t from = kLoopback) {
  return one_task(batch::ZLM_DMN_ACKNOWLEDGE, host, 0, cmd, zone, id, from);
}
inline Exchange endtask(const std::string& host, const std::string& cmd, const std::string& zone,
                        const std::string& id, std::uint32_t from = kLoopback) {
  return one_task(batch::ZLM_DMN_ENDTASK, host, 0, cmd, zone, id, from);
}
// A register with one record per slot: {cmd, zone, id}, empty zone for a free slot.
inline Exchange register_demon(const std::string& host, const std::vector<std::vector<std::string>>& slots,
                               std::uint32_t from = kLoopback) {
  batch::BatchMessage m = message(batch::ZLM_DMN_REGISTER, int(slots.size()), host);
  for (const auto& s : slots) m.task.push_back(batch::MakeTaskRecord(batch::ZLM_DMN_REGISTER, 0, s[0], s[1], s[2]));
  return deliver(m, from);
}

// A client's submission of tasks.
inline Exchange submit(const std::vector<batch::ExecuteRecord>& records, std::uint32_t from = kLoopback) {
  batch::BatchMessage m = message(batch::ZLM_CMD_EXECUTE, int(records.size()), "client");
  m.execute = records;
  return deliver(m, from);
}
inline Exchange host_zone_command(int type, const std::string& host, const std::string& zone,
                                  const std::string& id, int status, std::uint32_t from = kLoopback) {
  batch::BatchMessage m = message(type, 1, "client");
  batch::HostZoneRecord r;
  r.host.set(host);
  r.zone.set(zone);
  r.id.set(id);
  r.status = status;
  m.host_zone.push_back(r);
  return deliver(m, from);
}

// A demon registered and given its first task of the zone through the whole conversation:
// ask -> CHECKZONE, check OK -> EXECUTE, acknowledge -> OK. Returns the command executed.
inline std::string run_next(const std::string& host, std::uint32_t from = kLoopback) {
  Exchange a = ask(host, from);
  if (a.type() != batch::ZLM_REPLY_CHECKZONE) return "<ask gave " + std::to_string(a.type()) + ">";
  const std::string zone = a.reply.task[0].zone.str(), id = a.reply.task[0].id.str();
  Exchange c = checkzone(host, zone, id, 1, from);
  if (c.type() != batch::ZLM_CMD_EXECUTE) return "<check gave " + std::to_string(c.type()) + ">";
  const std::string cmd = c.reply.execute[0].cmd.str();
  Exchange k = acknowledge(host, cmd, zone, id, from);
  if (k.type() != batch::ZLM_REPLY_OK) return "<ack gave " + std::to_string(k.type()) + ">";
  return cmd;
}

// The commands of the queue in order.
inline std::vector<std::string> queue_cmds() {
  std::vector<std::string> out;
  for (batch::wtask* p = batch::WaitListHead(); p; p = p->next) out.push_back(p->cmd);
  return out;
}

}  // namespace serverkit
