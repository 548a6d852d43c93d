/*
 * Turns each client call into one request to the batch server and hands back the outcome of
 * sending it. Single requests are built in local messages: the arguments are checked, the zone is
 * made canonical and given its identifier, a record is filled, and Client_Send_Message carries it
 * out. A submission of several tasks instead lives in one process-wide message, so its calls must
 * come in order: Client_Begin_Tasks, one Client_Add_Task for each record, then Client_Send_Tasks.
 * A reply is left in the received message, where Client_Is_Demon also reads it.
 */
#include "batch/client.h"

#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "batch/functions.h"
#include "batch/requests.h"
#include "batch/sockets.h"
#include "core/environ.h"
#include "core/expand.h"
#include "core/hooks.h"
#include "core/ident.h"
#include "core/status.h"
#include "platform/clock.h"

ZLM_IDENT("client.cpp ZLM")

namespace batch {

namespace {

// The room of an expanded log name.
constexpr int kLogNameExpansion = 256;
// The longest texts the fields hold (their size less the terminator).
constexpr std::size_t kCmdFieldMax = FixedText<128>::size() - 1;
constexpr std::size_t kZoneFieldMax = FixedText<1024>::size() - 1;

// Returns a copy, not a view, so host_or_local can pass a host name that lives only until the end
// of its statement.
std::string cut(std::string_view text, std::size_t n) {
  return std::string(text.substr(0, n < text.size() ? n : text.size()));
}

// The multi-task submission in progress: its records (empty for none), the number asked
// for (-1 once sent or reset) and the fill index.
struct Submission {
  // Keeps its old header after a release; only the records are dropped, and the next begin
  // replaces the whole message.
  BatchMessage message;
  // At -1 any index is past the end, so Client_Add_Task needs no separate test for a submission
  // not begun.
  int n = -1;
  int index = 0;
};

Submission& submission() {
  static Submission* s = new Submission;  // never destroyed
  return *s;
}

void free_submission(Submission& s) {
  // The swap gives the memory back at once; clear() would keep the capacity of a large submission
  // for the life of the process.
  std::vector<ExecuteRecord>().swap(s.message.execute);
  s.n = -1;
  s.index = 0;
}

// The zone of a request in canonical form, with its identifier; ZF_TOOLONG when the zone
// given or its canonical form does not fit the zone field.
int zone_and_id(std::string_view zone, std::string& canonical, std::string& id) {
  // The length is tested before and after the conversion, because a short relative zone can become
  // a long full path. The identifier is read last, from the canonical form, so that the zone and
  // the id of a record name the same directory.
  if (zone.size() > kZoneFieldMax) return core::ZF_TOOLONG;
  canonical = CanonicalZonePath(zone.empty() ? std::string_view(".") : zone);
  if (canonical.size() > kZoneFieldMax) return core::ZF_TOOLONG;
  id = ReadZoneId(canonical);
  return 0;
}

// The local host when none is given, cut to the host field.
std::string host_or_local(std::string_view host) {
  return cut(host.empty() ? std::string_view(LocalHostName()) : host, kDemonHostLength);
}

HostZoneRecord host_zone(std::string_view host, std::string_view zone, std::string_view id,
                         int status) {
  HostZoneRecord r;
  r.host.set(host);
  r.zone.set(zone);
  r.id.set(id);
  r.status = status;
  r.count = 0;
  return r;
}

int send_plain(int type, int seconds) { return Client_Send_Message(New_Request(type, 1), seconds); }

// The record carries what the request is about: the host or zone named, and in status a value such
// as a debug level or a kill flag.
int send_host_zone(int type, const HostZoneRecord& r, int seconds) {
  BatchMessage m = New_Request(type, 1);
  m.host_zone.push_back(r);
  return Client_Send_Message(m, seconds);
}

// A request naming a demon: the host, empty zone, any id.
int send_for_host(int type, std::string_view host, int status, int seconds) {
  return send_host_zone(type, host_zone(host, "", kAnyZoneId, status), seconds);
}

// A request naming a zone: empty host, the canonical zone and its id.
int send_for_zone(int type, std::string_view zone, int status, int seconds) {
  std::string canonical, id;
  if (int st = zone_and_id(zone, canonical, id); st != 0) return st;
  return send_host_zone(type, host_zone("", canonical, id, status), seconds);
}

int send_task_control(int type, std::string_view cmd, std::string_view zone, int seconds) {
  std::string canonical, id;
  if (int st = zone_and_id(zone, canonical, id); st != 0) return st;
  BatchMessage m = New_Request(type, 1);
  // The type is written twice, in the header by New_Request and here in the task record itself.
  m.task.push_back(MakeTaskRecord(type, 0, cmd, canonical, id));
  return Client_Send_Message(m, seconds);
}

}  // namespace

// Without kTaskLogFile, "alpha" gives "alpha:0.0" and "alpha:1" stays as it is, while ":0" names
// no host and so falls through to DISPLAY and then to the local host.
std::string LogNameFor(std::string_view logname, int flags) {
  std::string name;
  if (flags & kTaskLogFile) {
    if (logname.empty()) {
      name = kDefaultLogName;
    } else if (logname.find('$') != std::string_view::npos) {
      // The expansion works in place, hence a buffer of the full room. At most 255 characters are
      // copied into the zeroed 256, which leaves a terminator even when the name is too long.
      std::vector<char> buf(kLogNameExpansion, '\0');
      const std::size_t n = logname.size() < buf.size() - 1 ? logname.size() : buf.size() - 1;
      std::memcpy(buf.data(), logname.data(), n);
      // A name too long for the room is left as it was, '$' and all.
      const core::FileStatus st =
          logname.size() < buf.size() ? core::expand_path_c(buf.data(), kLogNameExpansion)
                                      : core::ZF_TOOLONG;
      std::string expanded(buf.data());
      // An undefined name leaves a substitute in the text, not the name asked for.
      name = st != 0 || expanded.find('$') != std::string::npos ? std::string(kDefaultLogName)
                                                                : expanded;
    } else {
      name = std::string(logname);
    }
  } else if (!logname.empty() && logname[0] != ':') {
    name = logname.find(':') != std::string_view::npos ? std::string(logname)
                                                       : std::string(logname) + ":0.0";
  } else {
    std::optional<std::string> display = core::get_variable("DISPLAY");
    if (display && !display->empty() && (*display)[0] != '.' && (*display)[0] != '$')
      name = *display;
    else
      name = LocalHostName() + ":0.0";
  }
  // One cut for all branches, made after any ":0.0" is added, keeps each result within the 35
  // characters sent.
  return cut(name, kLogNameLength);
}

// Both checks that can fail come first and the record is built in a local copy, so a refused task
// leaves the caller's record as it was. Client_Add_Task relies on this: its slot stays marked
// empty and can be filled again.
int Make_Execute_Record(ExecuteRecord& record, std::string_view cmd, std::string_view zone,
                        std::string_view host, std::string_view logname, int priority,
                        int delayed_start, int value_a, int flags, int value_b) {
  if (cmd.size() > kCmdFieldMax) return core::ZF_TOOLONG;
  std::string canonical, id;
  if (int st = zone_and_id(zone, canonical, id); st != 0) return st;
  ExecuteRecord r;
  r.priority = priority;
  r.flags = flags;
  r.value_a = value_a;
  r.value_b = value_b;
  r.submission_time = std::int32_t(platform::wall_seconds());
  r.delayed_start = delayed_start;
  r.cmd.set(cmd);
  r.zone.set(canonical);
  r.id.set(id);
  // An overlong host is cut, whereas an overlong command or zone is refused. An empty host stays
  // empty here; the local host is not put in its place.
  r.host.set(cut(host, kDemonHostLength));
  r.logname.set(LogNameFor(logname, flags));
  record = r;
  return 0;
}

// Uses its own message, so it can be called between Client_Begin_Tasks and Client_Send_Tasks
// without disturbing the submission in progress.
int Client_Submit_Task(std::string_view cmd, std::string_view zone, std::string_view host,
                       std::string_view logname, int priority, int delayed_start, int value_a,
                       int flags, int seconds, int value_b) {
  BatchMessage m = New_Request(ZLM_CMD_EXECUTE, 1);
  m.execute.resize(1);
  if (int st = Make_Execute_Record(m.execute[0], cmd, zone, host, logname, priority,
                                   delayed_start, value_a, flags, value_b);
      st != 0)
    return st;
  return Client_Send_Message(m, seconds);
}

int Client_Begin_Tasks(int n) {
  // Tested before anything is freed, so a bad count does not lose the submission already in
  // progress.
  if (n <= 0) return core::ZF_SYNTAX;
  Submission& s = submission();
  free_submission(s);
  try {
    s.message = New_Request(ZLM_CMD_EXECUTE, n);
    s.message.execute.resize(std::size_t(n));
  } catch (const std::bad_alloc&) {
    // Half-made records are released and n goes back to -1, so later additions are refused.
    free_submission(s);
    return core::ZF_NOMEM;
  }
  // The mark is what Client_Add_Task and Client_Send_Tasks look for to tell an empty record from a
  // filled one.
  for (ExecuteRecord& r : s.message.execute) r.flags = kEmptyTaskFlags;
  s.n = n;
  s.index = 0;
  return 0;
}

int Client_Add_Task(std::string_view cmd, std::string_view zone, std::string_view host,
                    std::string_view logname, int priority, int delayed_start, int value_a,
                    int flags, int value_b) {
  Submission& s = submission();
  // After Client_Begin_Tasks(2) the indexes 0 and 1 are accepted and a third call, with index 2,
  // is refused.
  if (s.index < 0 || s.index >= s.n) {
    Debug_Trace(kDebugAttribution, core::format("Indice %d / %d invalide !\n", s.index, s.n));
    return core::ZF_SYNTAX;
  }
  ExecuteRecord& r = s.message.execute[std::size_t(s.index)];
  if (r.flags != kEmptyTaskFlags) return core::ZF_BUSY;
  if (int st = Make_Execute_Record(r, cmd, zone, host, logname, priority, delayed_start,
                                   value_a, flags, value_b);
      st != 0)
    return st;
  // Advanced only on success, so after a refusal the next call fills the same record.
  ++s.index;
  return 0;
}

int Client_Send_Tasks(int seconds) {
  Submission& s = submission();
  if (s.n <= 0) return core::ZF_SYNTAX;
  // Each of the n records must be filled: with 3 begun and 2 added nothing is sent, and the
  // submission is kept so that the third can still be added.
  for (const ExecuteRecord& r : s.message.execute)
    if (r.flags == kEmptyTaskFlags) return core::ZF_UNDEFINED;
  const int outcome = Client_Send_Message(s.message, seconds);
  // Freed whatever the outcome, so a send that failed cannot be repeated without beginning and
  // filling the submission again.
  free_submission(s);
  return outcome;
}

void Client_Reset_Tasks() { free_submission(submission()); }

int Client_List_Hosts(int seconds) { return send_plain(ZLM_CMD_LISTHOSTS, seconds); }

int Client_List_Zones(int seconds) { return send_plain(ZLM_CMD_LISTZONES, seconds); }

int Client_List_By_Host(std::string_view host, int seconds) {
  return send_for_host(ZLM_CMD_LISTBYHOST, host, 0, seconds);
}

int Client_List_By_Zone(std::string_view zone, int seconds) {
  return send_for_zone(ZLM_CMD_LISTBYZONE, zone, 0, seconds);
}

int Client_Zone_On_Top(std::string_view zone, int seconds) {
  return send_for_zone(ZLM_CMD_ZONEONTOP, zone, 0, seconds);
}

int Client_Kill_Zone(std::string_view zone, int kill_running, int seconds) {
  return send_for_zone(ZLM_CMD_KILLZONE, zone, kill_running, seconds);
}

int Client_Suspend_Task(std::string_view cmd, std::string_view zone, int seconds) {
  return send_task_control(ZLM_CMD_SUSPEND, cmd, zone, seconds);
}

int Client_Resume_Task(std::string_view cmd, std::string_view zone, int seconds) {
  return send_task_control(ZLM_CMD_RESUME, cmd, zone, seconds);
}

int Client_Debug_Host(std::string_view host, int level, int seconds) {
  // The local host is filled in here because a debug request can name a demon or a zone; with both
  // fields empty it would name neither.
  return send_for_host(ZLM_CMD_DEBUG, host_or_local(host), level, seconds);
}

int Client_Debug_Zone(std::string_view zone, int level, int seconds) {
  return send_for_zone(ZLM_CMD_DEBUG, zone, level, seconds);
}

int Client_Kill_Demon(std::string_view host, int seconds) {
  return send_for_host(ZLM_CMD_KILLDEMON, host_or_local(host), 0, seconds);
}

int Client_Kill_Server(int all, int seconds) {
  return send_plain(all ? ZLM_CMD_KILLALL : ZLM_CMD_KILLSERVER, seconds);
}

int Client_Is_Demon(std::string_view host, int seconds) {
  const int outcome = Client_List_Hosts(seconds);
  if (outcome != 0) return outcome;
  const BatchMessage& reply = Get_Message();
  // Another type of reply, such as an error, counts as no demon connected.
  if (reply.header.type != ZLM_REPLY_LISTHOSTS || reply.host_zone.empty()) return 0;
  // Comes after the test for an empty list, so an empty host gives 1 only when at least one demon
  // is listed.
  if (host.empty()) return 1;
  for (const HostZoneRecord& r : reply.host_zone)
    if (r.host == host) return 1;
  return 0;
}

}  // namespace batch
