// The pass point files and the pass table of passlink.
//
// PassPointFile: a direct file of fixed-length records numbered from 1, every value a
// 4-byte little-endian real or integer:
//   record 1        header value (real), orientation flag (integer 0 or 1), unused, unused
//   records 2, ...  x, y, z (reals), code (integer)
// $TMP/zlmfin.res (the input) has records of 16 bytes; the work file $TMP/zlmcon.res has
// records of 20 bytes, the same 16 followed by 4 unused bytes (written 0). A record whose x
// exceeds 99000 (preparation) or is at least 99998 (linking) is a marker inside a pass: its z
// is the lift height, its code the link code; in the work file two pole records (code 0) may
// follow it.
//
// PassTable: a text file, one pass a line, four integers as free-format fields (blanks or
// commas): first record, last record, group, type. Type 0 can be chosen by the ordering and
// starts a run; any other type belongs to the run before it; type 1 marks a dropped (or
// linked) pass. The table of a run holds at most 10000 passes.
#pragma once

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace passlink {

inline constexpr int kMaxPasses = 10000;
inline constexpr int kPointUnit = 1;       // $TMP/zlmfin.res
inline constexpr int kResultUnit = 2;      // $TMP/outil.res
inline constexpr int kTableUnit = 10;      // tables read
inline constexpr int kWorkTableUnit = 11;  // $TMP/zlmcon.tab written
inline constexpr int kWorkPointUnit = 12;  // $TMP/zlmcon.res
inline constexpr int kInputRecord = 16;
inline constexpr int kWorkRecord = 20;

struct Pass {
  int first = 0, last = 0, group = 0, type = 0;
};
using PassTable = std::vector<Pass>;

struct PassRecord {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  int code = 0;
};

// The distance of two records as the links and the short runs measure it: |dx| + |dy| + |dz|.
inline float manhattan(const PassRecord& a, const PassRecord& b) {
  return std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z);
}

// trtpas: the pass preparation; on return the table is that of $TMP/zlmcon.tab. Handles 2
// (outil.res) and 12 (zlmcon.res) stay open.
void trtpas(PassTable& table, int& count, float short_run_limit);

// litab: reads a pass table (handle 10; created empty when missing), one pass per line (four
// integers, free format; blank lines are passed over). Lines whose last record minus first
// record is 0 or less are skipped. A line that does not hold four integers, or a last line
// without its line end (a table cut inside a line), would lose the passes from there on:
// the run ends with the unit layer's run-time error naming the file and the line (exit code
// 1). More than 10000 passes: the table-overflow report.
void litab(std::string_view name, PassTable& table, int& count);

// elicrt: marks as dropped (type 1) the runs whose cutting length does not exceed the limit.
// The records are read from handle 1.
void elicrt(PassTable& table, int count, float limit);

// calcod: the link code of a marker from the acceptance of its exit (s1) and entry (s2)
// arcs.
void calcod(int s1, int s2, int link_mode, int& code);

// Point records on a direct unit; the counter is the record number, advanced by each record.
void ecenr(int handle, int& counter, float x, float y, float z, int code);
void ecenrx(int handle, int& counter, float x, const float* y, const float* z, int first, int last, int step,
            int code);
void lienr(int handle, int& counter, float& x, float& y, float& z, int& code);
void ecenr3(int handle, int& counter, const float* points, int n);
void ecenrc(int handle, int& counter, const float* points, int n, int code);

// Record `rec` of a pass point file (either record length).
PassRecord read_pass_record(int handle, int rec);

}  // namespace passlink
