// The test peer: message bytes written by hand from the wire layouts, loopback socket pairs,
// and a small fake batch server. It speaks the wire format with its own size table and raw
// host sockets, without the protocol code under test.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace peer {

// Bytes from hex digits; blanks between them are ignored ("cd 00 00 00").
std::string hx(std::string_view hex);
// Integers in a given order.
std::string le32(std::int32_t v);
std::string be32(std::int32_t v);
// A record image: `size` zero bytes with the spans written at their offsets.
std::string image(std::size_t size, const std::vector<std::pair<std::size_t, std::string>>& spans);

// Wire sizes, by the peer's own table.
inline constexpr std::size_t kHeader = 52, kExecute = 1256, kTask = 1172, kHostZone = 1076,
                             kHostTask = 1192, kZoneTask = 156;
// The bytes that follow a header of a type and count, as a sender sends them.
std::size_t body_size(std::int32_t type, std::int32_t count);

// A little-endian header: magic "ZLMR", type, count, version, host, time.
std::string header(std::int32_t type, std::int32_t count, std::string_view host = "fake",
                   std::string_view version = std::string_view("002\0", 4),
                   std::int32_t time = 0);
// A little-endian TaskRecord.
std::string task_record(std::int32_t type, std::int32_t value, std::string_view cmd,
                        std::string_view zone, std::string_view id);
// A little-endian HostZoneRecord.
std::string host_zone_record(std::string_view host, std::string_view zone, std::string_view id,
                             std::int32_t status, std::int32_t count);

// A connected pair of loopback sockets.
struct SocketPair {
  int a = -1, b = -1;
  SocketPair();
  ~SocketPair();
  void close_a();
  void close_b();
  // Writes all of the bytes on a.
  bool send_a(std::string_view bytes);
  // The bytes that wait on b (without waiting for more than `wait_ms` for the first).
  std::string pending_b(int wait_ms = 0);
};

// A fake server on a loopback port of its own. Each connection it accepts is given to the
// next handler of its script, on a thread of its own, with the request already read: the
// handler answers (or not) through the Connection.
class FakeServer {
 public:
  struct Connection {
    int socket = -1;
    std::string request;  // the header and the records that its type carries
    std::int32_t type() const;
    std::int32_t count() const;
    void reply(std::string_view bytes);
  };
  using Handler = std::function<void(Connection&)>;

  explicit FakeServer(std::vector<Handler> script);
  ~FakeServer();  // waits for the script to end
  int port() const { return port_; }
  // The requests received so far, in order (after the script ended: all of them).
  std::vector<std::string> requests();
  void finish();

 private:
  void run();
  int listener_ = -1;
  int port_ = -1;
  std::vector<Handler> script_;
  std::vector<std::string> requests_;
  std::thread thread_;
  bool finished_ = false;
};

// Reads exactly n bytes (or until the peer closes or 5 s pass without data).
std::string read_exactly(int socket, std::size_t n);

// Writes all of the bytes on a socket; false when a send fails.
bool send_all(int socket, std::string_view bytes);

// The local host name as the batch parties send it: up to its first '.', at most 31
// characters.
std::string local_host();

// A DemonListRecord of the host registry (249 bytes), written by hand from its layout: each
// text at its offset with its zero byte, the " - " separators after them.
std::string demon_record(const std::string& host, const std::string& port, const std::string& pid,
                         const std::string& start, const std::string& last, const std::string& state);

// A little-endian ExecuteRecord.
std::string execute_record(std::string_view cmd, std::string_view zone, std::string_view id,
                           std::string_view logname = "", std::int32_t flags = 0,
                           std::int32_t priority = 0, std::int32_t submission_time = 0,
                           std::string_view host = "");

// A little-endian integer read from bytes at an offset (-1 past the end).
std::int32_t le32_at(std::string_view bytes, std::size_t offset);
// The text of a field: its bytes up to the first zero byte, never beyond `size` (empty past
// the end).
std::string text_at(std::string_view bytes, std::size_t offset, std::size_t size);

// A rule-driven fake batch server on a loopback port of its own, fixed for its life: it can
// stop (closing every connection it holds open) and listen again on the same port. Every
// connection is served on a thread of its own: its request (the header and the records its
// type carries) is read and logged, then answered by the rules of its type:
//   - the first of the type's one-shot replies (push), in the order they were given;
//   - else the type's default reply (set_default);
//   - else OK with count 0 (ENDTASK: OK with count 205).
// A reply may wait before it goes (delay_ms) or be held until release(); a held or delayed
// connection stays open meanwhile, and stop() closes it without a reply. After the reply
// the connection is closed.
class RuleServer {
 public:
  struct Reply {
    std::string bytes;   // sent as they are; nothing when empty
    int delay_ms = 0;    // held this long, then answered
    bool held = false;   // held until release(), then answered
  };
  struct Request {
    std::int32_t type = -1;
    std::int32_t count = -1;
    std::string host;      // the header's host field
    std::string bytes;     // the header and the records, as received
    std::int64_t at_ms = 0;  // when it arrived, in ms since the server was made
    // The fields of the i-th TaskRecord that follows the header.
    std::int32_t task_value(int i = 0) const;
    std::string task_cmd(int i = 0) const;
    std::string task_zone(int i = 0) const;
    std::string task_id(int i = 0) const;
  };

  // Port 0: a free port, chosen once. The server listens at once.
  explicit RuleServer(int port = 0);
  ~RuleServer();
  RuleServer(const RuleServer&) = delete;
  RuleServer& operator=(const RuleServer&) = delete;

  int port() const { return port_; }
  // Listens again on the same port; false when it cannot.
  bool start();
  // Stops listening and closes every open connection without a reply.
  void stop();
  bool running() const { return running_; }

  void set_default(std::int32_t type, Reply reply);
  void push(std::int32_t type, Reply reply);
  // The held connections get their replies.
  void release();
  // The number of connections held now (by held or delayed replies).
  int held_count();

  std::vector<Request> log();
  std::vector<Request> log_of(std::int32_t type);
  int count(std::int32_t type);
  void clear_log();
  // Waits (real time, at most timeout_ms) until the predicate holds on the log.
  bool wait_for(const std::function<bool(const std::vector<Request>&)>& pred, int timeout_ms);
  // Waits until at least n requests of the type have arrived.
  bool wait_count(std::int32_t type, int n, int timeout_ms);

  // Replies, written by the peer's own tables, from the host "fakesrv".
  static Reply ok(std::int32_t count = 0);
  static Reply error(std::int32_t count);
  static Reply checkzone(std::string_view zone, std::string_view id);
  static Reply execute(std::string_view cmd, std::string_view zone, std::string_view id,
                       std::string_view logname = "", std::int32_t flags = 0);
  static Reply killtask(std::string_view cmd, std::string_view zone, std::string_view id);
  static Reply killdemon(std::int32_t status, std::int32_t count);
  static Reply register_request();
  static Reply raw(std::string bytes);
  // The same reply, held until release().
  static Reply hold(Reply reply);
  static Reply later(Reply reply, int delay_ms);

 private:
  void accept_loop();
  void serve(int socket);
  Reply rule_for(std::int32_t type);

  int port_ = -1;
  int listener_ = -1;
  bool running_ = false;
  std::int64_t t0_ms_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> workers_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::uint64_t release_generation_ = 0;
  int held_ = 0;
  std::map<std::int32_t, Reply> defaults_;
  std::map<std::int32_t, std::deque<Reply>> queued_;
  std::vector<Request> log_;
};

}  // namespace peer
