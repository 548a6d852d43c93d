/*
 * Builds and takes apart the fixed-layout binary messages of the batch protocol and plays the far
 * end of a connection for tests. Records are laid out by image() at byte offsets in a zeroed
 * block; le32_at() and text_at() read fields back. FakeServer runs a fixed list of handlers in one
 * thread, one connection each, while RuleServer accepts until stopped, serves each connection in
 * its own thread and picks the answer by request type. Both read the header first and size the
 * body through body_size(). RuleServer's log, rules and hold state are shared with the test under
 * lock_, and changed_ wakes waiters.
 */
#include "batch/tests/peer.h"

#include <chrono>
#include <mutex>

#include "core/ident.h"
#include "platform/socket.h"
#include "tools/testkit/bytes.h"

ZLM_IDENT("peer.cpp ZLM")

namespace peer {

namespace {
std::mutex g_lock;  // the fake server's thread and the test share its request list
}

// Characters that are not hex digits are skipped, even between the two digits of a byte, so "5a
// 4C" and "5 a4C" both give "ZL". `hi` holds the first digit of a pair, or -1 when none is
// pending; an odd last digit is dropped.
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

// Where spans overlap the later one wins, and bytes no span covers stay zero, which ends the
// shorter texts. A span running past the end lengthens the string until the final resize cuts it:
// size 4 with "abc" at offset 2 gives two zero bytes and "ab". An offset beyond the string makes
// replace throw.
std::string image(std::size_t size, const std::vector<std::pair<std::size_t, std::string>>& spans) {
  std::string out(size, '\0');
  for (const auto& [off, bytes] : spans) out.replace(off, bytes.size(), bytes);
  out.resize(size);
  return out;
}

// Number of bytes that follow the header. A negative count is taken as 0, type 205 has one record
// whatever its count, and 104 and 105 put one host-zone record before the n task records. Types
// not listed have no body, so a reader stops after the header.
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

// The texts go in uncut, so the caller keeps each below its room: 128 bytes for the command (8 to
// 135) and 1024 for the zone (136 to 1159), including the ending zero.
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

// A send may take just part of the bytes, so the loop goes on from `done` until none are left. On
// false, some of the bytes may already have gone out.
bool send_all(int socket, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    long long r = platform::socket_send(socket, bytes.data() + done, bytes.size() - done, 0);
    if (r <= 0) return false;
    done += std::size_t(r);
  }
  return true;
}

// Cut at the first dot and to 31 characters, which leaves room for the ending zero in the header's
// 32-byte host field.
std::string local_host() {
  std::string h = platform::host_name().value_or("none");
  return h.substr(0, h.find('.')).substr(0, 31);
}

// One 249-byte line of fixed columns. Each " - " is three bytes with a zero after it, as at 33 to
// 36 before the port at 37, and the newline at 246 is followed by two zero bytes.
std::string demon_record(const std::string& host, const std::string& port, const std::string& pid,
                         const std::string& start, const std::string& last, const std::string& state) {
  return image(249, {{0, host},
                     {33, std::string(" - ")},
                     {37, port},
                     {42, std::string(" - ")},
                     {46, pid},
                     {174, std::string(" - ")},
                     {178, start},
                     {198, std::string(" - ")},
                     {202, last},
                     {222, std::string(" - ")},
                     {226, state},
                     {234, std::string(" - ")},
                     {238, std::string("Windows")},
                     {246, std::string("\n")}});
}

// Takes no byte beyond n, so a header and its body can be read in two calls. The 5 seconds apply
// to each wait, not to the whole read; on a timeout, a close or an error the result is shorter
// than n, which callers must check.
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
  // One thread can do both ends: the listening socket queues the finished loopback connection, so
  // connect returns before accept is called.
  platform::socket_connect(a, 0x7f000001u, port);
  b = platform::socket_accept(l);
  platform::socket_close(l);
}

SocketPair::~SocketPair() {
  close_a();
  close_b();
}

// The descriptor becomes -1, so a test may close an end early and the destructor will not close it
// a second time.
void SocketPair::close_a() {
  if (a >= 0) platform::socket_close(a);
  a = -1;
}

void SocketPair::close_b() {
  if (b >= 0) platform::socket_close(b);
  b = -1;
}

bool SocketPair::send_a(std::string_view bytes) { return send_all(a, bytes); }

std::string SocketPair::pending_b(int wait_ms) {
  std::string out;
  char buf[8192];
  // Up to wait_ms is spent on the first bytes; after that the wait is 0, so the loop drains what
  // has already arrived and returns. An empty result means nothing came in time or the other end
  // closed.
  while (platform::socket_wait_readable(b, out.empty() ? wait_ms : 0) == 1) {
    long long r = platform::socket_recv(b, buf, sizeof buf, 0);
    if (r <= 0) break;
    out.append(buf, std::size_t(r));
  }
  return out;
}

std::int32_t FakeServer::Connection::type() const { return request.size() < kHeader ? -1 : le32_at(request, 4); }

std::int32_t FakeServer::Connection::count() const { return request.size() < kHeader ? -1 : le32_at(request, 8); }

void FakeServer::Connection::reply(std::string_view bytes) { send_all(socket, bytes); }

// The port is bound and listening before the thread starts, so a client can connect as soon as the
// constructor returns.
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
    // Twenty seconds without a client end the script, and the handlers still left are not run.
    if (platform::socket_wait_readable(listener_, 20000) != 1) break;  // no client came
    Connection c;
    c.socket = platform::socket_accept(listener_);
    if (c.socket < 0) break;
    c.request = read_exactly(c.socket, kHeader);
    if (c.request.size() == kHeader)
      c.request += read_exactly(c.socket, body_size(c.type(), c.count()));
    {
      // Recorded before the handler answers, so a client that has its reply can already find its
      // request in requests().
      std::lock_guard<std::mutex> g(g_lock);
      requests_.push_back(c.request);
    }
    h(c);
    platform::socket_close(c.socket);
  }
}

// Joining waits for the script to end, which can take the full 20 seconds when a scripted client
// never comes. The listener is closed after the join because the thread still uses it; later calls
// do nothing.
void FakeServer::finish() {
  if (finished_) return;
  finished_ = true;
  if (thread_.joinable()) thread_.join();
  platform::socket_close(listener_);
}

FakeServer::~FakeServer() { finish(); }

// --- records and fields --------------------------------------------------------------------

std::string execute_record(std::string_view cmd, std::string_view zone, std::string_view id,
                           std::string_view logname, std::int32_t flags, std::int32_t priority,
                           std::int32_t submission_time, std::string_view host) {
  // Each text is cut so that a zero byte ends it: the command has the 128 bytes from 24 to 151 and
  // keeps at most 127 characters, the id has 9 and keeps 8.
  return image(kExecute, {{0, le32(priority)},
                          {4, le32(flags)},
                          {16, le32(submission_time)},
                          {24, std::string(cmd.substr(0, 127))},
                          {152, std::string(zone.substr(0, 1023))},
                          {1176, std::string(id.substr(0, 8))},
                          {1185, std::string(host.substr(0, 31))},
                          {1217, std::string(logname.substr(0, 38))}});
}

// Gives -1 when the four bytes are not all there, which looks the same as a stored -1. The step
// through uint8_t stops a byte such as 0xFF from being sign-extended over the higher ones; 2A 01
// 00 00 gives 42 + 256 = 298.
std::int32_t le32_at(std::string_view bytes, std::size_t offset) {
  if (offset + 4 > bytes.size()) return -1;
  std::uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= std::uint32_t(std::uint8_t(bytes[offset + std::size_t(i)])) << (8 * i);
  return std::int32_t(u);
}

// Stops at the first zero byte, or takes the whole field if it has none. A field cut off by the
// end of the bytes gives what is there.
std::string text_at(std::string_view bytes, std::size_t offset, std::size_t size) {
  if (offset >= bytes.size()) return {};
  std::string_view field = bytes.substr(offset, size);
  return std::string(field.substr(0, field.find('\0')));
}

// --- the rule-driven server ----------------------------------------------------------------

namespace {

std::int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr std::size_t kTaskAt = kHeader;

}  // namespace

// Records lie back to back after the header, so the value of task i is at kHeader + i * kTask + 4.
// An index past the received bytes gives -1 here and empty text from the other task getters.
std::int32_t RuleServer::Request::task_value(int i) const {
  return le32_at(bytes, kTaskAt + std::size_t(i) * kTask + 4);
}
std::string RuleServer::Request::task_cmd(int i) const {
  return text_at(bytes, kTaskAt + std::size_t(i) * kTask + 8, 128);
}
std::string RuleServer::Request::task_zone(int i) const {
  return text_at(bytes, kTaskAt + std::size_t(i) * kTask + 136, 1024);
}
std::string RuleServer::Request::task_id(int i) const {
  return text_at(bytes, kTaskAt + std::size_t(i) * kTask + 1160, 12);
}

RuleServer::RuleServer(int port) : port_(port), t0_ms_(steady_ms()) {
  defaults_[205] = ok(205);
  start();
}

RuleServer::~RuleServer() { stop(); }

// May be called again after stop(): port_ keeps the number obtained the first time, so clients
// find the server at the same port, and the rules and the log carry over. A negative port asks the
// system for a free one.
bool RuleServer::start() {
  if (running_) return true;
  listener_ = platform::socket_open();
  if (listener_ < 0) return false;
  platform::socket_set_reuse_address(listener_);
  // The port of an earlier life may still be held for a moment by its last connections.
  bool bound = false;
  // Up to 100 tries 50 ms apart, about 5 seconds in all.
  for (int attempt = 0; attempt < 100 && !bound; ++attempt) {
    bound = platform::socket_bind_any(listener_, port_ < 0 ? 0 : port_);
    if (!bound) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!bound || !platform::socket_listen(listener_, 16)) {
    platform::socket_close(listener_);
    listener_ = -1;
    return false;
  }
  port_ = platform::socket_local_port(listener_);
  {
    std::lock_guard<std::mutex> g(lock_);
    stopping_ = false;
  }
  running_ = true;
  acceptor_ = std::thread([this] { accept_loop(); });
  return true;
}

// The order matters. The flag and the notify free the held replies, the acceptor is joined so that
// no worker can be added, and then the workers are joined. They are joined outside lock_, since
// serve() needs that lock to finish.
void RuleServer::stop() {
  if (!running_) return;
  {
    std::lock_guard<std::mutex> g(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> g(lock_);
    workers.swap(workers_);
  }
  for (std::thread& t : workers)
    if (t.joinable()) t.join();
  platform::socket_close(listener_);
  listener_ = -1;
  running_ = false;
}

void RuleServer::accept_loop() {
  for (;;) {
    {
      std::lock_guard<std::mutex> g(lock_);
      if (stopping_) return;
    }
    // The short wait lets the loop look at stopping_ about every 50 ms even when no client
    // connects.
    if (platform::socket_wait_readable(listener_, 50) != 1) continue;
    const int s = platform::socket_accept(listener_);
    if (s < 0) continue;
    std::lock_guard<std::mutex> g(lock_);
    workers_.emplace_back([this, s] { serve(s); });
  }
}

// Call with lock_ held. A pushed reply is used up first, in push order, then the lasting default
// for the type, and without either the answer is ok(0).
RuleServer::Reply RuleServer::rule_for(std::int32_t type) {
  auto q = queued_.find(type);
  if (q != queued_.end() && !q->second.empty()) {
    Reply r = q->second.front();
    q->second.pop_front();
    return r;
  }
  auto d = defaults_.find(type);
  if (d != defaults_.end()) return d->second;
  return ok(0);
}

void RuleServer::serve(int socket) {
  Request req;
  req.bytes = read_exactly(socket, kHeader);
  if (req.bytes.size() == kHeader) {
    req.type = le32_at(req.bytes, 4);
    req.count = le32_at(req.bytes, 8);
    req.host = text_at(req.bytes, 16, 32);
    // Limits the records read to 64, while req.count keeps the number the client sent.
    const std::int32_t n = req.count > 64 ? 64 : req.count;
    req.bytes += read_exactly(socket, body_size(req.type, n));
  }
  req.at_ms = steady_ms() - t0_ms_;
  Reply reply;
  bool answer = true;
  {
    std::unique_lock<std::mutex> g(lock_);
    // Logging and choosing the rule happen under one lock, so requests of one type use up pushed
    // replies in the order the log shows. A connection with a short header is logged too.
    log_.push_back(req);
    reply = rule_for(req.type);
    changed_.notify_all();
    if (reply.held || reply.delay_ms > 0) {
      ++held_;
      // Remembering the current generation means that a release() made before this point does not
      // free this reply; a later one frees every reply held by then.
      const std::uint64_t generation = release_generation_;
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(reply.delay_ms);
      for (;;) {
        // Tested on each wake-up, so stop() ends the wait and the connection closes unanswered. A
        // held reply ignores its delay; a delayed one leaves the loop when `until` passes.
        if (stopping_) {
          answer = false;
          break;
        }
        if (reply.held) {
          if (release_generation_ != generation) break;
          changed_.wait(g);
        } else {
          if (changed_.wait_until(g, until) == std::cv_status::timeout) break;
        }
      }
      --held_;
    }
  }
  // A reply without bytes closes the connection with no answer.
  if (answer && !reply.bytes.empty()) send_all(socket, reply.bytes);
  platform::socket_close(socket);
}

void RuleServer::set_default(std::int32_t type, Reply reply) {
  std::lock_guard<std::mutex> g(lock_);
  defaults_[type] = std::move(reply);
}

void RuleServer::push(std::int32_t type, Reply reply) {
  std::lock_guard<std::mutex> g(lock_);
  queued_[type].push_back(std::move(reply));
}

void RuleServer::release() {
  {
    std::lock_guard<std::mutex> g(lock_);
    ++release_generation_;
  }
  changed_.notify_all();
}

// Wait until this counts the expected request before calling release(), which has no effect on
// requests that arrive later. Delayed replies are counted as well.
int RuleServer::held_count() {
  std::lock_guard<std::mutex> g(lock_);
  return held_;
}

std::vector<RuleServer::Request> RuleServer::log() {
  std::lock_guard<std::mutex> g(lock_);
  return log_;
}

std::vector<RuleServer::Request> RuleServer::log_of(std::int32_t type) {
  std::vector<Request> out;
  // log() returns a copy, so moving requests out of it leaves the server's own log whole.
  for (Request& r : log())
    if (r.type == type) out.push_back(std::move(r));
  return out;
}

int RuleServer::count(std::int32_t type) { return int(log_of(type).size()); }

void RuleServer::clear_log() {
  std::lock_guard<std::mutex> g(lock_);
  log_.clear();
}

// `pred` runs with lock_ held, so it must look at just the log it is given; calling log() or
// count() from it would lock the same mutex twice. It is tried at once, after each wake-up and a
// last time at the timeout.
bool RuleServer::wait_for(const std::function<bool(const std::vector<Request>&)>& pred, int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::unique_lock<std::mutex> g(lock_);
  for (;;) {
    if (pred(log_)) return true;
    if (changed_.wait_until(g, until) == std::cv_status::timeout) return pred(log_);
  }
}

// Satisfied by n or more, and requests logged before the call count too; clear_log() first to wait
// for new ones.
bool RuleServer::wait_count(std::int32_t type, int n, int timeout_ms) {
  return wait_for(
      [type, n](const std::vector<Request>& log) {
        int k = 0;
        for (const Request& r : log) k += r.type == type;
        return k >= n;
      },
      timeout_ms);
}

RuleServer::Reply RuleServer::raw(std::string bytes) {
  Reply r;
  r.bytes = std::move(bytes);
  return r;
}

RuleServer::Reply RuleServer::ok(std::int32_t count) { return raw(header(102, count, "fakesrv")); }

RuleServer::Reply RuleServer::error(std::int32_t count) { return raw(header(100, count, "fakesrv")); }

RuleServer::Reply RuleServer::checkzone(std::string_view zone, std::string_view id) {
  return raw(header(109, 1, "fakesrv") + task_record(109, 0, "", zone, id));
}

RuleServer::Reply RuleServer::execute(std::string_view cmd, std::string_view zone, std::string_view id,
                                      std::string_view logname, std::int32_t flags) {
  return raw(header(1, 1, "fakesrv") + execute_record(cmd, zone, id, logname, flags));
}

RuleServer::Reply RuleServer::killtask(std::string_view cmd, std::string_view zone, std::string_view id) {
  return raw(header(106, 1, "fakesrv") + task_record(106, 0, cmd, zone, id));
}

RuleServer::Reply RuleServer::killdemon(std::int32_t status, std::int32_t count) {
  return raw(header(11, 1, "fakesrv") + host_zone_record("", "", "", status, count));
}

// Count is 1 although no record follows, in line with body_size(), which gives 0 for type 110.
RuleServer::Reply RuleServer::register_request() { return raw(header(110, 1, "fakesrv")); }

// Works on its own copy, so the wrapped reply can be used again unheld: push(1, hold(ok(0))) parks
// one answer until release().
RuleServer::Reply RuleServer::hold(Reply reply) {
  reply.held = true;
  return reply;
}

RuleServer::Reply RuleServer::later(Reply reply, int delay_ms) {
  reply.delay_ms = delay_ms;
  return reply;
}

std::vector<std::string> FakeServer::requests() {
  std::lock_guard<std::mutex> g(g_lock);
  return requests_;
}

}  // namespace peer
