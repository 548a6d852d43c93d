// The test peer: message bytes written by hand from the wire layouts, loopback socket pairs,
// and a small fake batch server. It speaks the wire format with its own size table and raw
// host sockets, without the protocol code under test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

}  // namespace peer
