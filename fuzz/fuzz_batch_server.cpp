// The batch server's reads, $ZLMCONF a directory in memory. Mode 1 (bits 0 and 1): its saved
// task file (SavedTaskRecords, "$ZLMCONF\<server>.<port>") loaded into the queue, the queue
// worked and saved again; mode 3: the demons' registry; modes 0 and 2: a sequence of
// messages from the wire, each read from a local socket pair (its sender closed) as the
// server reads a connection, dispatched and answered (the answer meets the closed peer), from
// a local peer address (mode 2) or another one. After the mode byte each message is preceded
// by its length (two bytes, little-endian). Every run ends with the server's end (the queue
// saved, the tables reset).
#include <cstdint>
#include <optional>
#include <string>

#include "batch/protocol.h"
#include "batch/registry.h"
#include "batch/requests.h"
#include "batch/server.h"
#include "batch/server_zones.h"
#include "batch/waitlist.h"
#include "core/status.h"
#include "fuzz/fuzzkit.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/socket.h"

namespace {

constexpr int kMostMessages = 12;

void task_file(std::string_view bytes) {
  const std::string name = batch::TaskFileName();
  if (name.empty()) return;
  platform::write_file(name, bytes);
  batch::LoadTaskFile();
  batch::UpdateDelayedTasks();
  for (batch::wtask* t = batch::NextTask(nullptr); t; t = batch::NextTask(t)) batch::ZoneInWaitList(t->zone, t->id);
  if (batch::wtask* t = batch::TakeTaskForHost("demonhost", true)) batch::FreeTask(t);
  if (batch::wtask* t = batch::WaitListHead()) batch::PushZoneBack(t->zone, t->id);
  batch::SaveTaskFile();
}

// The demons' registry "$ZLMCONF/demons.lst" (249-byte DemonListRecords): every used record
// read and its numbers taken, a record looked up, updated and cleared.
void registry(std::string_view bytes) {
  const std::string& dir = fuzzkit::memory_directory();
  platform::remove_file(dir + "/demons.lck");
  platform::write_file(dir + "/demons.lst", bytes);
  int count = 0;
  {
    batch::DemonListHandle list = batch::OpenDemonList(&count);
    if (!list) return;
    for (int n = 0; n < 200; ++n) {
      const std::optional<batch::DemonListRecord> r = batch::ReadDemonRecord(*list, n);
      if (!r) break;
      r->host(), r->port(), r->pid(), r->start_time(), r->last_time(), r->state(), r->system();
    }
    batch::DemonPid(*list, "demon1", 3602);
    batch::DemonLastTime(*list, "demon1", 3602);
    batch::SeekDemonRecord(*list, "demon2", 3603);
    batch::CloseDemonList(std::move(list));
  }
  batch::UpdateDemonRecord("demon1", 3602, 0);
  batch::UnregisterDemon("demon2", 3603);
  platform::remove_file(dir + "/demons.lst");
}

void one_message(std::string_view bytes, std::uint32_t peer) {
  int a = -1, b = -1;
  if (!platform::socket_pair(a, b)) return;
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const long long n = platform::socket_send(a, bytes.data() + sent, bytes.size() - sent, 0);
    if (n <= 0) break;
    sent += std::size_t(n);
  }
  platform::socket_close(a);
  batch::Server_SetPeerAddress(peer);
  const int r = batch::Lecture_Message(b, 0);
  if (r < 0 && r != core::ZF_BADMODE) {
    platform::socket_close(b);
    return;
  }
  if (r == core::ZF_BADMODE) batch::Get_Message().header.type = batch::ZLM_CMD_BADPROTOCOL;
  batch::BatchMessage reply;
  // The server makes its trace file (batch.dbg) in the working directory: the dispatch runs
  // in the directory in memory.
  struct InMemory {
    std::string home = platform::current_directory();
    InMemory() { platform::change_directory(fuzzkit::memory_directory()); }
    ~InMemory() { platform::change_directory(home); }
  } in_memory;
  const int made = batch::Server_Make_Message(b, reply);
  // 1: the server keeps the connection for a stand-by (closed with its tables).
  if (made != 1) batch::Server_Send_Message(b, reply);
  batch::Free_Message(reply, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzkit::initialise();
  const std::string& dir = fuzzkit::memory_directory();
  static const bool set_up = [&] {
    // The server's variables from the process environment, and an empty environment file
    // for any other lookup.
    platform::set_env("ZLMCONF", dir);
    platform::set_env("ZLMHOME", dir);
    platform::set_env("ZLM_BATCH_CLIENT", "4");
    platform::make_directory(dir + "/config");
    platform::write_file(dir + "/config/environ.cfg", "[var]\r\n");
    batch::Init_Server_Address("fuzzhost", 3602);
    return true;
  }();
  (void)set_up;
  if (size > 65536) return 0;  // more than a socket pair holds before a reader takes any
  const std::uint8_t mode = fuzzkit::head(data, size);
  std::string_view bytes = fuzzkit::rest(data, size);
  fuzzkit::guarded([&] {
    if ((mode & 3) == 1) {
      task_file(bytes);
    } else if ((mode & 3) == 3) {
      registry(bytes);
    } else {
      const std::uint32_t peer = (mode & 2) ? 0x7F000001u : 0x0A000002u;
      for (int i = 0; i < kMostMessages && !bytes.empty(); ++i) {
        const std::size_t n = fuzzkit::split(bytes);
        one_message(bytes.substr(0, n), peer);
        bytes.remove_prefix(n);
      }
    }
  });
  batch::Server_End(-1);
  batch::Clear_Message();
  platform::remove_file(batch::TaskFileName());
  return 0;
}
