/*
 * Decides which demon works on which zone and which queued task each demon gets next. A zone entry
 * names its demon by its index in the demon table, `zone_check` is indexed by demon and then by
 * zone slot, and `nb_used` must follow every zone given, moved or released. A submitted task goes
 * through QueueTasks and zone attribution into the queue, is picked by GetTaskForHost, and ends as
 * the zone's running task until ReleaseZone gives the zone up. Tasks left without a demon are
 * counted in `unhandled`, and UnhandledZones tries them again. Dmn_Register brings these tables
 * back into line with what a demon says it is running.
 */
#include "batch/server_zones.h"

#include <optional>
#include <unordered_map>
#include <vector>

#include "batch/functions.h"
#include "batch/server_trace.h"
#include "batch/requests.h"
#include "batch/server_loop.h"
#include "batch/sockets.h"
#include "batch/timings.h"
#include "core/hooks.h"
#include "core/status.h"
#include "platform/clock.h"
#include "platform/socket.h"
#include "core/ident.h"

ZLM_IDENT("server_zones.cpp ZLM")

namespace batch {

namespace {

using server_trace::name_of;
using server_trace::now;
using server_trace::s;
// Records carry the any-id marker in place of an empty id, so a reader of the listings finds a
// value in that field.
const char* id_or_any(const std::string& id) { return id.empty() ? kAnyZoneId : id.c_str(); }
// The three states in which a queued task must wait. When the first task of a zone is in one of
// them, AttributeZone refuses the zone and DetachHeldZone takes its tasks away from their demon.
bool held(const wtask* t) {
  return t->state == kTaskStopped || t->state == kTaskPaused || t->state == kTaskDelayed;
}

// Accepts any index, -1 for "no demon" included, and gives an empty name when it is out of range,
// so the traces can name a zone's previous demon without a test first.
std::string host_of(int demon) {
  if (demon < 0 || demon >= kMaxDemons) return std::string();
  return Server().demons[demon].host;
}

// A null task matches nothing, so offered and running pointers can be passed unchecked. Command
// and zone must be equal to the letter, but ids are compared through SameZoneId, as in the zone
// lookups.
bool same(const wtask* t, std::string_view cmd, std::string_view zone, std::string_view id) {
  return t && t->cmd == cmd && t->zone == zone && SameZoneId(t->id, id);
}

// The record that names a demon: its host, any zone id, the status and the count.
HostZoneRecord demon_record(std::string_view host, int status, int count) {
  // What the two integers mean depends on the caller. Make_DemonList puts the zones in use in the
  // status and the zones allowed in the count, so a demon using 2 of its 4 zones goes out as
  // status 2, count 4; Make_KillDemon passes an error code and a count.
  HostZoneRecord r;
  r.host.set(host);
  r.id.set(kAnyZoneId);
  r.status = status;
  r.count = count;
  return r;
}

// The six integers and the command that a task's execute record and its listing entries
// carry alike.
template <class R>
void put_task_fields(R& r, const wtask& t) {
  r.priority = t.priority;
  r.flags = t.flags;
  r.value_a = t.value_a;
  r.value_b = t.value_b;
  // The times are narrowed to the 32-bit fields of the record, so a value beyond that range does
  // not survive the copy.
  r.submission_time = std::int32_t(t.time);
  r.delayed_start = std::int32_t(t.delayed_start);
  r.cmd.set(t.cmd);
}

}  // namespace

// --- demon table ------------------------------------------------------------------------------

int FindDemon(std::string_view host) {
  // An empty name finds nobody, so that a table entry without a host is not taken for a demon.
  if (host.empty()) return -1;
  for (int i = 0; i < kMaxDemons; ++i)
    if (Server().demons[i].host == host) return i;
  return -1;
}

int IsDemon(std::string_view host) { return FindDemon(host) >= 0 ? 1 : 0; }

// Counts by scanning the table: no separate total is kept that could drift from the entries.
int CountDemons() {
  int n = 0;
  for (const DemonEntry& d : Server().demons)
    if (d.registered()) ++n;
  return n;
}

// Meant for a demon that has no entry yet, as admit_demon calls it. A registered demon counts
// against the limit itself: with a limit of 1 and that demon already in the table, the count is 1
// and the answer is 0.
int AcceptDemon(std::string_view host) {
  if (host.empty()) return 0;
  const int max = GetBatchClientMax();
  if (CountDemons() >= max) return 0;
  // A single demon must run on the server's own host: it must give the server's own host name
  // and connect from one of the server's own addresses (the name alone could be any peer's).
  if (max == 1) {
    if (host != LocalHostName()) return 0;
    if (!(Server().peer_address && platform::is_local_ipv4(Server().peer_address))) return 0;
  }
  return 1;
}

// Either changes the stand-by socket of a known demon or takes the first free entry for a new one.
// Returns the entry's index, or ZF_BUSY when the table is full; callers take a negative result as
// failure. A new entry gets no zone allowance here: admit_demon must set `zones_allowed` next, or
// the demon is given no zone.
int SetDemonSocket(std::string_view host, int socket) {
  ServerState& st = Server();
  int i = FindDemon(host);
  if (i >= 0) {
    DemonEntry& d = st.demons[i];
    // The old socket is closed before its number is overwritten, since the table holds the number
    // by which it would be found again. Passing the same socket twice leaves it open; passing -1
    // closes the kept one and leaves the demon without any.
    if (d.standby >= 0 && d.standby != socket) {
      // Kept in French: the rest of the suite reads this line as it is.
      BTRACE(kDebugErrors, "Changement de socket (%d -> %d) pour %s\n", d.standby, socket, s(d.host));
      SockClose(d.standby);
    } else if (socket >= 0 && d.standby < 0) {
      BTRACE(0xF, "Keeping socket %d open for standby with demon %s\n", socket, s(d.host));
    }
    d.standby = socket;
    return i;
  }
  for (i = 0; i < kMaxDemons; ++i) {
    DemonEntry& d = st.demons[i];
    if (d.registered()) continue;
    d.host = std::string(host);
    d.standby = socket;
    d.nb_used = 0;
    d.killdemon = 0;
    d.offered = nullptr;
    // Contact starts from now on the monotonic clock, so the silence of a new demon is measured
    // from its registration and not from what the entry held before.
    d.last_contact = server_trace::elapsed_now();
    d.interval = timings().initial_interval_seconds;
    d.address = st.peer_address;
    return i;
  }
  return core::ZF_BUSY;
}

// Takes a demon out with all it holds. The entry must be cleared before the closing UnhandledZones
// call, or the tasks just detached could be attributed to the demon being removed. Returns ZF_EOF,
// with nothing changed, for an unknown host.
int RemoveHost(std::string_view host) {
  ServerState& st = Server();
  const int i = FindDemon(host);
  if (i < 0) return core::ZF_EOF;
  DemonEntry& d = st.demons[i];
  BTRACE(kDebugAttribution, "Removing host %s (sd = %d)\n", s(d.host), d.standby);
  // Stopped tasks keep the host name, because RestartDemonTasks looks for them under it when the
  // same demon registers again. The others lose it and count as unhandled, so another demon can
  // take them.
  for (wtask* p = NextHostTask(host, nullptr); p; p = NextHostTask(host, p))
    if (p->state != kTaskStopped) {
      p->demon_host.clear();
      ++st.unhandled;
    }
  if (d.standby >= 0) {
    BTRACE(0xC00, "Remove host %s : close socket !\n", s(d.host));
    SockClose(d.standby);
  }
  d.standby = -1;
  FreeTask(d.offered);
  d.offered = nullptr;
  // The zones go without lowering `nb_used` one by one, since the whole entry is reset below. Each
  // slot's running task is freed with it.
  for (int z = 0; z < kMaxZones; ++z) {
    ZoneUsage& u = st.zones[z];
    if (!u.used() || u.demon != i) continue;
    BTRACE(kDebugAttribution, "(Remove Host %s) deleting zone %s (cmd = %s, sent = %d)\n", s(d.host),
      s(u.zone), u.cmd ? u.cmd->c_str() : "none", u.sent);
    FreeZoneEntry(z);
  }
  // The check results belong to the demon and not to the index: the next demon to take this entry
  // must start with every zone unknown.
  for (int z = 0; z < kMaxZones; ++z) st.zone_check[i][z] = kCheckUnknown;
  d = DemonEntry{};
  // With no zone allowed, the test `nb_used < zones_allowed` is 0 < 0 and fails, so nothing can be
  // attributed to the cleared entry.
  d.zones_allowed = 0;
  BTRACE(kDebugAttribution, "Remove host : nb_used = 0\n");
  UnhandledZones();
  return 0;
}

// Detaches every queued task of the host, Stopped ones included, where RemoveHost leaves those
// alone. The demon table is not touched, so this also works for a host that has no entry.
void ForgetHost(std::string_view host) {
  for (wtask* p = NextHostTask(host, nullptr); p;) {
    wtask* next = NextHostTask(host, p);
    p->demon_host.clear();
    ++Server().unhandled;
    p = next;
  }
  UnhandledZones();
}

// Finds the first zone of the demon with a kill still to be delivered, as DeleteZone leaves it
// when there is no stand-by socket. An entry without a command is passed over, since the kill
// message names the task by its command.
int FindKillRequest(int demon) {
  for (int z = 0; z < kMaxZones; ++z) {
    const ZoneUsage& u = Server().zones[z];
    if (u.used() && u.demon == demon && u.kill && u.cmd) return z;
  }
  return -1;
}

// Check results are stored by zone slot, so a zone without an entry has none and gives -1.
// Otherwise the lowest-numbered registered demon whose check came out OK is returned.
int FindCheckedDemon(std::string_view zone, std::string_view id) {
  const int z = FindZone(zone, id);
  if (z < 0) return -1;
  for (int i = 0; i < kMaxDemons; ++i)
    if (Server().demons[i].registered() && Server().zone_check[i][z] == kCheckOk) return i;
  return -1;
}

// --- zone table -------------------------------------------------------------------------------

int FindZone(std::string_view zone, std::string_view id) {
  // An empty zone name is refused at once; for callers -1 means "no entry", and the table is not
  // searched.
  if (zone.empty()) return -1;
  for (int z = 0; z < kMaxZones; ++z) {
    const ZoneUsage& u = Server().zones[z];
    if (u.used() && u.zone == zone && SameZoneId(u.id, id)) return z;
  }
  return -1;
}

// Three answers: -1 when the zone has no entry, 0 when a demon holds it but no command is marked
// as sent, 1 when one is.
int GetZoneUsage(std::string_view zone, std::string_view id) {
  const int z = FindZone(zone, id);
  return z < 0 ? -1 : (Server().zones[z].sent ? 1 : 0);
}

// Sets both the command and the sent mark. A null command erases the stored one, it does not keep
// it; use SetZoneCommand to replace the command and mark it unsent in one step. Returns 0 when the
// zone has no entry.
int SetZoneUsage(std::string_view zone, std::string_view id, const std::string* cmd, int sent) {
  const int z = FindZone(zone, id);
  if (z < 0) {
    BTRACE(0xF, "SetZoneUsage(%s, %s, %s, sent = %d)%sfound\n", std::string(zone).c_str(),
      std::string(id).c_str(), cmd ? cmd->c_str() : "none", sent, " not ");
    return 0;
  }
  ZoneUsage& u = Server().zones[z];
  u.sent = sent;
  if (cmd) u.cmd = *cmd;
  else u.cmd.reset();
  return 1;
}

int SetZoneCommand(std::string_view zone, std::string_view id, std::string_view cmd) {
  const int z = FindZone(zone, id);
  if (z < 0) return 0;
  Server().zones[z].cmd = std::string(cmd);
  Server().zones[z].sent = 0;
  return 1;
}

// Frees the zone's running task and empties the slot, but leaves the demon's `nb_used` alone: the
// caller must lower it, as ReleaseZone and ModifyAttribution do. A caller that wants to keep the
// running task must take the pointer out of the entry first.
void FreeZoneEntry(int z) {
  ServerState& st = Server();
  ZoneUsage& u = st.zones[z];
  FreeTask(u.run_wtask);
  u = ZoneUsage{};
  // The slot will serve another zone later, and an OK left over from this one would then pass for
  // a check of that zone.
  for (int i = 0; i < kMaxDemons; ++i) st.zone_check[i][z] = kCheckUnknown;
}

// Tells whether the zone still has work that keeps it with its demon. The running task is not
// looked at, since ReleaseZone asks this when that task is finished with.
int IsZoneUsed(int z) {
  const ZoneUsage& u = Server().zones[z];
  if (!u.used()) return 0;
  // A task already offered to the demon counts as work for its zone unless it is Stopped or
  // Paused; a Delayed one counts.
  if (u.demon >= 0) {
    const wtask* o = Server().demons[u.demon].offered;
    if (o && o->zone == u.zone && SameZoneId(o->id, u.id) && o->state != kTaskStopped &&
        o->state != kTaskPaused)
      return 1;
  }
  // The first Paused or Stopped task blocks those behind it, while a Delayed one is stepped over.
  // So Delayed, Ready gives 1, but Paused, Ready gives 0, and a queue of Delayed tasks alone gives
  // 0.
  for (wtask* p = NextZoneTask(u.zone, u.id, nullptr); p; p = NextZoneTask(u.zone, u.id, p)) {
    if (p->state == kTaskStopped || p->state == kTaskPaused) return 0;
    if (p->state == kTaskReady) return 1;
  }
  return 0;
}

// The status shown in zone listings: 0 tasks wait but no demon holds the zone, 1 held with nothing
// running, 2 running, 3 all queued tasks Delayed, 4 all Stopped, 5 all Paused, 6 neither entry nor
// task.
int ZoneStatus(std::string_view zone, std::string_view id) {
  const int z = FindZone(zone, id);
  wtask* first = NextZoneTask(zone, id, nullptr);
  if (first && (first->state == kTaskDelayed || first->state == kTaskStopped ||
                first->state == kTaskPaused)) {
    bool all = true;
    for (wtask* p = NextZoneTask(zone, id, first); p; p = NextZoneTask(zone, id, p))
      if (p->state != first->state) all = false;
    // The held codes need every queued task in the same state and nothing running. Two Paused
    // tasks give 5, but Paused followed by Ready in an attributed zone gives 1, and two Paused
    // tasks behind a running one give 2.
    if (all && !(z >= 0 && Server().zones[z].run_wtask)) {
      if (first->state == kTaskDelayed) return 3;
      if (first->state == kTaskStopped) return 4;
      return 5;
    }
  }
  if (z >= 0) return Server().zones[z].run_wtask ? 2 : 1;
  return first ? 0 : 6;
}

// Returns the index of the demon that holds the zone, or a negative code. A zone already
// attributed keeps its demon, so repeating the call does not count it twice. The optional command
// is stored as not yet sent.
int AttributeZone(std::string_view zone, std::string_view id, const std::string* cmd) {
  ServerState& st = Server();
  const std::string z_text(zone), id_text(id);
  const char* c = cmd ? cmd->c_str() : "none";
  wtask* first = NextZoneTask(zone, id, nullptr);
  // Giving the zone away would tie up one of a demon's places for a task that may not start yet,
  // so the zone is detached from its demon and refused.
  if (first && held(first)) {
    DetachHeldZone(zone, id);
    BTRACE(0xF, "AttributeZone(%s, %s, %s) : first task has a %s status : not attributable !\n",
      s(z_text), s(id_text), c, name_of(first->state));
    return core::ZF_BUSY;
  }
  int z = FindZone(zone, id);
  if (z >= 0) {
    ZoneUsage& u = st.zones[z];
    BTRACE(0xF, "AttributeZone(%s, %s, %s) : oldcmd = %s, oldattrib = %s\n", s(z_text), s(id_text), c,
      u.cmd ? u.cmd->c_str() : "none", u.demon >= 0 ? s(st.demons[u.demon].host) : "none");
    if (cmd) {
      // Kept in French: the rest of the suite reads this line as it is.
      if (u.cmd && *u.cmd == *cmd) BTRACE(0xF, "AttributeZone(%s, %s) : meme commande %s\n", s(z_text), s(id_text), c);
      else if (u.cmd) BTRACE(0xF, "AttributeZone(%s, %s) : cmd %s -> %s !!!\n", s(z_text), s(id_text), u.cmd->c_str(), c);
      else BTRACE(0xF, "AttributeZone(%s, %s) : add cmd %s\n", s(z_text), s(id_text), c);
      u.cmd = *cmd;
      u.sent = 0;
    }
    RemoveWaitingZone(zone, id);
    return u.demon;
  }
  int free_slot = -1;
  for (int i = 0; i < kMaxZones && free_slot < 0; ++i)
    if (!st.zones[i].used()) free_slot = i;
  if (free_slot >= 0) {
    // Takes the least loaded demon by trying use counts from 0 upwards. With A using 2 of 4 zones
    // and B using 1 of 2, the round for 0 finds nobody and the round for 1 picks B. On a tie the
    // lower index wins, and a demon with all its zones in use is passed over.
    for (int used = 0; used < kDefaultZonesAllowed; ++used) {
      for (int i = 0; i < kMaxDemons; ++i) {
        DemonEntry& d = st.demons[i];
        if (!d.registered() || d.nb_used != used || d.nb_used >= d.zones_allowed) continue;
        ZoneUsage& u = st.zones[free_slot];
        u.zone = z_text;
        u.id = id_text;
        if (cmd) u.cmd = *cmd;
        u.sent = 0;
        u.demon = i;
        // Kept in French: the rest of the suite reads this line as it is.
        BTRACE(0xF, "Nouvelle Attribution : zone = %s [%s], cmd = %s, use %d -> %d / %d\n", s(z_text),
          s(id_text), c, d.nb_used, d.nb_used + 1, d.zones_allowed);
        ++d.nb_used;
        RemoveWaitingZone(zone, id);
        return i;
      }
    }
  }
  // No demon or no slot was free. The zone is noted as waiting before the cause is sorted out, so
  // this happens whichever code is returned below.
  AddWaitingZone(zone, id);
  const int n = CountDemons();
  if (n == 0) {
    BTRACE(0xF, "AttributeZone : there is no demon !\n");
    return core::ZF_NOTOPEN;
  }
  if (n >= kMaxDemons) {
    BTRACE(0xF, "Attribute Zone : There are too many demons !\n");
    return core::ZF_TOOLONG;
  }
  // The sum of free places serves the trace alone; it plays no part in the result.
  int free_zones = 0;
  for (const DemonEntry& d : st.demons)
    if (d.registered()) free_zones += d.zones_allowed - d.nb_used;
  if (cmd)
    BTRACE(0xF, "Attribute Zone %s [%s] failed for cmd %s : nbdemons = %d [%d free zones]\n", s(z_text),
      s(id_text), c, n, free_zones);
  else
    BTRACE(0xF, "Attribute Zone %s [%s] failed : nbdemons = %d, [%d free zones]\n", s(z_text), s(id_text),
      n, free_zones);
  return core::ZF_BUSY;
}

// Prefers the named demon but does not promise it: the index returned may be another's, so callers
// that need this host must compare, as GetTaskForHost does. Unlike AttributeZone, the direct path
// does not look at the state of the zone's first task, which lets a demon claim a zone whose first
// task is Stopped and is about to be made ready again.
int AttributeZoneToHost(std::string_view host, std::string_view zone, std::string_view id) {
  ServerState& st = Server();
  const int i = FindDemon(host);
  if (i >= 0) {
    const int z = FindZone(zone, id);
    // A zone that has a holder stays with it, even when that is not the host asked for.
    if (z >= 0) {
      RemoveWaitingZone(zone, id);
      return st.zones[z].demon;
    }
    DemonEntry& d = st.demons[i];
    if (d.nb_used < d.zones_allowed) {
      for (int k = 0; k < kMaxZones; ++k) {
        ZoneUsage& u = st.zones[k];
        if (u.used()) continue;
        u.zone = std::string(zone);
        u.id = std::string(id);
        u.demon = i;
        u.sent = 0;
        // Kept in French: the rest of the suite reads this line as it is.
        BTRACE(kDebugAttribution, "Nouvelle attribution : zone = %s [%s], host = %s, use %d -> %d / %d\n",
          s(u.zone), s(u.id), s(d.host), d.nb_used, d.nb_used + 1, d.zones_allowed);
        ++d.nb_used;
        RemoveWaitingZone(zone, id);
        return i;
      }
      // The demon has room but every slot of the zone table is taken. Trying another demon could
      // not help, so the zone waits.
      AddWaitingZone(zone, id);
      return core::ZF_BUSY;
    }
  }
  // Reached when the host is unknown or already uses all its zones; the least loaded demon then
  // gets the zone, if there is one.
  return AttributeZone(zone, id, nullptr);
}

// Moves a zone away from the previous host to another demon with room. Returns the new demon's
// index, or -1 when nobody can take it; the zone then loses its entry and waits. With no entry to
// begin with, -1 is returned and nothing changes.
int ModifyAttribution(wtask* task, std::string_view zone, std::string_view id,
                      std::string_view previous_host) {
  ServerState& st = Server();
  const int z = FindZone(zone, id);
  if (z < 0) return -1;
  ZoneUsage& u = st.zones[z];
  const int prev = FindDemon(previous_host);
  int chosen = -1;
  const char* how = "";
  // The first pass accepts demons whose check of this zone came out OK, the second any whose check
  // is not invalid. If demon 1 is unknown and demon 3 is OK, demon 3 is chosen although its index
  // is higher.
  for (int pass = 0; pass < 2 && chosen < 0; ++pass) {
    for (int i = 0; i < kMaxDemons && chosen < 0; ++i) {
      const DemonEntry& d = st.demons[i];
      if (!d.registered() || i == prev || d.nb_used >= d.zones_allowed) continue;
      const unsigned char check = st.zone_check[i][z];
      if (pass == 0 ? check == kCheckOk : check != kCheckInvalid) {
        chosen = i;
        how = pass == 0 ? "OK" : "UNKNOWN";
      }
    }
  }
  if (chosen >= 0) {
    BTRACE(0xF, "(S) Modifying attribution for zone %s [%s] from %s to %s : ZoneCheck %s\n", s(u.zone),
      s(u.id), std::string(previous_host).c_str(), s(st.demons[chosen].host), how);
    // The entry, the hosts of the queued tasks and both use counts must change together, or
    // GetTaskForHost would look for the zone under one demon and its tasks under another. The
    // command must be sent afresh to the new demon, so the sent mark is cleared.
    u.demon = chosen;
    u.sent = 0;
    SetZoneHost(st.demons[chosen].host, zone, id);
    if (prev >= 0 && st.demons[prev].nb_used > 0) --st.demons[prev].nb_used;
    ++st.demons[chosen].nb_used;
    RemoveWaitingZone(zone, id);
    return chosen;
  }
  FreeZoneEntry(z);
  // The given task is treated by itself because the walk below meets queued tasks alone, and a
  // task being offered may be outside the queue.
  if (task && task->demon_host == previous_host) task->demon_host.clear();
  for (wtask* p = NextZoneTask(zone, id, nullptr); p; p = NextZoneTask(zone, id, p))
    if (p->demon_host == previous_host) p->demon_host.clear();
  if (prev >= 0 && st.demons[prev].nb_used > 0) --st.demons[prev].nb_used;
  AddWaitingZone(zone, id);
  BTRACE(kDebugAttribution, "There is no valid demon for workzone %s : not attributed (previous = %s)\n",
    std::string(zone).c_str(), std::string(previous_host).c_str());
  return -1;
}

// Called when the zone's command is over or dropped. A complete release frees the entry and the
// demon's place; a partial one keeps both for the next task of the same zone. Returns ZF_NOTFOUND
// when the zone has no entry.
int ReleaseZone(std::string_view zone, std::string_view id) {
  ServerState& st = Server();
  const int z = FindZone(zone, id);
  if (z < 0) return core::ZF_NOTFOUND;
  ZoneUsage& u = st.zones[z];
  u.sent = 0;
  if (u.run_wtask)
    BTRACE(kDebugAttribution, "ReleaseZone is DELETING run_wtask '%s' in zone %s [%s] (status = %s, sent = %d)\n",
      s(u.run_wtask->cmd), s(u.zone), s(u.id), name_of(u.run_wtask->state), u.sent);
  // The demon keeps the zone only while it has more work and no on-top task is queued. When one
  // is, the place is given up even with Ready tasks left in this zone, so that the on-top task can
  // have it.
  const bool complete = !IsZoneUsed(z) || NextTopTask(nullptr) != nullptr;
  if (complete) {
    if (u.demon >= 0) {
      DemonEntry& d = st.demons[u.demon];
      BTRACE(kDebugAttribution, "Demon %s : nb_used zones %d -> %d\n", s(d.host), d.nb_used, d.nb_used - 1);
      if (d.nb_used > 0) --d.nb_used;
    }
    // Kept in French: the rest of the suite reads this line as it is.
    BTRACE(kDebugAttribution, "Release zone %s [%s] COMPLET (sent = %d)\n", s(u.zone), s(u.id), u.sent);
    // The names are copied first because clearing the entry empties its strings, and the
    // parameters themselves may be views of those strings, as in the call from
    // stop_unreported_zones.
    const std::string zt = u.zone, it = u.id;
    FreeZoneEntry(z);
    if (ZoneInWaitList(zt, it)) AddWaitingZone(zt, it);
    return 0;
  }
  // Kept in French: the rest of the suite reads this line as it is.
  BTRACE(kDebugAttribution, "Release zone %s [%s] PARTIEL (sent = %d)\n", s(u.zone), s(u.id), u.sent);
  // The demon and its use count stay as they are. The command, the running task and any pending
  // kill belonged to the finished work and must not carry over to the next task.
  u.cmd.reset();
  FreeTask(u.run_wtask);
  u.run_wtask = nullptr;
  u.kill = 0;
  return 0;
}

// Takes a zone away from its demon while its first task is held. A zone with no queued task is
// left untouched, and one with a running task keeps its entry until that task ends.
void DetachHeldZone(std::string_view zone, std::string_view id) {
  wtask* first = NextZoneTask(zone, id, nullptr);
  if (!first) return;
  if (held(first)) {
    for (wtask* p = first; p; p = NextZoneTask(zone, id, p))
      if (!p->demon_host.empty()) {
        p->demon_host.clear();
        ++Server().unhandled;
      }
  }
  const int z = FindZone(zone, id);
  if (z < 0 || !Server().zones[z].run_wtask) ReleaseZone(zone, id);
}

int UnhandledZones() {
  ServerState& st = Server();
  int n = 0;
  // Each zone is attributed once per pass: a second call for the same zone and id would give
  // the same answer (an attributed zone keeps its demon, and nothing frees a demon's zone on
  // the way), and a long queue of tasks that cannot be handled yet would cost a scan of the
  // queue per task.
  std::unordered_map<std::string, int> tried;
  server_trace::TaskTraces traces;
  // The tasks as the queue lists them, in queue order; once anything but this walk changed a
  // demon host or the queue (an attribution may free a held zone's tasks), the walk goes on
  // through the queue itself from where it is.
  const std::vector<wtask*> listed = UnhandledTasks();
  const std::uint64_t hosts = TaskHostChanges(), links = QueueChanges();
  // Counts the host changes made by this walk, to tell them from those made by others. If the
  // counter stood at 10 and two tasks were attributed here, 12 is expected; 13 means that
  // something else changed a host and the prepared list can no longer be relied on.
  std::uint64_t own = 0;
  bool listed_hold = true;
  std::size_t k = 0;
  for (wtask* p = listed.empty() ? nullptr : listed[0]; p;
       p = listed_hold ? (++k < listed.size() ? listed[k] : nullptr) : NextUnhandledTask(p)) {
    traces.next();
    BTRACE(0xF, "UnhandledZones : cmd %s in zone %s [%s]\n", s(p->cmd), s(p->zone), s(p->id));
    // The zero byte keeps the pair unambiguous: without it, zone "ab" with id "c" and zone "a"
    // with id "bc" would share one key and one answer.
    std::string key = p->zone;
    key += '\0';
    key += p->id;
    auto known = tried.find(key);
    const int r = known != tried.end() ? known->second : AttributeZone(p->zone, p->id, nullptr);
    // Refusals are remembered as well as attributions, so a zone that cannot be placed costs one
    // attempt in this pass however many tasks wait for it.
    if (known == tried.end()) tried.emplace(std::move(key), r);
    if (r >= 0) {
      p->demon_host = st.demons[r].host;
      ++own;
      BTRACE(0xF, "\tattributed to %s\n", s(p->demon_host));
      if (st.unhandled > 0) --st.unhandled;
      ++n;
    } else if (r == core::ZF_TOOLONG) {
      BTRACE(0xF, "UnhandledZones : there are too many different workzones !\n");
    } else if (r == core::ZF_BUSY) {
      BTRACE(0xF, "UnhandledZones : all availables workzones are used\n");
    } else if (r == core::ZF_NOTOPEN) {
      BTRACE(0xF, "UnhandledZones : there is no active demon\n");
    } else {
      BTRACE(0xF, "UnhandledZones : AttributeZone(%s, %s) = %d\n", s(p->zone), s(p->id), r);
    }
    // Once this goes false it stays false: the rest of the walk follows the live queue from the
    // current task.
    if (listed_hold && (TaskHostChanges() != hosts + own || QueueChanges() != links)) listed_hold = false;
  }
  // The list is handed back only if this walk alone changed hosts, with the number of its own
  // changes, so that it can be brought up to date instead of being rebuilt.
  if (listed_hold) KeepUnhandledTasks(hosts, own);
  return n;
}

// Changes the queued tasks of the zone; the entry's demon and the use counts are for the caller to
// keep in step.
void SetZoneHost(std::string_view host, std::string_view zone, std::string_view id) {
  for (wtask* p = NextZoneTask(zone, id, nullptr); p; p = NextZoneTask(zone, id, p))
    p->demon_host = std::string(host);
}

// --- tasks ------------------------------------------------------------------------------------

wtask* GetTaskForHost(std::string_view host) {
  ServerState& st = Server();
  const int me = FindDemon(host);
  std::vector<wtask*> candidates;
  for (wtask* p = NextTopTask(nullptr); p; p = NextTopTask(p)) candidates.push_back(p);
  const std::size_t top_count = candidates.size();
  // On-top tasks come first, whatever host they have, then this host's other tasks. Those flagged
  // on top are left out of the second group, or they would be tried twice.
  if (wtask* first = TakeTaskForHost(host, false))
    for (wtask* p = first; p; p = NextHostTask(host, p))
      if (!(p->flags & kTaskZoneOnTop)) candidates.push_back(p);
  server_trace::TaskTraces traces;
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    traces.next();
    wtask* t = candidates[k];
    const bool own = k >= top_count;
    // The candidate may have left the queue through an earlier step.
    bool queued = false;
    // Only addresses are compared here: the candidate must not be read before it has been found in
    // the live queue, since it may have been freed since the list was made.
    for (wtask* p = WaitListHead(); p && !queued; p = p->next) queued = p == t;
    if (!queued) continue;
    bool again = false;
    // At most two rounds: the second takes place only after the zone has just been attributed to
    // this demon. `again` stops the task from being detached a second time and ends the loop if
    // the entry is still missing.
    for (;;) {
      if (held(t) && !again) DetachHeldZone(t->zone, t->id);
      int z = FindZone(t->zone, t->id);
      if (z < 0) {
        if (again) break;
        // A task that already has a host is attributed in that host's name, so an on-top task
        // meant for another demon is not drawn to the one asking.
        const int r = AttributeZoneToHost(t->demon_host.empty() ? host : std::string_view(t->demon_host),
                                          t->zone, t->id);
        if (r != me) break;
        again = true;
        continue;
      }
      // A zone held by another demon is never given to this one.
      if (st.zones[z].demon != me) break;
      // A command is already out for this zone, so giving another task would run two at once in
      // it.
      if (st.zones[z].sent) break;
      // Being picked ends the hold: the task becomes Ready or Delayed, and its restart time is
      // cleared so that it is no longer taken for a stopped one.
      if (t->state == kTaskStopped) {
        ReadyOrDelayed(t);
        t->restart_time = 0;
        BTRACE(kDebugAttribution, "Re-activating STOPPED task %s in zone %s [%s] for host %s\n", s(t->cmd),
          s(t->zone), s(t->id), std::string(host).c_str());
      }
      if (t->state == kTaskReady) {
        BTRACE(0xF, "GetTaskForHost(%s) : GetZoneUsage(%s, %s) = 0\n\t\t-> cmd %s is READY\n",
          std::string(host).c_str(), s(t->zone), s(t->id), s(t->cmd));
        if (t->demon_host.empty()) t->demon_host = std::string(host);
        return t;
      }
      BTRACE(0xF, "GetTaskForHost(%s) : GetZoneUsage(%s, %s) = 0\n\t\t-> cmd %s is %s\n",
        std::string(host).c_str(), s(t->zone), s(t->id), s(t->cmd), name_of(t->state));
      // A Delayed task among the host's own ends the search with nothing to run, even when a Ready
      // one follows; a Delayed on-top task just gives way to the next candidate.
      if (own && t->state == kTaskDelayed) return nullptr;
      break;
    }
  }
  return nullptr;
}

// Returns 1 when the task is new. A task can be in three places, the queue, a demon's offer or a
// zone's running slot, and all three must be searched, or resubmitting a running command would run
// it twice.
int CheckNewTask(const ExecuteRecord& r) {
  const std::string cmd = r.cmd.str(), zone = r.zone.str(), id = r.id.str();
  bool found = FindTask(cmd, zone, id) != nullptr;
  for (const DemonEntry& d : Server().demons)
    if (d.registered() && same(d.offered, cmd, zone, id)) found = true;
  for (const ZoneUsage& u : Server().zones)
    if (u.used() && same(u.run_wtask, cmd, zone, id)) found = true;
  if (found) {
    BTRACE(kDebugControl, "Invalid command DISCARDED : cmd '%s' in zone '%s' [%s]\n\n", s(cmd), s(zone), s(id));
    return 0;
  }
  return 1;
}

namespace {
// Counts the tasks in the queue, those offered and those running, since all of them may appear in
// a listing.
int total_tasks() {
  int n = CountWaitList();
  for (const DemonEntry& d : Server().demons)
    if (d.registered() && d.offered) ++n;
  for (const ZoneUsage& u : Server().zones)
    if (u.used() && u.run_wtask) ++n;
  return n;
}
}  // namespace

// Queues the submitted tasks and fills one reply record for each, in the same order, so the client
// matches them by position. A record with no host in the reply was refused or has no demon yet.
int QueueTasks(BatchMessage& reply) {
  ServerState& st = Server();
  BatchMessage& in = Get_Message();
  // The smaller of the count claimed and the records present: a header that claims 5 with 3
  // records gives 3. A negative count stays negative, makes the loops do nothing and is written to
  // the reply as 0.
  const int n = int(in.execute.size()) < in.header.count ? int(in.execute.size()) : in.header.count;
  const std::string client = in.header.host.str();
  if (Debug_Mask(kDebugTraceFile) && n > 0) {
    std::string text = core::format("Server received %d commands for zone %s\n", n, in.execute[0].zone.str().c_str());
    // At most the traced tasks of a message, then the count of the others.
    for (int k = 0; k < n && k < server_trace::kTracedTasks; ++k) {
      const ExecuteRecord& r = in.execute[std::size_t(k)];
      text += core::format("\t%s - %c\n", r.cmd.str().c_str(),
                           (r.flags & kTaskQueuePaused) ? 'P' : (r.flags & kTaskQueueStopped) ? 'S' : 'W');
    }
    if (n > server_trace::kTracedTasks) text += core::format("\t(%d more)\n", n - server_trace::kTracedTasks);
    Server_TraceFile(text + "\n");
  }
  // A submission that would make the listings longer than a message may carry is refused
  // whole, and the client is told: nothing of it is queued.
  if (const int held = total_tasks(); held + n > kMaxListRecords) {
    BTRACE(kDebugErrors, "(S) queue full : %d tas%s refused from %s (%d held, at most %d)\n", n, n == 1 ? "k" : "ks",
           s(client), held, kMaxListRecords);
    return kQueueFullStatus;
  }
  reply.header.type = ZLM_REPLY_EXECUTE;
  reply.header.count = n > 0 ? n : 0;
  reply.host_zone.assign(std::size_t(reply.header.count), HostZoneRecord{});
  int result = 0;
  bool paused = false, stopped = false;
  std::vector<wtask*> queued(std::size_t(n > 0 ? n : 0), nullptr);
  server_trace::TaskTraces traces;
  // The records are queued in one run of insertions: nothing below changes a queued task's
  // state or times but the insertions themselves.
  std::optional<QueueInsertRun> run(std::in_place);
  for (int k = 0; k < n; ++k) {
    traces.next();
    ExecuteRecord& r = in.execute[std::size_t(k)];
    HostZoneRecord& out = reply.host_zone[std::size_t(k)];
    out.zone.set(r.zone.view());
    out.id.set(r.id.view());
    // A task without a zone, or one already known, is skipped. Its place in the reply keeps the
    // zone and id but no host.
    if (r.zone.empty() || !CheckNewTask(r)) {
      r.flags = 0;
      continue;
    }
    const std::string zone = r.zone.str(), id = r.id.str();
    const bool hold = (r.flags & (kTaskQueuePaused | kTaskQueueStopped)) != 0;
    bool give = true;
    // A task submitted on hold takes no new zone from a demon; it joins one only if the zone is
    // already attributed. A task with a delayed start, in the next test, gets no demon at all for
    // now.
    if (hold && FindZone(zone, id) < 0) give = false;
    if (!hold && r.delayed_start) give = false;
    int demon = -1;
    if (give) demon = AttributeZoneToHost(r.host.view(), zone, id);
    const std::string demon_host = demon >= 0 ? st.demons[demon].host : std::string();
    wtask* const task = AddTaskNode(r, client, demon_host);
    result = task ? 0 : core::ZF_NOMEM;
    if (!task) continue;
    queued[std::size_t(k)] = task;
    if (demon >= 0) {
      out.host.set(demon_host);
      out.status = r.delayed_start ? kTaskDelayed : kTaskReady;
    } else {
      ++st.unhandled;
    }
  }
  // The insertion run must be closed before the second loop changes states, as it relies on the
  // queued tasks staying as they were inserted.
  run.reset();
  for (int k = 0; k < n; ++k) {
    wtask* t = queued[std::size_t(k)];
    if (!t) continue;
    // The submission flags are turned into states and then removed, so that they do not act again
    // later. When both are set, Paused wins.
    if (t->flags & kTaskQueuePaused) {
      t->state = kTaskPaused;
      t->flags &= ~kTaskQueuePaused;
      paused = true;
    } else if (t->flags & kTaskQueueStopped) {
      t->state = kTaskStopped;
      t->restart_time = now() + timings().stop_hold_seconds;
      t->flags &= ~kTaskQueueStopped;
      stopped = true;
    }
  }
  // Done once all the tasks are in place: each hold then spreads over its zone. Pausing comes
  // first, and stopping leaves Paused tasks as they are.
  if (paused) PauseZoneTasks("", "", "");
  if (stopped) StopZoneTasks("", "");
  // The queue is saved by the server before the answer goes (a change answered only once
  // saved, server.h).
  return result;
}

// Queues a task read back from the saved file. It is counted as unhandled only once it exists, so
// a failed creation returns null without upsetting the count.
wtask* QueueLoadedTask(std::string_view client_host, const ExecuteRecord& r) {
  const int demon = AttributeZoneToHost(r.host.view(), r.zone.view(), r.id.view());
  const std::string host = demon >= 0 ? Server().demons[demon].host : std::string();
  wtask* t = NewTask(r, client_host, host);
  if (!t) return nullptr;
  if (demon < 0) ++Server().unhandled;
  // Appended at the tail: the file's order is kept.
  AppendTask(t);
  return t;
}

// Pauses one queued task. Returns ZF_EOF when it is not in the queue, ZF_SYNTAX when its state
// does not allow it, ZF_BUSY when a demon is being offered it. The restart time is left as it is,
// which is how ResumeTask later knows that the task had been Stopped.
int SuspendTask(std::string_view cmd, std::string_view zone, std::string_view id) {
  const std::string c(cmd), z(zone), i(id);
  wtask* t = FindTask(cmd, zone, id);
  if (!t) {
    BTRACE(kDebugControl, "(S) Suspend : task '%s' in zone '%s' [%s] not found !\n", s(c), s(z), s(i));
    return core::ZF_EOF;
  }
  if (t->state != kTaskReady && t->state != kTaskDelayed && t->state != kTaskStopped) {
    BTRACE(kDebugControl, "(S) Suspend : task '%s' in zone '%s' [%s] has an invalid status (%s) !\n", s(c),
      s(z), s(i), name_of(t->state));
    return core::ZF_SYNTAX;
  }
  for (const DemonEntry& d : Server().demons)
    if (d.registered() && d.offered == t) {
      BTRACE(kDebugControl, "(S) Suspend : task '%s' in zone '%s' [%s] is about to be run !\n", s(c), s(z), s(i));
      return core::ZF_BUSY;
    }
  BTRACE(kDebugControl, "(S) Suspending task '%s' in zone '%s' [%s]\n", s(c), s(z), s(i));
  t->state = kTaskPaused;
  return 0;
}

int ResumeTask(std::string_view cmd, std::string_view zone, std::string_view id) {
  const std::string c(cmd), z(zone), i(id);
  wtask* t = FindTask(cmd, zone, id);
  if (!t) {
    BTRACE(kDebugControl, "(S) Resume : task '%s' in zone '%s' [%s] not found !\n", s(c), s(z), s(i));
    return core::ZF_EOF;
  }
  if (t->state != kTaskPaused) {
    BTRACE(kDebugControl, "(S) Resume : task '%s' in zone '%s' [%s] has an invalid status (%s) !\n", s(c),
      s(z), s(i), name_of(t->state));
    return core::ZF_SYNTAX;
  }
  ReadyOrDelayed(t);
  // A restart time still set means the task was Stopped before it was paused. If its demon is not
  // registered, it goes back to Stopped with a fresh hold, to wait for that demon; in the other
  // cases the mark is cleared and it stays Ready or Delayed.
  if (t->restart_time && !t->demon_host.empty() && !IsDemon(t->demon_host)) {
    t->state = kTaskStopped;
    t->restart_time = now() + timings().stop_hold_seconds;
  } else {
    t->restart_time = 0;
  }
  BTRACE(kDebugControl, "(S) Resuming task '%s' in zone '%s' [%s] : new status = %s\n", s(c), s(z), s(i),
    name_of(t->state));
  return 0;
}

namespace {
// Spreads a pause to the tasks behind the first Paused one, so that later work in the zone does
// not overtake it. Ready, Paused, Ready, Delayed becomes Ready, Paused, Paused, Paused. With a
// command, the search starts at that task instead of the head of the zone.
void pause_zone(const std::string& zone, const std::string& id, std::string_view cmd) {
  wtask* start = cmd.empty() ? NextZoneTask(zone, id, nullptr) : FindTask(cmd, zone, id);
  bool after_paused = false;
  for (wtask* p = start; p; p = NextZoneTask(zone, id, p)) {
    if (after_paused) p->state = kTaskPaused;
    else if (p->state == kTaskPaused) after_paused = true;
  }
  DetachHeldZone(zone, id);
}

// Collects the zones first, each once, so that the caller can change states and detach zones
// without disturbing the walk that finds them.
std::vector<std::pair<std::string, std::string>> zones_with(int state) {
  std::vector<std::pair<std::string, std::string>> out;
  for (wtask* p = WaitListHead(); p; p = p->next) {
    if (p->state != state) continue;
    bool seen = false;
    for (const auto& [z, i] : out) seen = seen || (z == p->zone && SameZoneId(i, p->id));
    if (!seen) out.emplace_back(p->zone, p->id);
  }
  return out;
}
}  // namespace

// An empty zone means every zone that has a Paused task; the command is then ignored.
void PauseZoneTasks(std::string_view zone, std::string_view id, std::string_view cmd) {
  if (zone.empty()) {
    for (const auto& [z, i] : zones_with(kTaskPaused)) pause_zone(z, i, "");
    return;
  }
  pause_zone(std::string(zone), std::string(id), cmd);
}

void UnpauseZoneTasks(std::string_view zone, std::string_view id, std::string_view cmd) {
  if (zone.empty()) {
    // For each Ready or Delayed task, the Paused ones ahead of it in its zone are released, since
    // they would block it. Paused, Paused, Ready, Paused frees the first two and leaves the last.
    for (wtask* p = WaitListHead(); p; p = p->next) {
      if (p->state != kTaskReady && p->state != kTaskDelayed) continue;
      for (wtask* q = NextZoneTask(p->zone, p->id, nullptr); q && q != p; q = NextZoneTask(p->zone, p->id, q))
        if (q->state == kTaskPaused) ReadyOrDelayed(q);
    }
    return;
  }
  if (cmd.empty()) {
    pause_zone(std::string(zone), std::string(id), "");
    return;
  }
  wtask* target = FindTask(cmd, zone, id);
  if (!target) return;
  // Frees the tasks ahead of the named one and stops before it, so its own state does not change.
  for (wtask* q = NextZoneTask(zone, id, nullptr); q && q != target; q = NextZoneTask(zone, id, q))
    if (q->state == kTaskPaused) ReadyOrDelayed(q);
}

namespace {
// One Stopped task stops the whole zone, the tasks ahead of it included, where a pause affects
// only those behind. Ready, Stopped, Paused becomes Stopped, Stopped, Paused.
void stop_zone(const std::string& zone, const std::string& id) {
  bool has_stopped = false;
  for (wtask* p = NextZoneTask(zone, id, nullptr); p; p = NextZoneTask(zone, id, p))
    has_stopped = has_stopped || p->state == kTaskStopped;
  if (!has_stopped) return;
  for (wtask* p = NextZoneTask(zone, id, nullptr); p; p = NextZoneTask(zone, id, p))
    if (p->state != kTaskPaused) p->state = kTaskStopped;
  DetachHeldZone(zone, id);
}
}  // namespace

void StopZoneTasks(std::string_view zone, std::string_view id) {
  if (zone.empty()) {
    for (const auto& [z, i] : zones_with(kTaskStopped)) stop_zone(z, i);
    return;
  }
  stop_zone(std::string(zone), std::string(id));
}

// Puts the demon's Stopped tasks back to work when it registers, then the Stopped ones that have
// no host. Returns how many were restarted in the two walks together. Tasks marked `held_running`
// are passed over in both.
int RestartDemonTasks(std::string_view host) {
  ServerState& st = Server();
  int n = 0;
  const std::string h(host);
  server_trace::TaskTraces traces;
  for (wtask* p = NextHostTask(host, nullptr); p;) {
    traces.next();
    wtask* next = NextHostTask(host, p);
    if (p->state == kTaskStopped && !p->held_running) {
      ReadyOrDelayed(p);
      p->restart_time = 0;
      const int r = AttributeZoneToHost(host, p->zone, p->id);
      // The attribution may name another demon, because the zone already has a holder or this
      // demon is full. The task must follow the zone, or GetTaskForHost would not find it among
      // the tasks of the demon that can run it.
      if (r >= 0 && st.demons[r].host != h) {
        BTRACE(0xF0, "\nChange Attribution : task %s (%s, %s) was running on %s, now on %s\n\n", s(p->cmd),
          s(p->zone), s(p->id), s(h), s(st.demons[r].host));
        p->demon_host = st.demons[r].host;
      } else if (r < 0) {
        BTRACE(0xFFF, "\nFailed to attribute task %s (%s, %s) : error %d (was running on %s)\n\n", s(p->cmd),
          s(p->zone), s(p->id), r, s(h));
        // Nobody can take the zone now, so the task joins the unhandled ones and waits for a later
        // attribution.
        p->demon_host.clear();
        ++st.unhandled;
      } else {
        BTRACE(0xF0, "Restart task %s (%s, %s) for demon %s\n", s(p->cmd), s(p->zone), s(p->id), s(h));
      }
      ++n;
    }
    p = next;
  }
  // Tasks that ran when the server last stopped wait for the demon that runs them to register.
  for (wtask* p = NextUnhandledTask(nullptr); p; p = NextUnhandledTask(p)) {
    traces.next();
    if (p->state != kTaskStopped || p->held_running) continue;
    ReadyOrDelayed(p);
    p->restart_time = 0;
    BTRACE(0xF0, "Restart unhandled task %s (%s, %s)\n", s(p->cmd), s(p->zone), s(p->id));
    ++n;
  }
  return n;
}

int Make_Execute(BatchMessage& reply, const wtask& t) {
  reply.header.type = ZLM_CMD_EXECUTE;
  reply.header.count = 1;
  // The header names the client that submitted the task, while the record's host field names the
  // demon that is to run it.
  reply.header.host.set(t.client_host);
  ExecuteRecord r;
  put_task_fields(r, t);
  r.zone.set(t.zone);
  r.id.set(t.id);
  r.host.set(t.demon_host);
  r.logname.set(t.logname);
  reply.execute.assign(1, r);
  return 0;
}

int Make_CheckZone(BatchMessage& reply, std::string_view zone, std::string_view id) {
  reply.header.type = ZLM_REPLY_CHECKZONE;
  reply.header.count = 1;
  reply.task.assign(1, MakeTaskRecord(ZLM_REPLY_CHECKZONE, 0, "", zone, id));
  return 0;
}

int Make_KillTask(BatchMessage& reply, const ZoneUsage& u) {
  reply.header.type = ZLM_REPLY_KILLTASK;
  reply.header.count = 1;
  // A zone without a stored command gives an empty one in the message.
  reply.task.assign(1, MakeTaskRecord(ZLM_REPLY_KILLTASK, 0, u.cmd ? std::string_view(*u.cmd) : "", u.zone,
                                      id_or_any(u.id)));
  return 0;
}

int Make_KillDemon(BatchMessage& reply, std::string_view host, int status, int count) {
  reply.header.type = ZLM_CMD_KILLDEMON;
  reply.header.count = 1;
  reply.host_zone.assign(1, demon_record(host, status, count));
  return 0;
}

// Counts queued tasks alone; those offered or running are not included.
int CountHostTasks(std::string_view host) {
  int n = 0;
  for (wtask* p = NextHostTask(host, nullptr); p; p = NextHostTask(host, p)) ++n;
  return n;
}

int CountZoneTasks(std::string_view zone, std::string_view id) {
  int n = 0;
  for (wtask* p = NextZoneTask(zone, id, nullptr); p; p = NextZoneTask(zone, id, p)) ++n;
  return n;
}

// --- listings ---------------------------------------------------------------------------------

int Make_DemonList(BatchMessage& reply) {
  reply.header.type = ZLM_REPLY_LISTHOSTS;
  reply.host_zone.clear();
  for (const DemonEntry& d : Server().demons)
    if (d.registered()) reply.host_zone.push_back(demon_record(d.host, d.nb_used, d.zones_allowed));
  reply.header.count = int(reply.host_zone.size());
  return 0;
}

int Make_ZoneList(BatchMessage& reply) {
  ServerState& st = Server();
  reply.header.type = ZLM_REPLY_LISTZONES;
  reply.host_zone.clear();
  // Attributed zones come first. One without a demon is still listed, with its host left empty.
  for (const ZoneUsage& u : st.zones) {
    if (!u.used()) continue;
    HostZoneRecord r;
    if (u.demon >= 0) r.host.set(st.demons[u.demon].host);
    r.zone.set(u.zone);
    r.id.set(id_or_any(u.id));
    r.status = ZoneStatus(u.zone, u.id);
    reply.host_zone.push_back(r);
  }
  // Then the zones known only from waiting tasks. As they have no entry, their status can only be
  // 0, 3, 4 or 5.
  for (wtask* p = WaitListHead(); p; p = p->next) {
    if (FindZone(p->zone, p->id) >= 0) continue;
    bool listed = false;
    // The reply itself serves as the list of zones already seen, so ten waiting tasks of one zone
    // give one record.
    for (const HostZoneRecord& r : reply.host_zone)
      listed = listed || (r.zone == p->zone && SameZoneId(r.id.view(), p->id));
    if (listed) continue;
    HostZoneRecord r;
    r.zone.set(p->zone);
    r.id.set(id_or_any(p->id));
    r.status = ZoneStatus(p->zone, p->id);
    reply.host_zone.push_back(r);
  }
  reply.header.count = int(reply.host_zone.size());
  return 0;
}

namespace {
// The seven integers and the command that the task listings carry.
template <class R>
R listed(const wtask& t) {
  R r;
  r.state = t.state;
  put_task_fields(r, t);
  return r;
}
HostTaskRecord host_task(const wtask& t) {
  HostTaskRecord r = listed<HostTaskRecord>(t);
  r.zone.set(t.zone);
  r.id.set(id_or_any(t.id));
  return r;
}
ZoneTaskEntry zone_task(const wtask& t) { return listed<ZoneTaskEntry>(t); }
}  // namespace

// Lists the running tasks, then the offered one, then the queued ones. An empty host gives an
// empty list. A host with no entry can still have queued tasks listed, such as the Stopped ones
// RemoveHost leaves under its name.
int ListTaskByHost(std::string_view host, BatchMessage& reply) {
  ServerState& st = Server();
  reply.header.type = ZLM_REPLY_LISTBYHOST;
  reply.host_task.clear();
  if (!host.empty()) {
    const int d = FindDemon(host);
    if (d >= 0) {
      for (const ZoneUsage& u : st.zones)
        if (u.used() && u.demon == d && u.run_wtask) reply.host_task.push_back(host_task(*u.run_wtask));
      if (st.demons[d].offered) reply.host_task.push_back(host_task(*st.demons[d].offered));
    }
    for (wtask* p = NextHostTask(host, nullptr); p; p = NextHostTask(host, p)) {
      if (int(reply.host_task.size()) >= kMaxListRecords) {
        BTRACE(0xFFF, "\n\nListTaskByHost : task count error !\n\n");
        break;
      }
      reply.host_task.push_back(host_task(*p));
    }
  }
  reply.header.count = int(reply.host_task.size());
  return 0;
}

// The reply has a head record for the zone, whose status field carries the wait list mode,
// followed by the tasks. The running or offered task is included only when `kill_active` is set.
int ListTaskByZone(std::string_view zone, std::string_view id, int kill_active, BatchMessage& reply) {
  ServerState& st = Server();
  reply.header.type = ZLM_REPLY_LISTBYZONE;
  HostZoneRecord head;
  const int z = FindZone(zone, id);
  if (z >= 0 && st.zones[z].demon >= 0) head.host.set(st.demons[st.zones[z].demon].host);
  head.zone.set(zone);
  head.id.set(id.empty() ? std::string_view(kAnyZoneId) : id);
  head.status = GetWaitListMode();
  reply.host_zone.assign(1, head);
  reply.zone_task.clear();
  if (kill_active && z >= 0) {
    const ZoneUsage& u = st.zones[z];
    if (u.run_wtask) {
      ZoneTaskEntry e = zone_task(*u.run_wtask);
      // A priority of -1 is how the reader tells the running task from the queued ones, whose own
      // priorities are sent.
      e.priority = -1;
      e.delayed_start = 0;
      reply.zone_task.push_back(e);
    } else if (u.demon >= 0) {
      const wtask* o = st.demons[u.demon].offered;
      if (o && o->zone == zone && SameZoneId(o->id, id)) reply.zone_task.push_back(zone_task(*o));
    }
  }
  for (wtask* p = NextZoneTask(zone, id, nullptr); p && int(reply.zone_task.size()) < kMaxListRecords;
       p = NextZoneTask(zone, id, p))
    reply.zone_task.push_back(zone_task(*p));
  reply.header.count = int(reply.zone_task.size());
  return 0;
}

int DeleteZone(std::string_view zone, std::string_view id, int kill_active, BatchMessage& reply) {
  ServerState& st = Server();
  Server_TraceFile(core::format("Server deleting workzone %s (kill_active = %d)\n\n", std::string(zone).c_str(), kill_active));
  // The listing is made before anything is deleted, because the reply tells the client which tasks
  // went; its type is then changed to that of a zone deletion.
  ListTaskByZone(zone, id, kill_active, reply);
  reply.header.type = ZLM_REPLY_KILLZONE;
  DeleteZoneTasks(zone, id);
  const int z = FindZone(zone, id);
  if (kill_active && z >= 0) {
    ZoneUsage& u = st.zones[z];
    // A command already sent runs on the demon, which has to be told to kill it, so the entry
    // stays. If nothing was sent, releasing the zone is enough.
    if (u.sent) {
      DemonEntry* d = u.demon >= 0 ? &st.demons[u.demon] : nullptr;
      if (d && d->standby >= 0) {
        BatchMessage kill = New_Request(0, 0);
        Make_KillTask(kill, u);
        // Kept in French: the rest of the suite reads this line as it is. (Sent once the
        // change is saved: the line comes then.)
        const std::string lost = core::format("(S) Detection du crash du demon %s [REPLY_KILLTASK]\n", s(d->host));
        if (!Server_Post_Message(d->standby, kill, u.demon, lost)) Debug_Trace(0xFFF, lost);
        // Posting hands the socket over, and it is closed once the message is sent or lost. The
        // entry must forget it, or a later message would be written to a closed or reused
        // descriptor.
        d->standby = -1;
        u.kill = 0;
      } else {
        // With no stand-by socket the request stays in the entry, where FindKillRequest finds it
        // for the demon.
        u.kill = 1;
      }
    } else {
      ReleaseZone(zone, id);
    }
  }
  RemoveWaitingZone(zone, id);
  return 0;
}

// --- registration -----------------------------------------------------------------------------

namespace {

// The registration's list as received, under 0xFFF.
void trace_registration(const std::string& h, bool was_registered, const std::vector<TaskRecord>& list, int n) {
  BTRACE(0xFFF, was_registered ? "\nRegistered Demon %s [%d] is registering again :\n"
                          : "\nUnregistered Demon %s is registering [%d] :\n", s(h), n);
  for (int k = 0; k < n; ++k) {
    const TaskRecord& r = list[std::size_t(k)];
    if (r.zone.empty()) BTRACE(0xFFF, "\t(%d) no task\n", k);
    else BTRACE(0xFFF, "\t(%d) %s [%s] : %s\n", k, r.zone.str().c_str(), r.id.str().c_str(), r.cmd.str().c_str());
  }
  BTRACE(0xFFF, "\n");
}

// A demon not yet registered takes an entry with as many zones as its list has slots, when
// the server accepts it; otherwise the reply tells it to end. False when no entry could be
// made (the reply is then the error).
bool admit_demon(BatchMessage& reply, std::string_view host, int slots, int& d, bool& admitted) {
  // A refusal still returns true, with `admitted` left false and the end order in the reply:
  // Dmn_Register then goes on, to drop the tasks the refused demon reports.
  if (!AcceptDemon(host)) {
    Make_KillDemon(reply, host, core::ZF_BUSY, CountDemons());
    return true;
  }
  d = SetDemonSocket(host, -1);
  if (d < 0) {
    reply.header.type = ZLM_REPLY_ERROR;
    reply.header.count = d;
    return false;
  }
  // A list with no slots still gives one zone, as a demon allowed none could get no work.
  Server().demons[d].zones_allowed = slots > 0 ? slots : 1;
  admitted = true;
  return true;
}

// A registered demon's zone whose command was sent but which its list no longer reports:
// the task it ran is gone with the demon's restart, as for a demon found down. The task
// goes back to the head of the queue, Stopped, and the zone is released.
void stop_unreported_zones(int d, const std::string& h, const std::vector<TaskRecord>& list, int n) {
  ServerState& st = Server();
  for (int z = 0; z < kMaxZones; ++z) {
    ZoneUsage& u = st.zones[z];
    // Zones with no command sent are left alone: the demon has nothing to report for them.
    if (!u.used() || u.demon != d || !u.sent) continue;
    bool reported = false;
    for (int k = 0; k < n; ++k) {
      const TaskRecord& r = list[std::size_t(k)];
      reported = reported || (r.zone == u.zone && SameZoneId(r.id.view(), u.id));
    }
    if (reported) continue;
    // The task is taken out of the entry first, because ReleaseZone below frees whatever running
    // task it finds there.
    wtask* lost = u.run_wtask;
    u.run_wtask = nullptr;
    if (!lost && st.demons[d].offered && st.demons[d].offered->zone == u.zone &&
        SameZoneId(st.demons[d].offered->id, u.id)) {
      lost = st.demons[d].offered;
      st.demons[d].offered = nullptr;
    }
    if (lost) {
      BTRACE(0xF0, "STOPPING running task '%s' in zone %s [%s] (demon %s)\n", s(lost->cmd), s(lost->zone),
        s(lost->id), s(h));
      lost->state = kTaskStopped;
      lost->restart_time = now() + timings().stop_hold_seconds;
      // Stopped, under this demon's name, is what RestartDemonTasks looks for, so the task is
      // restarted later in the same registration. It goes into the queue before the release, so
      // that ReleaseZone meets a Stopped task first and does not see more work behind it.
      lost->demon_host = h;
      PushTask(lost);
    }
    ReleaseZone(u.zone, u.id);
  }
}

// A demon that could not register but reports a task: that task leaves the queue.
void drop_task_of_refused_demon(const std::string& h, const std::string& cmd, const std::string& zone,
                                const std::string& id) {
  BTRACE(0xFFF, "Demon %s failed to register, but is working on zone %s !\n", s(h), s(zone));
  wtask* t = FindTask(cmd, zone, id);
  if (t) {
    BTRACE(0xFFF, "\t-> removing wtask %s [%s] %s\n", s(zone), s(id), s(cmd));
    UnlinkTask(t);
    FreeTask(t);
  } else {
    BTRACE(0xFFF, "\t-> failed to remove wtask %s [%s] %s : not found !\n", s(zone), s(id), s(cmd));
  }
}

// The zone of a reported task goes to the demon that runs it (taken from another demon when
// need be), with the reported command as sent. Returns the zone entry, -1 when the zone
// cannot be attributed.
int claim_reported_zone(int d, const std::string& h, const std::string& cmd, const std::string& zone,
                        const std::string& id) {
  ServerState& st = Server();
  int z = FindZone(zone, id);
  if (z < 0) {
    // The result is only traced. The zone may have gone to another demon if this one was full, so
    // the table is searched again and the test on the holder below sets it right.
    const int a = AttributeZoneToHost(h, zone, id);
    BTRACE(0xFFF, "REGISTER : unattributed zone [%d : %s] -> demon %s\n", a, s(zone), s(h));
    z = FindZone(zone, id);
  } else {
    BTRACE(0xFFF, "REGISTER : attributed zone [%s] used by demon %s\n", s(zone), s(host_of(st.zones[z].demon)));
  }
  if (z < 0) {
    BTRACE(0xFFF, "Registering demon %s is working on zone %s, but this zone cannot be attributed\n", s(h), s(zone));
    return z;
  }
  ZoneUsage& u = st.zones[z];
  if (u.demon != d) {
    const int prev = u.demon;
    BTRACE(0xFFF, "Registering demon %s is working on zone %s, but demon %s has taken it !\n", s(h), s(zone),
      s(host_of(prev)));
    BTRACE(0xFFF, "\t-> Zone %s is now set to demon %s instead of %s\n", s(zone), s(h), s(host_of(prev)));
    // The former holder gets its place back, but this demon's own count is not raised here:
    // Dmn_Register counts its zones again at the end.
    if (prev >= 0 && st.demons[prev].nb_used > 0) --st.demons[prev].nb_used;
    u.demon = d;
    SetZoneHost(h, zone, id);
  } else {
    BTRACE(0xFFF, "\t -> Zone %s (%d) was already set to demon %s\n", s(zone), z, s(h));
  }
  u.cmd = cmd;
  // The demon is already running the command, so the zone is marked as sent and GetTaskForHost
  // gives nothing else for it meanwhile.
  u.sent = 1;
  return z;
}

// The reported task becomes the zone's running task (entry z, -1 for none): the queued one,
// the running one the zone already has, the one offered to the demon, or else a new one made
// from the report (a task the server had lost).
void adopt_reported_task(int d, int z, const std::string& h, const TaskRecord& r) {
  ServerState& st = Server();
  const std::string cmd = r.cmd.str(), zone = r.zone.str(), id = r.id.str();
  wtask* q = FindTask(cmd, zone, id);
  if (q) {
    // The task leaves the queue before it is freed or becomes the running task, so that it has one
    // owner and the queue keeps no pointer to it.
    UnlinkTask(q);
    if (z >= 0) {
      BTRACE(0xFFF, "\twtask %s (zone %s) found in waitlist -> run_wtask\n", s(cmd), s(zone));
      FreeTask(st.zones[z].run_wtask);
      q->state = kTaskRunning;
      q->held_running = false;
      q->restart_time = 0;
      q->demon_host = h;
      st.zones[z].run_wtask = q;
    } else {
      BTRACE(0xFFF, "\twtask %s (unregistered zone %s) found in waitlist -> removed\n", s(cmd), s(zone));
      FreeTask(q);
    }
  } else if (z >= 0 && st.zones[z].run_wtask) {
    // A reference to the entry's pointer, so that the replacement below lands in the zone entry
    // itself. The command alone is compared, as the entry already stands for the reported zone.
    wtask*& run = st.zones[z].run_wtask;
    if (run->cmd == cmd) {
      BTRACE(0xFFF, "\twtask %s (zone %s) found in ZonesUsed\n", s(cmd), s(zone));
      run->state = kTaskRunning;
    } else {
      BTRACE(0xFFF, "\tthere is another wtask (%s) running in zone %s ! REMOVED !!!\n", s(run->cmd), s(zone));
      FreeTask(run);
      run = NewTaskFromRecord(r, h, h);
    }
  } else if (st.demons[d].offered && st.demons[d].offered->cmd == cmd &&
             st.demons[d].offered->zone == zone) {
    BTRACE(0xFFF, "\twtask %s (zone %s) found in DemonList -> run_wtask\n", s(cmd), s(zone));
    wtask* o = st.demons[d].offered;
    // The offer is cleared before the zone takes the task: with both pointing to it, it would be
    // freed twice.
    st.demons[d].offered = nullptr;
    o->state = kTaskRunning;
    o->time = now();
    if (z >= 0) {
      if (st.zones[z].run_wtask) BTRACE(0xFFF, "\tfreeing old run_wtask %s (zone %s)\n", s(st.zones[z].run_wtask->cmd), s(zone));
      FreeTask(st.zones[z].run_wtask);
      st.zones[z].run_wtask = o;
    } else {
      BTRACE(0xFFF, "\tCRITICAL ERROR : cmd %s in zone %s found in DemonList, but the workzone is not registered !\n\n",
        s(cmd), s(zone));
      FreeTask(o);
    }
  } else if (z >= 0) {
    // A task the server had lost: the demon runs it, so it is the zone's running task.
    BTRACE(0xFFF, "\twtask %s (registered zone %s) not found in waitlist\n", s(cmd), s(zone));
    st.zones[z].run_wtask = NewTaskFromRecord(r, h, h);
  }
}

}  // namespace

// A demon's registration: its list of slots (a task each, or none) reconciled with what the
// server holds. In turn: the list traced; a new demon admitted (or told to end); for a demon
// registered before, its zones that the list no longer reports stopped; the tasks waiting for
// it restarted; then each reported task's zone claimed for it and the task made the zone's
// running task (a refused demon's reported tasks leave the queue); last the demon's zone
// count, and the queue saved.
int Dmn_Register(BatchMessage& reply, std::string_view host) {
  ServerState& st = Server();
  BatchMessage& in = Get_Message();
  const std::string h(host);
  // As in QueueTasks, the records present bound the count claimed. This number is also taken as
  // the demon's number of slots.
  const int n = int(in.task.size()) < in.header.count ? int(in.task.size()) : in.header.count;
  int d = FindDemon(host);
  const bool was_registered = d >= 0;
  bool admitted = was_registered;
  trace_registration(h, was_registered, in.task, n);
  reply.header.type = ZLM_REPLY_OK;
  reply.header.count = 0;
  if (!was_registered && !admit_demon(reply, host, n, d, admitted)) return 0;
  // This must come before the restart, which then picks up the tasks just stopped, and before the
  // claims, which mark the reported zones as sent.
  if (was_registered) stop_unreported_zones(d, h, in.task, n);
  if (admitted) RestartDemonTasks(host);
  int with_zone = 0;
  for (int k = 0; k < n; ++k) {
    const TaskRecord& r = in.task[std::size_t(k)];
    // A free slot: it counts towards the zones allowed but has no task to reconcile.
    if (r.zone.empty()) continue;
    ++with_zone;
    const std::string cmd = r.cmd.str(), zone = r.zone.str(), id = r.id.str();
    if (!admitted) {
      drop_task_of_refused_demon(h, cmd, zone, id);
      continue;
    }
    adopt_reported_task(d, claim_reported_zone(d, h, cmd, zone, id), h, r);
    RemoveWaitingZone(zone, id);
  }
  if (admitted) {
    DemonEntry& e = st.demons[d];
    // Counted afresh from the zone table, since the steps above gave, took and released zones. The
    // count is not left below the number of reported zones: with three reported and only two given
    // an entry, it is 3, so the busy slot is not offered for new work.
    e.nb_used = 0;
    for (const ZoneUsage& u : st.zones)
      if (u.used() && u.demon == d) ++e.nb_used;
    if (e.nb_used < with_zone) e.nb_used = with_zone;
    // Busy and free slots together: a list of 4 slots with one task allows 4 zones, three of them
    // free.
    e.zones_allowed = n > 0 ? n : 1;
    BTRACE(0xFFF, "\nEnd of REGISTER processing :\n\tdemon %s is%sregistered with %d free, %d used / %d total workzone usage\n\n",
      s(h), " ", e.zones_allowed - e.nb_used, e.nb_used, e.zones_allowed);
  }
  // Saved for a refused demon too, since the tasks it reported have been taken out of the queue.
  SaveTaskFile();
  return 0;
}

}  // namespace batch
