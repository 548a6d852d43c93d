// Batch messages as they come off the wire, in either byte order (the magic tells): the
// bytes are written on one end of a local socket pair, which is then closed, and the
// message is read from the other end.
#include <cstdint>
#include <string>

#include "batch/protocol.h"
#include "fuzz/fuzzkit.h"
#include "platform/socket.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzkit::initialise();
  if (size > 65536) return 0;  // more than the pair holds before a reader takes any
  int a = -1, b = -1;
  if (!platform::socket_pair(a, b)) return 0;
  std::size_t sent = 0;
  while (sent < size) {
    const long long n = platform::socket_send(a, data + sent, size - sent, 0);
    if (n <= 0) break;
    sent += std::size_t(n);
  }
  platform::socket_close(a);
  fuzzkit::guarded([&] {
    batch::Reset_Message();
    batch::Lecture_Message(b, 0);
    batch::Clear_Message();
  });
  platform::socket_close(b);
  return 0;
}
