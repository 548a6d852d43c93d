// Scenario driver for the receive traces: the bytes given in hex on standard input are written
// on one end of a loopback connection, which is then closed ("close") or kept open ("open"),
// and the other end is read message after message with the debug level given (decimal or
// 0x...) until a receive fails:
//   protocol <level> close|open
// The first line is "socket <n>" (the reading socket, which some traces name); after each
// message the driver prints "result <status>".
#include <cstdio>
#include <cstdlib>
#include <string>

#include "batch/protocol.h"
#include "core/ident.h"
#include "platform/process.h"
#include "platform/socket.h"

ZLM_IDENT("protocol.cpp ZLM")

namespace {

std::string from_hex(const std::string& text) {
  std::string out;
  int hi = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else continue;
    if (hi < 0) hi = v;
    else {
      out += char(hi * 16 + v);
      hi = -1;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) platform::exit_process(2);
  unsigned level = unsigned(std::strtoul(argv[1], nullptr, 0));
  bool close_writer = std::string(argv[2]) == "close";
  std::string input;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) input.append(buf, n);
  std::string bytes = from_hex(input);

  int l = platform::socket_open();
  platform::socket_bind_any(l, 0);
  int port = platform::socket_local_port(l);
  platform::socket_listen(l, 1);
  int w = platform::socket_open();
  platform::socket_connect(w, 0x7f000001u, port);
  int r = platform::socket_accept(l);
  std::size_t done = 0;
  while (done < bytes.size()) {
    long long k = platform::socket_send(w, bytes.data() + done, bytes.size() - done, 0);
    if (k <= 0) platform::exit_process(3);
    done += std::size_t(k);
  }
  if (close_writer) platform::socket_close(w);

  platform::write_stdout("socket " + std::to_string(r) + "\n");
  batch::Reset_Message();
  batch::Set_Debug_Level(level);
  for (;;) {
    int st = batch::Lecture_Message(r, 0);
    if (st == -24) break;  // nothing more
    platform::write_stdout("result " + std::to_string(st) + "\n");
    if (st == -25) break;
  }
  platform::exit_process(0);
}
