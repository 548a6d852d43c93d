// Support for the tests that run the batchserver program: a server process on a loopback port
// of its own with its task-file folder, and raw client connections that speak the wire format
// through the test peer's hand-written messages (never the protocol code under test).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "batch/tests/installation.h"
#include "batch/tests/peer.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "tools/testkit/testkit.h"

namespace serverproc {

inline int free_port() {
  int s = platform::socket_open();
  platform::socket_bind_any(s, 0);
  int port = platform::socket_local_port(s);
  platform::socket_close(s);
  return port;
}

// A connection to the port, from a given loopback source address (0: any).
inline int connect_to(int port, std::uint32_t from = 0) {
  int s = platform::socket_open();
  if (from) platform::socket_bind_ipv4(s, from, 0);
  if (!platform::socket_connect(s, 0x7f000001u, port)) {
    platform::socket_close(s);
    return -1;
  }
  return s;
}

// Reads n bytes, or until the peer closes or `wait_ms` pass without data.
inline std::string read_for(int socket, std::size_t n, int wait_ms) {
  std::string out;
  char buf[8192];
  while (out.size() < n) {
    if (platform::socket_wait_readable(socket, wait_ms) != 1) break;
    std::size_t want = n - out.size() < sizeof buf ? n - out.size() : sizeof buf;
    long long r = platform::socket_recv(socket, buf, want, 0);
    if (r <= 0) break;
    out.append(buf, std::size_t(r));
  }
  return out;
}

// What request() gives when the connection is refused.
inline const std::string kNoConnection = "<no connection>";

// Sends the bytes and reads the reply: the header and the records its type carries; empty
// when the server closes without answering, kNoConnection when nothing listens on the port.
// The reply is waited for up to `wait_ms` (a stand-by is answered after the stand-by answer
// of the timing table).
inline std::string request(int port, const std::string& bytes, std::uint32_t from = 0, int wait_ms = 12000) {
  int s = connect_to(port, from);
  if (s < 0) return kNoConnection;
  peer::send_all(s, bytes);
  std::string reply = read_for(s, peer::kHeader, wait_ms);
  if (reply.size() == peer::kHeader) {
    const std::int32_t type = peer::le32_at(reply, 4), count = peer::le32_at(reply, 8);
    if (count > 0 && count < 100000) reply += read_for(s, peer::body_size(type, count), wait_ms);
  }
  platform::socket_close(s);
  return reply;
}

inline std::int32_t le_at(const std::string& bytes, std::size_t o) {
  return bytes.size() < o + 4 ? -999999 : peer::le32_at(bytes, o);
}
inline std::int32_t type_of(const std::string& reply) { return le_at(reply, 4); }
inline std::int32_t count_of(const std::string& reply) { return le_at(reply, 8); }
inline std::string text_at(const std::string& bytes, std::size_t o, std::size_t n) {
  if (bytes.size() < o + n) return "<short>";
  std::string t = bytes.substr(o, n);
  return t.substr(0, t.find('\0'));
}

// A little-endian ExecuteRecord.
inline std::string execute_record(const std::string& cmd, const std::string& zone, const std::string& id,
                                  std::int32_t priority = 0, std::int32_t flags = 0, const std::string& host = "",
                                  const std::string& logname = "") {
  return peer::execute_record(cmd, zone, id, logname, flags, priority, 0, host);
}

// The batchserver program on a port of its own, the task file in `conf`.
class ServerProcess {
 public:
  ServerProcess(const std::string& conf, int port, std::vector<std::string> args = {},
                std::vector<std::string> env = {})
      : port_(port) {
    std::string cmd = "exec '" + testkit::bin("batchserver") + "'";
    for (const std::string& a : args) cmd += " '" + a + "'";
    cmd += " 2>&1";
    env.push_back("ZLMCONF=" + conf);
    env.push_back(batchtest::time_scale_env());
    env.push_back("ZLM_BATCH_SERVER=127.0.0.1:" + std::to_string(port));
    child_ = platform::start_child({"/bin/sh", "-c", cmd}, env, conf);
  }
  ~ServerProcess() {
    if (child_.pid > 0) stop();
  }
  int port() const { return port_; }
  long pid() const { return child_.pid; }

  // True once the server answers LISTHOSTS (within 60 s: a deadline that only bounds a
  // server that never comes up; one that starts answers at once, even on a loaded machine).
  bool ready() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      if (type_of(request(port_, peer::header(14, 0, "probe"))) == 107) return true;
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  // The number of demons LISTHOSTS names; -1 when the server does not answer.
  int demons() {
    const std::string r = request(port_, peer::header(14, 0, "probe"));
    return type_of(r) == 107 ? count_of(r) : -1;
  }
  // Ends the server with KILLSERVER (or a signal, when given) and returns its output.
  platform::RunResult stop(int signal = 0) {
    if (signal) platform::run_capture({"/bin/sh", "-c", "kill -" + std::to_string(signal) + " " + std::to_string(child_.pid)});
    else request(port_, peer::header(12, 0, "stopper"));
    return platform::wait_child(child_);
  }
  platform::RunResult wait() { return platform::wait_child(child_); }

 private:
  int port_;
  platform::Child child_;
};

}  // namespace serverproc
