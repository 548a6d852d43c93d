/*
 * Turns the input passes into a renumbered work copy for the linking phase, and holds the helpers
 * that read and write point records and pass tables. trtpas drives the work: it loads the table
 * with litab, checks the listed records, lets elicrt mark short runs as type 1, then copies the
 * remaining passes, adding lead arcs in mode 3. Table entries are record numbers and hold only for
 * the point file they describe, so after the copy the table is read again from the work table. The
 * record writers share one convention: the counter passed by reference names the next free record
 * and moves on with each write.
 */
#include "passlink/passfiles.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/channels.h"
#include "core/ident.h"
#include "core/search.h"
#include "core/trail.h"
#include "core/fileunits.h"
#include "passlink/leadarc.h"
#include "passlink/lnkmain.h"
#include "passlink/toolpath.h"
#include "zonedata/records.h"

ZLM_IDENT("passfiles.cpp ZLM")

namespace passlink {

namespace {

// The comparison is strict, and a marker x of 99999 still passes the magnitude check in
// check_pass_records.
constexpr float kPrepMarker = 99000.0f;

bool prep_marker(const PassRecord& r) { return r.x > kPrepMarker; }

// Copies a pass in lead mode 3: entry arc, points, arcs around the markers, exit arc.
void copy_with_arcs(const Pass& p, int& counter) {
  LinkSettings& s = settings();
  ArcPoles& poles = arc_poles();
  float ay[kArcPoints], az[kArcPoints];
  // A status of 0 means the arc was accepted. Starting from 1 makes a skipped calarc call count as
  // no arc.
  int n = 0, st = 1;
  const PassRecord P = read_pass_record(kPointUnit, p.first);
  // This record exists within the pass because litab keeps only passes whose last record is
  // greater than the first.
  const PassRecord N = read_pass_record(kPointUnit, p.first + 1);
  if (!prep_marker(N)) calarc(P.x, P.y, P.z, N.y, N.z, 1, st, ay, az, n, s.debug);
  // The arc keeps the x of the first point. With an arc, the first point is reached at feed after
  // the arc points; without one, it is the rapid target itself.
  if (st == 0) {
    ecenrx(kWorkPointUnit, counter, P.x, ay, az, 1, n, 1, MOVE_FEED);
    ecenr(kWorkPointUnit, counter, P.x, P.y, P.z, MOVE_FEED);
  } else {
    ecenr(kWorkPointUnit, counter, P.x, P.y, P.z, MOVE_RAPID);
  }
  int r = p.first + 1;
  while (r <= p.last) {
    const PassRecord rec = read_pass_record(kPointUnit, r);
    if (!prep_marker(rec)) {
      // The input code is not carried over in this mode: points inside the pass are written as
      // cuts, and a marker gets its code from calcod.
      ecenr(kWorkPointUnit, counter, rec.x, rec.y, rec.z, MOVE_CUT);
      ++r;
      continue;
    }
    // A marker: its neighbours within the pass only; an arc whose side is missing is refused.
    const bool has_b2 = r - 2 >= p.first, has_a = r + 1 <= p.last, has_a2 = r + 2 <= p.last;
    // Record r - 1 is within the pass, since r starts at p.first + 1.
    const PassRecord B = read_pass_record(kPointUnit, r - 1);
    const PassRecord B2 = has_b2 ? read_pass_record(kPointUnit, r - 2) : PassRecord{};
    const PassRecord A = has_a ? read_pass_record(kPointUnit, r + 1) : PassRecord{};
    const PassRecord A2 = has_a2 ? read_pass_record(kPointUnit, r + 2) : PassRecord{};
    poles.distance = s.twice_p7;
    if (has_a) poles.distance = std::min(manhattan(B, A), s.twice_p7);
    int s1 = 1;
    // B was written before the marker was reached, so the exit arc can follow it directly, ahead
    // of the marker record.
    if (has_b2 && !prep_marker(B) && !prep_marker(B2)) {
      calarc(B.x, B.y, B.z, B2.y, B2.z, 0, s1, ay, az, n, s.debug);
      if (s1 == 0) ecenrx(kWorkPointUnit, counter, B.x, ay, az, 1, n, 1, MOVE_CUT);
    }
    // The entry arc is computed here but written after the marker, because the marker's code
    // depends on the outcome of both arcs.
    int s2 = 1;
    float ey[kArcPoints], ez[kArcPoints];
    int ne = 0;
    if (has_a2 && !prep_marker(A) && !prep_marker(A2)) calarc(A.x, A.y, A.z, A2.y, A2.z, 1, s2, ey, ez, ne, s.debug);
    int code = 0;
    calcod(s1, s2, s.link_mode, code);
    ecenr(kWorkPointUnit, counter, rec.x, rec.y, rec.z, code);
    // Code 0 in link mode 1 means both arcs were accepted. The two pole records must directly
    // follow their marker, before the entry arc.
    if (code == 0 && s.link_mode == 1 && s.poles) {
      ecenr(kWorkPointUnit, counter, B.x, poles.y1, poles.z1, 0);
      ecenr(kWorkPointUnit, counter, A.x, poles.y2, poles.z2, 0);
    }
    // With an entry arc, A is written here as a feed move and skipped: for a marker at record 10,
    // r becomes 12. Without one, r becomes 11 and the next turn writes A as a cut.
    if (s2 == 0) {
      ecenrx(kWorkPointUnit, counter, A.x, ey, ez, 1, ne, 1, MOVE_FEED);
      ecenr(kWorkPointUnit, counter, A.x, A.y, A.z, MOVE_FEED);
      r += 2;
    } else {
      r += 1;
    }
  }
  // The exit arc at the pass end.
  const PassRecord L = read_pass_record(kPointUnit, p.last);
  const PassRecord Lb = read_pass_record(kPointUnit, p.last - 1);
  st = 1;
  if (!prep_marker(L) && !prep_marker(Lb)) calarc(L.x, L.y, L.z, Lb.y, Lb.z, 0, st, ay, az, n, s.debug);
  if (st == 0) ecenrx(kWorkPointUnit, counter, L.x, ay, az, 1, n, 1, MOVE_CUT);
}

// The records of every pass of the table read once (the passes' ranges merged): each must
// hold a position passlink carries; the first that does not ends the run with the unit
// layer's run-time error naming the record and the value. A record beyond the file is the
// unit layer's own error of the read.
void check_pass_records(const PassTable& table) {
  std::vector<std::pair<int, int>> ranges;
  ranges.reserve(table.size());
  for (const Pass& p : table) ranges.emplace_back(p.first, p.last);
  std::sort(ranges.begin(), ranges.end());
  long long next = std::numeric_limits<long long>::min();  // the first record not yet read
  for (const auto& [first, last] : ranges) {
    // Overlapping ranges are read once: after 2 to 10, a range 5 to 12 starts at 11. The 64-bit
    // counter lets last + 1 exceed the integer range without overflow.
    for (long long r = std::max<long long>(first, next); r <= last; ++r) {
      const PassRecord rec = read_pass_record(kPointUnit, int(r));
      const float v[3] = {rec.x, rec.y, rec.z};
      for (int i = 0; i < 3; ++i) {
        if (value_carried(v[i])) continue;
        core::unit_run_time_error(kPointUnit, "read",
                                  "record " + std::to_string(r) + ": " + "xyz"[i] + " " + shown_value(v[i]) +
                                      " is not a value the passes can hold (finite, at most 99999 in magnitude)");
      }
    }
    // The maximum matters for a nested range: after 2 to 20, a range 5 to 8 must leave next at 21.
    next = std::max<long long>(next, (long long)last + 1);
  }
}

}  // namespace

PassRecord read_pass_record(int handle, int rec) {
  PassRecord r;
  // Only the four leading fields are requested, 16 bytes, which is why both record lengths can be
  // read this way.
  core::read_direct(handle, rec, {&r.x, &r.y, &r.z, &r.code});
  return r;
}

void ecenr(int handle, int& counter, float x, float y, float z, int code) {
  core::write_direct(handle, counter, {x, y, z, code});
  ++counter;
}

void ecenrx(int handle, int& counter, float x, const float* y, const float* z, int first, int last, int step,
            int code) {
  // A zero step would never reach the end of the loop below.
  if (step == 0) return;
  // The bounds are 1-based and inclusive, and a negative step walks backwards: first 5, last 1,
  // step -2 writes points 5, 3 and 1.
  for (int i = first; step > 0 ? i <= last : i >= last; i += step) ecenr(handle, counter, x, y[i - 1], z[i - 1], code);
}

void lienr(int handle, int& counter, float& x, float& y, float& z, int& code) {
  const PassRecord r = read_pass_record(handle, counter);
  x = r.x, y = r.y, z = r.z, code = r.code;
  ++counter;
}

void ecenr3(int handle, int& counter, const float* points, int n) {
  for (int i = 0; i < n; ++i) {
    core::write_direct(handle, counter, {points[3 * i], points[3 * i + 1], points[3 * i + 2]});
    ++counter;
  }
}

void ecenrc(int handle, int& counter, const float* points, int n, int code) {
  for (int i = 0; i < n; ++i) ecenr(handle, counter, points[3 * i], points[3 * i + 1], points[3 * i + 2], code);
}

// An arc status of 0 means accepted. In link mode 1, exit only gives 1, entry only gives 2, both
// give 0 and neither gives 9999; in other modes the exit status has no influence.
void calcod(int s1, int s2, int link_mode, int& code) {
  if (link_mode == 1) {
    if (s1 == 0 && s2 == 0) code = 0;
    else if (s1 == 0) code = 1;
    else if (s2 == 0) code = 2;
    else code = 9999;
  } else {
    code = s2 == 0 ? 2 : 9999;
  }
}

namespace {

// A line of the pass table that cannot be taken: the passes after it would be lost, so the
// run ends with the run-time error on the table's unit, naming the file and the line.
[[noreturn]] void bad_table_line(int line_number, const std::string& line, const std::string& why) {
  std::string shown = line.size() > 80 ? line.substr(0, 80) + "..." : line;
  core::unit_run_time_error(kTableUnit, "read", "line " + std::to_string(line_number) + " \"" + shown + "\" " + why);
}

}  // namespace

void litab(std::string_view name, PassTable& table, int& count) {
  table.clear();
  count = 0;
  const std::string path = core::resolved_name(name);
  core::open_unit(kTableUnit, path, core::text_file(core::OpenStatus::unknown));
  core::rewind_unit(kTableUnit);
  // Blank and skipped lines are counted too, so the number in an error message matches the line in
  // the file.
  for (int line_number = 1;; ++line_number) {
    std::string line;
    core::FileStatus st = 0;
    if (core::read_line(kTableUnit, line, st) < 0) {
      if (st == core::ZF_EOF) break;
      core::unit_run_time_error();
    }
    if (core::last_line_unended(kTableUnit))
      bad_table_line(line_number, line, "has no line end: the file is cut inside a line");
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;  // a blank line
    Pass p;
    if (core::internal_read_list(line, {&p.first, &p.last, &p.group, &p.type}, st) < 0)
      bad_table_line(line_number, line,
                     st == core::ZF_EOF ? "holds fewer than four values"
                                        : "does not read as four integers (" + core::last_unit_error() + ")");
    // Each stored pass therefore has at least two records, which copy_with_arcs relies on when it
    // reads first + 1 and last - 1.
    if (p.last - p.first <= 0) continue;
    // Only lines that would be stored count towards the limit; the 10001st such line triggers the
    // report.
    if (int(table.size()) >= kMaxPasses) {
      core::close_unit(kTableUnit);
      core::ctltab("litab", "tab", kMaxPasses, int(table.size()) + 1);
    }
    table.push_back(p);
  }
  core::close_unit(kTableUnit);
  count = int(table.size());
}

void elicrt(PassTable& table, int count, float limit) {
  int i = 0;
  while (i < count) {
    if (table[std::size_t(i)].type != 0) {
      ++i;
      continue;
    }
    // A run is a type 0 pass and the passes of other types after it, up to but not including index
    // j.
    int j = i + 1;
    while (j < count && table[std::size_t(j)].type != 0) ++j;
    float total = 0.0f;
    int kept_at = -1;
    for (int k = i; k < j && kept_at < 0; ++k) {
      const Pass& p = table[std::size_t(k)];
      // The previous point restarts with each pass, so the gap between two passes adds nothing,
      // while total goes on across the whole run.
      PassRecord prev = read_pass_record(kPointUnit, p.first);
      for (int r = p.first + 1; r <= p.last; ++r) {
        const PassRecord rec = read_pass_record(kPointUnit, r);
        if (rec.code == MOVE_CUT) {
          total += manhattan(rec, prev);
          // The test is strict: with a limit of 5, cuts of 2 and 3 do not save the run, but 2 and
          // 3.5 do.
          if (total > limit) {
            kept_at = k;
            break;
          }
        }
        prev = rec;
      }
    }
    if (kept_at >= 0) {
      // One long enough total keeps the whole run. Its later passes have nonzero types, so the
      // outer loop steps over them unchanged.
      i = kept_at + 1;
    } else {
      for (int k = i; k < j; ++k) table[std::size_t(k)].type = 1;
      i = j + 1;  // the pass that ended the run is not tested
    }
  }
}

void trtpas(PassTable& table, int& count, float short_run_limit) {
  LinkSettings& s = settings();
  bool dbug = false;
  core::exfich("$TMP/dbug.dat", dbug);
  s.debug = dbug;

  core::open_unit(kPointUnit, core::resolved_name("$TMP/zlmfin.res"), core::direct_file(kInputRecord, core::OpenStatus::old_file));
  float header = 0.0f;
  int flag = 0;
  core::read_direct(kPointUnit, 1, {&header, &flag});
  if (!value_carried(header))
    core::unit_run_time_error(kPointUnit, "read",
                              "record 1: header value " + shown_value(header) +
                                  " is not a value the file can hold (finite, at most 99999 in magnitude)");
  if (flag != 0 && flag != 1)
    core::unit_run_time_error(kPointUnit, "read",
                              "record 1: orientation flag " + std::to_string(flag) + " is neither 0 nor 1");
  s.flag = flag;

  zonedata::fb_delete("$TMP/outil.res");
  crores(kResultUnit, 0, flag, header);

  zonedata::fb_delete("$TMP/zlmcon.tab");
  core::open_unit(kWorkTableUnit, core::resolved_name("$TMP/zlmcon.tab"), core::text_file(core::OpenStatus::replace));
  zonedata::fb_delete("$TMP/zlmcon.res");
  // The file is opened with status new, hence the deletion just before.
  core::open_unit(kWorkPointUnit, core::resolved_name("$TMP/zlmcon.res"), core::direct_file(kWorkRecord, core::OpenStatus::new_file));
  core::write_direct(kWorkPointUnit, 1, {header, flag});

  litab("$TMP/zlmfin.tab", table, count);
  // The check comes before elicrt and the copy, so lengths and arcs are computed only from values
  // already accepted.
  check_pass_records(table);
  elicrt(table, count, short_run_limit);
  // elicrt changes types but not the count, so this catches an empty table only; a table whose
  // passes were all dropped is caught after the second litab.
  if (count <= 0) core::ecerr(11, "No thing to do ");

  // Record 1 of the work file already holds the header and flag.
  int counter = 2;
  for (int i = 0; i < count; ++i) {
    const Pass& p = table[std::size_t(i)];
    if (p.type == 1) continue;
    const int first = counter;
    if (s.lead_mode == 3) {
      copy_with_arcs(p, counter);
    } else {
      for (int r = p.first; r <= p.last; ++r) {
        const PassRecord rec = read_pass_record(kPointUnit, r);
        ecenr(kWorkPointUnit, counter, rec.x, rec.y, rec.z, rec.code);
      }
    }
    // The line gives the range in the work file: a first pass of five records is listed as 2 to 6
    // and the next starts at 7. Arcs and dropped passes make these numbers differ from the
    // input's.
    core::write_list(kWorkTableUnit, {first, counter - 1, p.group, p.type});
  }
  core::close_unit(kPointUnit);
  core::close_unit(kWorkTableUnit);
  // The work table must be closed before it is read back. From here on, indices and record numbers
  // refer to the work files, not to the input.
  litab("$TMP/zlmcon.tab", table, count);
  // Every pass dropped: nothing to link either.
  if (count <= 0) core::ecerr(11, "No thing to do ");
}

}  // namespace passlink
