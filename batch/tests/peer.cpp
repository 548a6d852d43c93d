#include "batch/tests/peer.h"

#include <mutex>

#include "core/ident.h"
#include "platform/socket.h"
#include "tools/testkit/bytes.h"

ZLM_IDENT("peer.cpp 1.1 21/12/26 ZLM")

namespace peer {

namespace {
std::mutex g_lock;  // the fake server's thread and the test share its request list
}

std::string hx(std::string_view hex) {
  std::string out;
  int hi = -1;
  for (char c : hex) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else continue;
    if (hi < 0) {
      hi = v;
    } else {
      out += char(hi * 16 + v);
      hi = -1;
    }
  }
  return out;
}

std::string le32(std::int32_t v) { return testkit::le32(std::uint32_t(v)); }

std::string be32(std::int32_t v) { return testkit::be32(std::uint32_t(v)); }

std::string image(std::size_t size, const std::vector<std::pair<std::size_t, std::string>>& spans) {
  std::string out(size, '\0');
  for (const auto& [off, bytes] : spans) out.replace(off, bytes.size(), bytes);
  out.resize(size);
  return out;
}

std::size_t body_size(std::int32_t type, std::int32_t count) {
  std::size_t n = count > 0 ? std::size_t(count) : 0;
  switch (type) {
    case 1: return n * kExecute;
    case 4: case 5: case 206: case 209: case 210: return n * kTask;
    case 205: return kTask;
    case 7: case 8: case 9: case 10: case 11: case 16: return n * kHostZone;
    case 101: case 107: case 108: return n * kHostZone;
    case 103: return n * kHostTask;
    case 104: case 105: return kHostZone + n * kZoneTask;
    case 106: case 109: return n * kTask;
    default: return 0;
  }
}

std::string header(std::int32_t type, std::int32_t count, std::string_view host,
                   std::string_view version, std::int32_t time) {
  return image(kHeader, {{0, "ZLMR"},
                         {4, le32(type)},
                         {8, le32(count)},
                         {12, std::string(version)},
                         {16, std::string(host)},
                         {48, le32(time)}});
}

std::string task_record(std::int32_t type, std::int32_t value, std::string_view cmd,
                        std::string_view zone, std::string_view id) {
  return image(kTask, {{0, le32(type)},
                       {4, le32(value)},
                       {8, std::string(cmd)},
                       {136, std::string(zone)},
                       {1160, std::string(id)}});
}

std::string host_zone_record(std::string_view host, std::string_view zone, std::string_view id,
                             std::int32_t status, std::int32_t count) {
  return image(kHostZone, {{0, std::string(host)},
                           {32, std::string(zone)},
                           {1056, std::string(id)},
                           {1068, le32(status)},
                           {1072, le32(count)}});
}

std::string read_exactly(int socket, std::size_t n) {
  std::string out;
  char buf[8192];
  while (out.size() < n) {
    if (platform::socket_wait_readable(socket, 5000) != 1) break;
    std::size_t want = n - out.size() < sizeof buf ? n - out.size() : sizeof buf;
    long long r = platform::socket_recv(socket, buf, want, 0);
    if (r <= 0) break;
    out.append(buf, std::size_t(r));
  }
  return out;
}

SocketPair::SocketPair() {
  int l = platform::socket_open();
  platform::socket_bind_any(l, 0);
  int port = platform::socket_local_port(l);
  platform::socket_listen(l, 1);
  a = platform::socket_open();
  platform::socket_connect(a, 0x7f000001u, port);
  b = platform::socket_accept(l);
  platform::socket_close(l);
}

SocketPair::~SocketPair() {
  close_a();
  close_b();
}

void SocketPair::close_a() {
  if (a >= 0) platform::socket_close(a);
  a = -1;
}

void SocketPair::close_b() {
  if (b >= 0) platform::socket_close(b);
  b = -1;
}

bool SocketPair::send_a(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    long long r = platform::socket_send(a, bytes.data() + done, bytes.size() - done, 0);
    if (r <= 0) return false;
    done += std::size_t(r);
  }
  return true;
}

std::string SocketPair::pending_b(int wait_ms) {
  std::string out;
  char buf[8192];
  while (platform::socket_wait_readable(b, out.empty() ? wait_ms : 0) == 1) {
    long long r = platform::socket_recv(b, buf, sizeof buf, 0);
    if (r <= 0) break;
    out.append(buf, std::size_t(r));
  }
  return out;
}

std::int32_t FakeServer::Connection::type() const {
  if (request.size() < kHeader) return -1;
  std::uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= std::uint32_t(std::uint8_t(request[std::size_t(4 + i)])) << (8 * i);
  return std::int32_t(u);
}

std::int32_t FakeServer::Connection::count() const {
  if (request.size() < kHeader) return -1;
  std::uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= std::uint32_t(std::uint8_t(request[std::size_t(8 + i)])) << (8 * i);
  return std::int32_t(u);
}

void FakeServer::Connection::reply(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    long long r = platform::socket_send(socket, bytes.data() + done, bytes.size() - done, 0);
    if (r <= 0) return;
    done += std::size_t(r);
  }
}

FakeServer::FakeServer(std::vector<Handler> script) : script_(std::move(script)) {
  listener_ = platform::socket_open();
  platform::socket_set_reuse_address(listener_);
  platform::socket_bind_any(listener_, 0);
  port_ = platform::socket_local_port(listener_);
  platform::socket_listen(listener_, 5);
  thread_ = std::thread([this] { run(); });
}

void FakeServer::run() {
  for (Handler& h : script_) {
    if (platform::socket_wait_readable(listener_, 20000) != 1) break;  // no client came
    Connection c;
    c.socket = platform::socket_accept(listener_);
    if (c.socket < 0) break;
    c.request = read_exactly(c.socket, kHeader);
    if (c.request.size() == kHeader)
      c.request += read_exactly(c.socket, body_size(c.type(), c.count()));
    {
      std::lock_guard<std::mutex> g(g_lock);
      requests_.push_back(c.request);
    }
    h(c);
    platform::socket_close(c.socket);
  }
}

void FakeServer::finish() {
  if (finished_) return;
  finished_ = true;
  if (thread_.joinable()) thread_.join();
  platform::socket_close(listener_);
}

FakeServer::~FakeServer() { finish(); }

std::vector<std::string> FakeServer::requests() {
  std::lock_guard<std::mutex> g(g_lock);
  return requests_;
}

}  // namespace peer
