// Requests and replies: demons and clients talk to the batch server one request at a time.
// Each request opens a new TCP connection to the server, sends one message and reads the
// reply on the same connection.
//
// Server address: a host name of at most 31 characters and a port, decided at the first
// request (or the first Get_Server_Name / Get_Server_Port) and never changed for the life of
// the process; the port is -1 until then, the default port 3602.
//
// Request outcome (Client_Send_Message and the demon's requests): 0 when a reply was received
// (it stands in the received message, protocol.h); a positive value when no reply came in
// time: the still-open socket of the request, on which the server may answer later (stand-by)
// and which the caller waits on, reads with Lecture_Message and closes itself; a negative
// FileStatus on failure (ZF_NOTFOUND, ZF_TYPE, ZF_OPEN from the connection, ZF_WRITE for a
// short send, the reply faults of Lecture_Message).
//
// The batch library takes its records and strings from the general heap (Zero_Alloc), never
// from the guarded memory of the computation programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "batch/protocol.h"

namespace batch {

// The longest server host name kept.
inline constexpr int kServerNameLength = 31;

// Sets the server address unless the port is already set (then nothing happens). It first
// resets the received message. With a non-empty name: that name (cut to 31 characters) and
// the port, 3602 when the port is -1. Otherwise from ZLM_BATCH_SERVER (variable lookup:
// process environment, then the environment files), "host[:port]": the port after the ':' as
// a decimal value, 3602 when that is 0 (empty or not a number) or without a ':'; the host
// before it without leading white space, cut to 31 characters, "localhost" when empty, and the
// local host name in place of "localhost" when there is one. Without the variable: the local
// host name (or "localhost") and 3602. Traces "\nServer Name : %s\nServer Port : %d\n\n"
// under 0x800. Returns 0.
int Init_Server_Address(const char* name, int port);
// The server host name and port, deciding the address first when it is not yet set.
std::string Get_Server_Name();
int Get_Server_Port();

// One request: connects to the server (retrying every second for `seconds`, or without end
// for -1), sends the header and the records that the type carries (type 1: count
// ExecuteRecords; 4, 5, 206, 209, 210: count TaskRecords; 205: exactly one TaskRecord,
// whatever the count; 7 to 11 and 16: count HostZoneRecords; a count of 0 or less sends none;
// every other type only the header, with the trace "(Client_Send_Message) unknown type %d\n"
// under 0xC00 for a type that carries nothing either), prints the send trace of the type and
// waits for the reply on the same socket for the time left (seconds less the whole seconds
// spent since the start, at least 1; without limit for -1). Records that the message's arrays
// lack are sent cleared. The header goes as it stands in the message.
int Client_Send_Message(const BatchMessage& message, int seconds);
// The reply wait of a request that has spent `elapsed_ms` so far: -1 for seconds = -1, else
// seconds less the whole seconds elapsed, at least 1.
int ReplyWaitSeconds(int seconds, std::int64_t elapsed_ms);

// A request's message: native magic, the type and count, version "002", the local host name
// (cut to 31 characters), time 0, no records.
BatchMessage New_Request(int type, int count);

// The demon's requests; each returns the outcome of Client_Send_Message. Texts are cut to
// their fields; an empty text stands for none.
int Send_Dmn_Starting(int slots, int seconds);
int Send_Dmn_Ending(int seconds);
int Send_AskSomething(int seconds);
int Send_Ping(int seconds);
int Send_Dmn_EndTask(std::string_view cmd, std::string_view zone, std::string_view id, int seconds);
int Send_Dmn_Acknowledge(std::string_view cmd, std::string_view zone, std::string_view id,
                         int seconds);
int Send_Dmn_CheckZone(std::string_view zone, std::string_view id, int reachable, int seconds);
// n TaskRecords of type 210 in list order, each with the three texts of its slot (empty where
// a list holds none, also past a list's end); ZF_NOMEM (-41) when the records cannot be made.
int Send_Dmn_Register(std::span<const std::string> cmds, std::span<const std::string> zones,
                      std::span<const std::string> ids, int n, int seconds);

// n zero-filled bytes from the general heap (at least one byte, so that the result is a
// block to free); nullptr when there is no memory. Freed with Zero_Free.
void* Zero_Alloc(std::size_t n);
void Zero_Free(void* block);
// Copies the source into the target of `size` bytes (cut to size - 1, always terminated) only
// when both are present and size > 0. Returns the target.
char* Safe_Strcpy(char* target, std::size_t size, const char* source);

}  // namespace batch
