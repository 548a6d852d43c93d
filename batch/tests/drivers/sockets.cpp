// Scenario driver for the socket layer's process-wide state and its reports:
//   sockets startup       the started flag through SockStartup and SockCleanup
//   sockets closed-peer   sends to a peer that has closed, until the write error
//   sockets listen        SockListen on port 0, on a free port, and again on that port
//   sockets bad-socket    SockSend and SockRecv on a descriptor that is no socket
//   sockets hostname      the local host name into buffers of several sizes, before and after
//                         the host is renamed "renamed.host" (the cache is never refreshed)
//   sockets descriptors   the descriptors of a connected and a listening socket, and whether a
//                         started program sees them
// Results are printed on standard output as "<what> <value>" lines; the layer's own reports
// go where it puts them.
#include <string>

#include "batch/sockets.h"
#include "core/ident.h"
#include "platform/process.h"
#include "platform/socket.h"

ZLM_IDENT("sockets.cpp ZLM")

namespace {

void say(const std::string& what, long long value) {
  platform::write_stdout(what + " " + std::to_string(value) + "\n");
  platform::flush_stdout();
}

// A free port: bound by the host, then released.
int free_port() {
  int s = platform::socket_open();
  platform::socket_bind_any(s, 0);
  int port = platform::socket_local_port(s);
  platform::socket_close(s);
  return port;
}

// A listener made with the host layer only, so that SIGPIPE stays at its default.
int plain_listener(int& port) {
  int s = platform::socket_open();
  platform::socket_set_reuse_address(s);
  platform::socket_bind_any(s, 0);
  port = platform::socket_local_port(s);
  platform::socket_listen(s, 5);
  return s;
}

void startup() {
  say("cleanup-before-start", batch::SockCleanup(-1));
  say("startup", batch::SockStartup());
  say("startup-again", batch::SockStartup());
  say("cleanup", batch::SockCleanup(-1));
  say("cleanup-again", batch::SockCleanup(-1));
}

void closed_peer() {
  int port = 0;
  int l = plain_listener(port);
  int c = batch::SockConnect("127.0.0.1", port, 3);
  int a = platform::socket_accept(l);
  platform::socket_close(a);
  int r = 0, sends = 0;
  while (r >= 0 && sends < 50) {
    r = batch::SockSend(c, "abc", 3, 0);
    ++sends;
    batch::SockWaitReadable(c, 1);
  }
  say("send", r);
  say("last-error", batch::SockLastError());
  char buf[8];
  say("recv", batch::SockRecv(c, buf, sizeof buf, 0));
  batch::SockClose(c);
  platform::socket_close(l);
}

void listen() {
  say("port-0", batch::SockListen(0));
  int port = free_port();
  int s = batch::SockListen(port);
  say("free-port-is-socket", s >= 3 ? 1 : 0);
  say("same-port", batch::SockListen(port));
  batch::SockClose(s);
}

void bad_socket() {
  char buf[4] = {};
  say("send", batch::SockSend(-1, buf, 4, 0));
  say("recv", batch::SockRecv(-1, buf, 4, 0));
}

void hostname() {
  char buf[128];
  const char* r = batch::GetLocalHostName(buf, sizeof buf);
  platform::write_stdout(std::string("name ") + buf + " " + (r ? r : "(none)") + "\n");
  char small[4];
  batch::GetLocalHostName(small, sizeof small);
  platform::write_stdout(std::string("small ") + small + "\n");
  platform::run_capture({"/bin/sh", "-c", "hostname renamed.host"});
  char big[300];
  batch::GetLocalHostName(big, sizeof big);
  platform::write_stdout(std::string("after ") + big + " " + batch::LocalHostName() + "\n");
  platform::write_stdout("host " + platform::host_name().value_or("") + "\n");
}

void descriptors() {
  int port = free_port();
  int l = batch::SockListen(port);
  int c = batch::SockConnect("127.0.0.1", port, 3);
  say("listen", l);
  say("connect", c);
  // A started program inherits neither.
  std::string probe;
  for (int fd : {l, c})
    probe += "(true <&" + std::to_string(fd) + ") 2>/dev/null && echo inherited || echo closed; ";
  platform::write_stdout(platform::run_capture({"/bin/sh", "-c", probe}).out);
  batch::SockClose(c);
  batch::SockClose(l);
}

}  // namespace

int main(int argc, char** argv) {
  std::string what = argc > 1 ? argv[1] : "";
  if (what == "startup") startup();
  else if (what == "closed-peer") closed_peer();
  else if (what == "listen") listen();
  else if (what == "bad-socket") bad_socket();
  else if (what == "hostname") hostname();
  else if (what == "descriptors") descriptors();
  else platform::exit_process(2);
  platform::exit_process(0);
}
