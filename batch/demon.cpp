// The task demon: its state, the active list, the main loop and the handling of the server's
// replies.
#include "batch/demon.h"

#include <algorithm>
#include <new>
#include <vector>

#include "batch/commands.h"
#include "batch/functions.h"
#include "batch/processes.h"
#include "batch/registry.h"
#include "batch/requests.h"
#include "batch/sockets.h"
#include "batch/timings.h"
#include "core/expand.h"
#include "core/hooks.h"
#include "core/ident.h"
#include "core/status.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process.h"

ZLM_IDENT("demon.cpp ZLM")

namespace batch {

namespace {

using core::format;

constexpr int kOutputBlock = 1024;

int g_stand_by_limit = 0;  // 0: the timing table's

int stand_by_limit() { return g_stand_by_limit > 0 ? g_stand_by_limit : timings().stand_by_limit_seconds; }

void trace(const std::string& text) {
  if (!Demon().verbose) return;
  platform::write_stdout(text);
  platform::flush_stdout();
}

void always(const std::string& text) {
  platform::write_stdout(text);
  platform::flush_stdout();
}

bool link_error(int result) {
  return result == core::ZF_OPEN || result == core::ZF_READ || result == core::ZF_WRITE;
}

// The outcome -13 of a request: the server answered that it did not take the change (it
// could not save it, and undid it; or it speaks another protocol version). An ended task
// so answered is still running on this demon as far as the server knows: it is kept and
// its end reported again, never dropped.
bool change_refused(int result) { return result == core::ZF_BADMODE; }

// The ZF_%s name of a link error.
const char* link_error_name(int result) {
  switch (result) {
    case core::ZF_READ: return "READ";
    case core::ZF_WRITE: return "WRITE";
    case core::ZF_OPEN: return "OPEN";
    default: return "?";
  }
}

const char* text_of(const std::optional<std::string>& s) { return s ? s->c_str() : ""; }

bool valid_slot(int slot) { return slot >= 0 && slot < Demon().slots && slot < kMaxDemonSlots; }

// A request's outcome followed up: a kept socket is waited on, then the reply is handled.
// Returns what Traiter_Message returns, or ZF_READ when the stand-by gave up.
int follow(int result) {
  if (result > 0 && StandBy(result) != 0) return core::ZF_READ;
  return Traiter_Message(result > 0 ? result : 0);
}

// The outcome of a request whose reply the server never keeps back (every one but the ask
// and the zone check): no reply within the reply time is a lost link, never a stand-by, so a
// server that accepts and stays silent cannot hold the demon from its tasks.
int follow_answer(int result) {
  if (result > 0) {
    SockClose(result);
    Demon().link_lost = 1;
    trace(format("\n(D) No reply from the server in time : link lost [ZF_%s]\n\n", link_error_name(core::ZF_READ)));
    return core::ZF_READ;
  }
  return follow(result);
}

// SIGTERM or SIGINT: the demon ends as at a KILLDEMON with status 0.
bool end_signalled() {
  DemonState& d = Demon();
  if (d.end_code == DEMON_RUNNING && platform::termination_requested()) {
    trace("(D) End signal received : ending\n");
    d.end_code = DEMON_END_REQUESTED;
  }
  return d.end_code != DEMON_RUNNING;
}

// ---- the replies --------------------------------------------------------------------------------

void on_execute(const BatchMessage& m) {
  if (m.execute.empty()) {
    trace("(Demon) ZLM_CMD_EXECUTE message without its record : ignored\n");
    return;
  }
  const ExecuteRecord record = m.execute.front();
  trace(format("Demon received ZLM_CMD_EXECUTE : task '%s' in zone '%s'\n", record.cmd.str().c_str(),
               record.zone.str().c_str()));
  if (IsZoneFree(record)) CreateActiveTask(record);
}

void on_killdemon(const BatchMessage& m) {
  if (m.host_zone.empty()) {
    trace("(Demon) ZLM_CMD_KILLDEMON message without its record : ignored\n");
    return;
  }
  const HostZoneRecord& r = m.host_zone.front();
  DemonState& d = Demon();
  if (r.status == 0) {
    d.end_code = DEMON_END_REQUESTED;
  } else {
    d.end_code = DEMON_REJECTED;
    d.demons_connected = r.count;
  }
  trace(format("Demon received a KILLDEMON message [status %d]\n", r.count));
}

int on_killtask(const BatchMessage& m) {
  if (m.task.empty()) {
    trace("(Demon) ZLM_REPLY_KILLTASK message without its record : ignored\n");
    return 0;
  }
  const std::string cmd = m.task.front().cmd.str();
  const std::string zone = m.task.front().zone.str();
  trace(format("Killing task '%s' in zone %s\n", cmd.c_str(), zone.c_str()));
  DemonState& d = Demon();
  const int slot = FindActiveTask(zone);
  if (slot < 0) {
    trace(format("\t--> Task '%s' in zone %s not found !\n", cmd.c_str(), zone.c_str()));
    return 0;
  }
  ActiveTask& a = d.active[std::size_t(slot)];
  if (*a.cmd != cmd) {
    trace(format("\t--> Failed to kill task '%s' in zone %s : current task is '%s' !\n", cmd.c_str(),
                 zone.c_str(), a.cmd->c_str()));
    return 0;
  }
  if (d.child_index[slot] >= 0) CloseClient(d.child_index[slot]);
  d.child_index[slot] = -1;  // its process slot is ended
  const std::string task_cmd = *a.cmd, task_zone = a.zone, task_id = a.id;
  const int result = Send_Dmn_EndTask(task_cmd, task_zone, task_id, timings().reply_seconds);
  if (change_refused(result)) {
    // The server did not take the end: the task stays, ended, and its end is reported again
    // by the watch of the ended tasks.
    a.state = ACTIVE_FINISHED;
    trace(format("(D) End of task %d refused by the server [error %d] : reported again later\n", slot, result));
    return result;
  }
  RemoveActiveTask(slot);
  if (result < 0) return result;
  return follow_answer(result);
}

int on_checkzone(const BatchMessage& m) {
  if (m.task.empty()) {
    trace("(Demon) ZLM_REPLY_CHECKZONE message without its record : ignored\n");
    return 0;
  }
  const std::string zone = m.task.front().zone.str();
  const std::string id = m.task.front().id.str();
  const int reachable = CheckZoneAccess(zone, id);
  trace(format("(D) %s access to zone %s [%s]\n", reachable ? "Can" : "Cannot", zone.c_str(), id.c_str()));
  const int result = Send_Dmn_CheckZone(zone, id, reachable, timings().reply_seconds);
  if (result < 0) return result;
  return follow(result);
}

int on_register() {
  trace("Demon is requested to REGISTER\n");
  RegisterList list;
  if (MakeRegisterList(list) != 0) {
    FreeRegisterList(list);
    return 0;
  }
  const DemonState& d = Demon();
  const int result = Send_Dmn_Register(list.cmds, list.zones, list.ids, d.slots, timings().reply_seconds);
  FreeRegisterList(list);
  if (result < 0) return result;
  return follow_answer(result);
}

}  // namespace

DemonState& Demon() {
  static auto* d = [] {
    auto* s = new DemonState;
    std::fill(std::begin(s->child_index), std::end(s->child_index), -1);
    return s;
  }();
  return *d;
}

void SetStandByLimit(int seconds) { g_stand_by_limit = seconds < 1 ? 1 : seconds; }

// ---- the active list --------------------------------------------------------------------------

void InitActiveList() {
  for (ActiveTask& a : Demon().active) a = ActiveTask{};
}

int GetFreeActiveSlot() {
  const DemonState& d = Demon();
  for (int i = 0; i < d.slots && i < kMaxDemonSlots; ++i)
    if (!d.active[std::size_t(i)].cmd) return i;
  return -1;
}

int FindActiveTask(std::string_view zone) {
  const DemonState& d = Demon();
  for (int i = 0; i < d.slots && i < kMaxDemonSlots; ++i) {
    const ActiveTask& a = d.active[std::size_t(i)];
    if (a.cmd && a.zone == zone) return i;
  }
  return -1;
}

int IsZoneFree(const ExecuteRecord& record) { return FindActiveTask(record.zone.view()) >= 0 ? 0 : 1; }

int CreateActiveTask(const ExecuteRecord& record) {
  DemonState& d = Demon();
  const int slot = GetFreeActiveSlot();
  if (slot < 0) {
    // In French, as the suite's other programs write it and its tools read it: kept so.
    trace("(Demon) Erreur de gestion de la liste active\n");
    return core::ZF_SYNTAX;
  }
  ActiveTask& a = d.active[std::size_t(slot)];
  try {
    ActiveTask made;
    made.cmd = record.cmd.str();
    made.zone = record.zone.str();
    made.id = record.id.str();
    made.logname = record.logname.str();
    made.submission_time = record.submission_time;
    made.flags = record.flags;
    made.start_time = 0;
    made.state = ACTIVE_READY;
    a = std::move(made);
  } catch (const std::bad_alloc&) {
    return core::ZF_NOMEM;
  }
  const int before = d.used++;
  // In French, as the suite's other programs write it and its tools read it: kept so.
  trace(format("Creation tache active %d : cmd = %s, zone = %s, nbcli : %d -> %d\n", slot, a.cmd->c_str(),
               a.zone.c_str(), before, d.used));
  return slot;
}

void RemoveActiveTask(int slot) {
  if (!valid_slot(slot)) return;
  DemonState& d = Demon();
  ActiveTask& a = d.active[std::size_t(slot)];
  // In French, as the suite's other programs write it and its tools read it: kept so.
  trace(format("Suppression tache active %d : cmd = %s, zone = %s, nbcli : %d -> %d\n", slot, text_of(a.cmd),
               a.zone.c_str(), d.used, d.used - 1));
  --d.used;
  a = ActiveTask{};
  a.state = ACTIVE_READY;  // freed after use: no command
  d.child_index[slot] = -1;
}

void FreeActiveList() {
  DemonState& d = Demon();
  for (int i = 0; i < d.slots && i < kMaxDemonSlots; ++i) d.active[std::size_t(i)] = ActiveTask{};
}

int MakeRegisterList(RegisterList& list) {
  const DemonState& d = Demon();
  trace("\nMaking register list :\n");
  int result = 0;
  for (int i = 0; i < d.slots && i < kMaxDemonSlots; ++i) {
    const ActiveTask& a = d.active[std::size_t(i)];
    const std::size_t k = std::size_t(i);
    if (!a.cmd) {
      trace(format("\t[%d] free slot\n", i));
      continue;
    }
    try {
      list.cmds[k] = *a.cmd;
      list.zones[k] = a.zone;
      list.ids[k] = a.id;
    } catch (const std::bad_alloc&) {
      list.cmds[k].clear();
      list.zones[k].clear();
      list.ids[k].clear();
      result = core::ZF_NOMEM;
      continue;
    }
    trace(format("\t[%d] %s in zone %s (%s)\n", i, a.cmd->c_str(), a.zone.c_str(), a.id.c_str()));
  }
  return result;
}

void FreeRegisterList(RegisterList& list) {
  for (std::size_t k = 0; k < std::size_t(kMaxDemonSlots); ++k) {
    std::string().swap(list.cmds[k]);
    std::string().swap(list.zones[k]);
    std::string().swap(list.ids[k]);
  }
}

// ---- the demon ------------------------------------------------------------------------------------

int InitDemon(int slots, int verbose) {
  DemonState& d = Demon();
  d.slots = std::clamp(slots, 1, kMaxDemonSlots);
  d.verbose = verbose ? 1 : 0;

  // The demon works in its configuration directory, or not at all: elsewhere it would run
  // with the files of whatever directory it was started in.
  char dir[1024] = "$ZLMCLIENT/zlmconf";
  d.previous_directory = platform::current_directory();
  const core::FileStatus st = core::expand_path_c(dir, int(sizeof dir));
  if (st != core::ZF_OK || !platform::change_directory(dir)) {
    const std::string why = st == core::ZF_OK          ? platform::last_error_text()
                            : st == core::ZF_UNDEFINED ? std::string("an undefined variable in its name")
                                                       : std::string("its name cannot be made");
    platform::write_stderr(format("batchdemon : cannot enter the directory %s (%s)\n",
                                  st == core::ZF_OK ? platform::to_native(dir).c_str() : "$ZLMCLIENT/zlmconf",
                                  why.c_str()));
    return core::ZF_OPEN;
  }
  platform::ignore_broken_pipe();
  platform::catch_termination_signals();

  d.end_code = DEMON_RUNNING;
  d.idle_passes = 0;
  d.used = 0;
  d.link_lost = 0;
  d.activity = 0;
  d.ping_toggle = 0;
  d.depth = 0;
  d.local_host = LocalHostName();
  InitClients(d.child_index);
  InitActiveList();

  RegisterDemon(platform::process_id(), Get_Server_Port());  // a failure is ignored

  // Bounded like every request: a server that is down or silent leaves the link lost, and the
  // next pass starts again.
  const int result = Send_Dmn_Starting(d.slots, timings().reply_seconds);
  if (result >= 0) follow_answer(result);
  else if (link_error(result)) d.link_lost = 1;
  return 0;
}

void EndDemon() {
  DemonState& d = Demon();
  for (int i = 0; i < d.slots && i < kMaxDemonSlots; ++i) {
    const int child = d.child_index[i];
    if (child < 0 || ClientAlive(child) != 1) continue;
    CloseClient(child);
    WaitTermOut(child, 0);
    RemoveActiveTask(i);
  }
  KillDyingProcesses();
  EndAllClients();
  FreeActiveList();
  if (d.end_code == DEMON_END_REQUESTED) {
    const int result = Send_Dmn_Ending(timings().reply_seconds);
    if (link_error(result)) {
      trace(format("Unable to send DMN_ENDING to server : error ZF_%s\n", link_error_name(result)));
    } else if (result >= 0) {
      // No stand-by: the reply is read with the usual wait.
      Traiter_Message(result);
    }
  }
  UnregisterDemon("", Get_Server_Port());
  if (!d.previous_directory.empty()) platform::change_directory(d.previous_directory);
}

int AskServer() {
  DemonState& d = Demon();
  const bool starting = d.link_lost != 0;
  const int result = starting ? Send_Dmn_Starting(d.slots, timings().reply_seconds)
                              : Send_AskSomething(timings().reply_seconds);
  if (result >= 0) {
    d.link_lost = 0;
    return starting ? follow_answer(result) : follow(result);
  }
  if (link_error(result)) {
    d.link_lost = 1;
    if (starting)
      trace(format("\n(D) Failed to reconnect with server ! [ZF_%s]\n\n", link_error_name(result)));
    else
      trace(format("\n(D) Lost connection with server while asking something ! [ZF_%s]\n\n",
                   link_error_name(result)));
  }
  return result;
}

int Traiter_Message(int socket) {
  DemonState& d = Demon();
  if (d.depth >= kMaxReplyDepth) {
    trace(format("(Demon) Reply chain deeper than %d : reply ignored\n", kMaxReplyDepth));
    if (socket > 0) SockClose(socket);
    return 0;
  }
  ++d.depth;
  int result = 0;
  if (socket > 0) {
    result = Lecture_Message(socket, timings().reply_seconds);
    SockClose(socket);
  }
  if (result < 0) {
    trace(format("Traiter_Message (sd = %d) : retval = %d\n", socket, result));
  } else {
    const BatchMessage& m = Get_Message();
    switch (m.header.type) {
      case ZLM_CMD_EXECUTE: on_execute(m); break;
      case ZLM_CMD_DEBUG: trace("Demon received a DEBUG message\n"); break;
      case ZLM_CMD_KILLDEMON: on_killdemon(m); break;
      case ZLM_REPLY_ERROR:
        trace(format("(Demon) Server sent an error message [error %d]\n", m.header.count));
        break;
      case ZLM_REPLY_OK: break;
      case ZLM_REPLY_KILLTASK: result = on_killtask(m); break;
      case ZLM_REPLY_CHECKZONE: result = on_checkzone(m); break;
      case ZLM_REPLY_REGISTER: result = on_register(); break;
      default: trace(format("(Demon) unknown message type (%d)\n", m.header.type)); break;
    }
  }
  if (link_error(result)) {
    d.link_lost = 1;
    trace(format("\n(D) Lost connection with server ! [ZF_%s]\n\n", link_error_name(result)));
  }
  --d.depth;
  return result > 0 ? 0 : result;
}

int StandBy(int socket) {
  // In French, as the suite's other programs write it and its tools read it: kept so.
  trace("Le demon entre en stand-by\n");
  const std::int64_t t0 = platform::monotonic_ms();
  std::int64_t waited_ms = 0;
  const std::int64_t step = timings().stand_by_step_ms;
  const int limit = stand_by_limit();
  for (;;) {
    if (SockWaitReadableMs(socket, step) != 0) break;  // readable, or an error the read will see
    if (end_signalled()) {
      trace("(D) Stand-by ended by the end signal\n");
      SockClose(socket);
      return core::ZF_READ;
    }
    waited_ms += step;
    CheckRunningTasks();
    const std::int64_t elapsed = std::max(waited_ms, platform::monotonic_ms() - t0);
    if (elapsed >= std::int64_t(limit) * 1000) {
      trace(format("(D) Stand-by longer than %d seconds : connection closed\n", limit));
      SockClose(socket);
      Demon().link_lost = 1;
      trace(format("\n(D) Lost connection with server ! [ZF_%s]\n\n", link_error_name(core::ZF_READ)));
      // In French, as the suite's other programs write it and its tools read it: kept so.
      trace("Fin du stand-by\n");
      return core::ZF_READ;
    }
  }
  // In French, as the suite's other programs write it and its tools read it: kept so.
  trace("Fin du stand-by\n");
  return 0;
}

int ExecuteTask(int slot) {
  if (!valid_slot(slot)) return -1;
  DemonState& d = Demon();
  ActiveTask& a = d.active[std::size_t(slot)];
  if (!a.cmd) return -1;
  const int result = RunClient(*a.cmd, a.zone, a.logname, a.flags, 1);
  // In French, as the suite's other programs write it and its tools read it: kept so.
  trace(format("Execution tache %d : cmd = %s, zone = %s, retval = %d\n", slot, a.cmd->c_str(), a.zone.c_str(),
               result));
  if (result >= 0) {
    d.child_index[slot] = result;
    a.state = ACTIVE_RUNNING;
    a.start_time = platform::wall_seconds();
  } else if (GetResolveState() == RESOLVE_FAILED) {
    a.state = ACTIVE_FINISHED;  // reported as ended
  }
  // Otherwise the command resolved but its process could not be made: it stays ready and is
  // acknowledged and tried again on the next pass.
  return result;
}

void CheckRunningTasks() {
  DemonState& d = Demon();
  for (int i = 0; i < d.slots && i < kMaxDemonSlots; ++i)
    if (d.child_index[i] >= 0 && ClientAlive(d.child_index[i]) != 1)
      d.active[std::size_t(i)].state = ACTIVE_FINISHED;
}

void CheckEndedTasks() {
  DemonState& d = Demon();
  for (int i = 0; i < d.slots && i < kMaxDemonSlots; ++i) {
    ActiveTask& a = d.active[std::size_t(i)];
    if (a.state != ACTIVE_FINISHED) continue;
    // In French, as the suite's other programs write it and its tools read it: kept so.
    if (!d.link_lost)
      trace(format("(D) Fin de la tache %d : cmd = %s, zone = %s\n", i, text_of(a.cmd), a.zone.c_str()));
    else if (d.child_index[i] >= 0)
      trace(format("(D) Fin de la tache %d : attente de reconnection du serveur\n", i));
    else
      trace(format("(D) Fin de la tache %d deja detectee : le serveur n'est toujours pas actif\n", i));
    if (d.child_index[i] >= 0) {
      EndClient(d.child_index[i]);
      d.child_index[i] = -1;
    }
    if (d.link_lost) continue;  // reported once the link is back
    if (d.end_code != DEMON_RUNNING) {
      RemoveActiveTask(i);
      continue;
    }
    const std::string cmd = text_of(a.cmd), zone = a.zone, id = a.id;
    const int result = Send_Dmn_EndTask(cmd, zone, id, timings().reply_seconds);
    if (link_error(result)) {
      trace(format("(D) Lost connection with server while sending DMN_ENDTASK (task %d) : error ZF_%s\n", i,
                   link_error_name(result)));
      d.link_lost = 1;
      continue;
    }
    if (change_refused(result)) {
      // Answered, but not taken: the slot keeps its ended task and the report goes again on
      // the next pass, as after a report without an answer (the link stays up).
      trace(format("(D) End of task %d refused by the server [error %d] : reported again later\n", i, result));
      continue;
    }
    if (result < 0) {
      RemoveActiveTask(i);
      continue;
    }
    if (result > 0) {
      // No answer in time: whether the server took the report is unknown. The link is lost,
      // the slot keeps its ended task, and the report goes again once the link is back (the
      // register list tells the server of it first).
      follow_answer(result);
      continue;
    }
    RemoveActiveTask(i);
    follow(result);
  }
  if (CheckDyingProcesses()) d.activity = 1;
}

void IdleWait() {
  DemonState& d = Demon();
  if (d.activity || d.end_code != DEMON_RUNNING) {
    d.idle_passes = 0;
  } else if (d.idle_passes < kIdlePassLimit) {
    ++d.idle_passes;
    platform::sleep_ms(timings().idle_pause_ms);
  } else {
    platform::sleep_ms(timings().long_idle_pause_ms);
  }
  d.activity = 0;
}

void WaitSeconds(int n) {
  if (n > 0) {
    platform::sleep_ms(std::int64_t(n) * 1000);
    return;
  }
  // In French, as the suite's other programs write it and its tools read it: kept so.
  always("\n\n\tAppuyer sur <RETURN>\n");
  if (platform::stdin_is_terminal()) platform::read_stdin_char();
}

void DemonPass() {
  DemonState& d = Demon();
  if (end_signalled()) return;
  // 1. Contact.
  if (d.used < d.slots) {
    AskServer();
  } else if (d.ping_toggle == 0) {
    d.ping_toggle = 1;
  } else if (d.link_lost) {
    const int result = Send_Dmn_Starting(d.slots, timings().reply_seconds);
    if (result < 0) {
      always(format("\n(D) Failed to reconnect with the server ! (error %d)\n\n", result));
    } else {
      d.link_lost = 0;
      follow_answer(result);
    }
  } else {
    const int result = Send_Ping(timings().reply_seconds);
    if (result >= 0) {
      follow_answer(result);
    } else {
      d.link_lost = 1;
      if (link_error(result))
        trace(format("(D) Lost connection with server while pinging it ! [ZF_%s]\n\n", link_error_name(result)));
      else
        trace(format("(D) Lost connection whith server : PING error %d !\n\n", result));
    }
    d.ping_toggle = 0;
  }
  // 2. The children.
  d.activity = 0;
  CheckRunningTasks();
  CheckEndedTasks();
  // 3. Ready tasks: each acknowledged (bounded like every request), then started. A task
  // whose acknowledge gets no answer stays ready and is tried again once the link is back;
  // meanwhile the running tasks are watched and their ends reported as usual.
  if (d.end_code == DEMON_RUNNING && d.used > 0) {
    for (int i = 0; i < d.slots && i < kMaxDemonSlots && !d.link_lost; ++i) {
      ActiveTask& a = d.active[std::size_t(i)];
      if (a.state != ACTIVE_READY || !a.cmd) continue;
      const std::string cmd = *a.cmd, zone = a.zone, id = a.id;
      const int result = Send_Dmn_Acknowledge(cmd, zone, id, timings().reply_seconds);
      if (result < 0) {
        // A lost link, or an acknowledge the server refused (-13: not saved, undone): the
        // task stays ready, unstarted, and is acknowledged again on a later pass.
        if (link_error(result)) d.link_lost = 1;
        continue;
      }
      if (result > 0) {  // no reply in time: the link is lost and the task stays ready
        follow_answer(result);
        continue;
      }
      follow(result);
      // The reply may have changed the slot (a kill of its zone).
      if (a.state == ACTIVE_READY && a.cmd) ExecuteTask(i);
      d.activity = 1;
    }
  }
  // 4.
  IdleWait();
}

int RunDemon(int slots, int verbose) {
  if (InitDemon(slots, verbose) != 0) return 1;
  while (!end_signalled()) DemonPass();
  EndDemon();
  return 0;
}

std::string DemonEndText() {
  const DemonState& d = Demon();
  if (d.end_code == DEMON_END_REQUESTED)
    return format("\n\nEnd of batch demon requested for %s\n\n", d.local_host.c_str());
  if (d.end_code != DEMON_REJECTED) return {};
  const std::string server = Get_Server_Name();
  // "Connexion" as the suite's other programs spell it, and its tools read it: kept so.
  std::string text = format("\n\nConnexion to batch server %s was rejected\n", server.c_str());
  if (GetBatchClientMax() == 1)
    text += format("\t(the batch demon %s on host %s)\n\n",
                   d.demons_connected == 1 ? "is already running" : "can only be run", server.c_str());
  else
    text += format("\t(there are already %d demons connected to the server)\n\n", d.demons_connected);
  return text;
}

DemonArguments ParseDemonArguments(int argc, const char* const* argv) {
  DemonArguments a;
  if (argc > 1) a.slots = int(std::clamp<long long>(DecimalValue(argv[1]), 1, kMaxDemonSlots));
  if (argc >= 3) a.verbose = DecimalValue(argv[2]) >= 1 ? 1 : 0;
  return a;
}

// ---- piped mode -------------------------------------------------------------------------------------

int CountTaskOutput(int slot) {
  if (!valid_slot(slot) || Demon().child_index[slot] < 0) return 0;
  char buffer[kOutputBlock + 1];
  int blocks = 0;
  while (ReadClientOutput(Demon().child_index[slot], buffer, kOutputBlock) > 0) ++blocks;
  return blocks;
}

int DrainTaskOutputs(int n) {
  DemonState& d = Demon();
  char buffer[kOutputBlock + 1];
  int total = 0;
  for (int i = 0; i < d.slots && i < kMaxDemonSlots; ++i) {
    if (d.child_index[i] < 0) continue;
    for (int k = 0; n == 0 || k < n; ++k) {
      if (ReadClientOutput(d.child_index[i], buffer, kOutputBlock) <= 0) break;
      ++total;
    }
  }
  return total;
}

int SendTaskInput(int slot, std::string_view text) {
  if (!valid_slot(slot) || Demon().child_index[slot] < 0) return core::ZF_UNDEFINED;
  std::string line(text);
  line += '\n';
  return SendMessage(Demon().child_index[slot], line);
}

}  // namespace batch
