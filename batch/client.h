// The batch client library: the operations a submission client uses to talk to the batch
// server. Each operation builds one request, sends it with Client_Send_Message (requests.h)
// with the caller's time limit, and returns its outcome unchanged: 0 with the server's reply
// in the received message (protocol.h, Get_Message), the still-open socket when no reply came
// in time, or a negative FileStatus. The caller reads the reply's records itself; an error
// reply (ZLM_REPLY_ERROR) carries the server's status in its count. A refusal with status
// -13 (a queue the server could not save, a submission past its bound, another protocol
// version) is the outcome -13 itself: nothing of the request was taken.
//
// Every request carries the usual header (native magic, version "002", the local host name,
// the type, a count and time 0), its records cleared before they are filled.
//
// Zone arguments are canonical: an absent or empty zone means "." (the current directory);
// the zone goes through CanonicalZonePath and its identifier is read with ReadZoneId
// (functions.h). A zone given longer than 1023 characters, or whose canonical form is, does
// not fit its field: the operation is refused with ZF_TOOLONG (-42) and nothing is sent, so
// that a request never names another directory than the one asked for.
//
// Submitted tasks: each ExecuteRecord holds the priority, flags, values A and B and the
// delayed start given, the submission time (now), the command (empty when none; longer than
// 127 characters refused with ZF_TOOLONG, nothing sent or filled), the canonical zone and its
// identifier, the demon host asked for (empty when none, cut to 31 characters) and the log
// name (LogNameFor).
//
// The multi-task submission is one process-wide ZLM_CMD_EXECUTE message with n records and
// a fill index; a record whose flags hold -99 is still empty.
#pragma once

#include <string>
#include <string_view>

#include "batch/protocol.h"

namespace batch {

// The log name sent with a task whose flags lack kTaskLogFile and with no usable name.
inline constexpr const char* kDefaultLogName = "jobsub.log";
// The longest log name sent.
inline constexpr int kLogNameLength = 35;
// The longest demon host name asked for.
inline constexpr int kDemonHostLength = 31;
// The flags of a multi-task record not filled yet.
inline constexpr int kEmptyTaskFlags = -99;

// The log name of a task. With kTaskLogFile (a log file): no name or an empty one gives
// "jobsub.log"; a name holding '$' is expanded (256 characters) and gives "jobsub.log" when
// the expansion fails, meets an undefined name or still holds a '$', else the expanded name;
// any other name is kept. Without it (a display): a non-empty name that does not start with
// ':' is kept when it holds a ':', else it becomes "<name>:0.0"; otherwise DISPLAY when it is
// set, not empty and starts neither with '.' nor with '$'; failing that "<local host>:0.0".
// The result is cut to 35 characters.
std::string LogNameFor(std::string_view logname, int flags);

// One ExecuteRecord as a submission sends it, or ZF_TOOLONG (-42) for a command or a zone
// that does not fit its field (the record is then left untouched). Returns 0 on success.
int Make_Execute_Record(ExecuteRecord& record, std::string_view cmd, std::string_view zone,
                        std::string_view host, std::string_view logname, int priority,
                        int delayed_start, int value_a, int flags, int value_b);

// ---------------------------------------------------------------------------------------
// Submission

// ZLM_CMD_EXECUTE with one record; the reply is ZLM_REPLY_EXECUTE.
int Client_Submit_Task(std::string_view cmd, std::string_view zone, std::string_view host,
                       std::string_view logname, int priority, int delayed_start, int value_a,
                       int flags, int seconds, int value_b);

// Starts a multi-task submission of n records: ZF_SYNTAX (-31) for n <= 0 (the submission
// in progress is kept); otherwise the previous records are freed, n empty records are made
// (ZF_NOMEM, -41, when they cannot be) and the index returns to 0.
int Client_Begin_Tasks(int n);
// Fills the record at the index and advances it: ZF_SYNTAX (-31) for an index outside 0 to
// n - 1 (with the trace "Indice %d / %d invalide !\n" under 0x400), ZF_BUSY (-24) for a record
// already filled, ZF_TOOLONG (-42) for a command or zone too long (nothing filled, the index
// stays).
int Client_Add_Task(std::string_view cmd, std::string_view zone, std::string_view host,
                    std::string_view logname, int priority, int delayed_start, int value_a,
                    int flags, int value_b);
// Sends the submission: ZF_UNDEFINED (-43) while a record is still empty and ZF_SYNTAX (-31)
// when no submission has been begun (nothing sent either way); otherwise sends the message,
// frees its records, ends the submission (further additions fail until the next begin) and
// returns the outcome.
int Client_Send_Tasks(int seconds);
// Frees the submission's records and ends it.
void Client_Reset_Tasks();

// ---------------------------------------------------------------------------------------
// Listings and control (every request with count 1)

// ZLM_CMD_LISTHOSTS, no record.
int Client_List_Hosts(int seconds);
// ZLM_CMD_LISTZONES, no record.
int Client_List_Zones(int seconds);
// ZLM_CMD_LISTBYHOST: the host (empty when none), empty zone, id "@@@@@@@@".
int Client_List_By_Host(std::string_view host, int seconds);
// ZLM_CMD_LISTBYZONE: empty host, the canonical zone and its id.
int Client_List_By_Zone(std::string_view zone, int seconds);
// ZLM_CMD_ZONEONTOP: as for the zone listing.
int Client_Zone_On_Top(std::string_view zone, int seconds);
// ZLM_CMD_KILLZONE: as for the zone listing, the status the kill flag (non-zero: the zone's
// running task is killed too).
int Client_Kill_Zone(std::string_view zone, int kill_running, int seconds);
// ZLM_CMD_SUSPEND / ZLM_CMD_RESUME: a TaskRecord of type 4 / 5, value 0, the command (empty
// when none), the canonical zone and its id.
int Client_Suspend_Task(std::string_view cmd, std::string_view zone, int seconds);
int Client_Resume_Task(std::string_view cmd, std::string_view zone, int seconds);
// ZLM_CMD_DEBUG for a demon (the host cut to 31 characters, the local host when none; empty
// zone, id "@@@@@@@@") or for a zone (empty host, canonical zone, its id); status = level.
int Client_Debug_Host(std::string_view host, int level, int seconds);
int Client_Debug_Zone(std::string_view zone, int level, int seconds);
// ZLM_CMD_KILLDEMON: the host cut to 31 characters (the local host when none), empty zone,
// id "@@@@@@@@".
int Client_Kill_Demon(std::string_view host, int seconds);
// ZLM_CMD_KILLALL when all is non-zero (every demon, then the server), else
// ZLM_CMD_KILLSERVER; no record.
int Client_Kill_Server(int all, int seconds);

// Whether a demon is connected: the outcome of Client_List_Hosts when it is not 0; then 0
// when the reply lists no demon, 1 when the host is empty (some demon is connected), else 1
// when a listed demon bears that name and 0 when none does.
int Client_Is_Demon(std::string_view host, int seconds);

}  // namespace batch
