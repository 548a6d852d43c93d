// The projection kernel of the section sweep: tables, set-up and the sweep-line lists.
#include "sweep/kernel.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/fixed_text.h"
#include "core/hooks.h"
#include "core/ident.h"
#include "core/search.h"
#include "core/segmented.h"
#include "core/sort.h"
#include "core/status.h"
#include "core/trail.h"
#include "core/fileunits.h"

// Holds the tables of section segments and candidates and keeps the short lists that a sweep along
// u works from. iniproj resets a ProjectionState and has orseg normalise the segments; after that
// advance_lists, called with a growing u, rebuilds the lists whenever u passes a stored event. The
// coarse lists come from everything still live, and the fine lists are picked out of the coarse
// ones, so the coarse pass has to run first. Entries the sweep has passed are dropped for good,
// which is why u must not go back without a new iniproj. One process-wide kernel is made on first
// use, and its configuration is fixed from then on.
ZLM_IDENT("kernel.cpp ZLM")

namespace sweep {

namespace {

constexpr const char* kTooMany = "to many points call your support";

// Keeps a configured size of zero or less from making an empty table, so the first slot exists
// whatever the configuration says.
int at_least_one(int n) { return n < 1 ? 1 : n; }

}  // namespace

// ---------------------------------------------------------------------------------------
// Values.

float projection_epsilon() {
  float e = 1.0e-6f;
  // The float nearest to 1.0e-6 lies just below it (about 9.99999997e-7), so the next float up is
  // taken and the result is never under the double value.
  if (double(e) < 1.0e-6) e = std::nextafter(e, 1.0f);
  return e;
}

float projection_step(float tool_reach) {
  float s = tool_reach / 6.0f;
  if (s < 0.2f) s = 0.2f;
  if (s > 0.8f) s = 0.8f;
  return s;
}

core::FileStatus open_candidate_file(int unit, std::string_view name, core::FileStatus& st) {
  char buf[1024];
  core::FileStatus r = 0;
  core::resolve_name_f(name.data(), int(name.size()), buf, int(sizeof buf), r);
  // A name that is not found is no failure here, because the open below uses status unknown and
  // may create the file. Any other negative status goes back through both st and the return value,
  // with no open attempted.
  if (r < 0 && r != core::ZF_NOTFOUND) {
    st = r;
    return r;
  }
  const std::string full = core::trimmed_string(buf, int(sizeof buf));
  return core::open_unit(unit, full, core::direct_file(kCandidateRecordLength, core::OpenStatus::unknown), st);
}

void open_candidate_file(int unit, std::string_view name) {
  core::FileStatus st = 0;
  if (open_candidate_file(unit, name, st) < 0) core::unit_run_time_error(unit, "open", core::last_unit_error());
}

// ---------------------------------------------------------------------------------------
// Tables.

IntersectionTable::IntersectionTable(int capacity, int storage)
    : entries_(std::size_t(at_least_one(std::max(capacity, storage)))), capacity_(at_least_one(capacity)) {}

// The entry is written at count + 1, and count moves only once the fields are stored. Because the
// test is n >= capacity_, the last slot is never filled: a capacity of 100 takes 99 segments.
void IntersectionTable::append(int& count, float u1, float z1, float u2, float z2, int kind, float position) {
  const int n = count + 1;
  if (n >= capacity_ || n > int(entries_.size()) || n < 1) intersection_overflow(n, capacity_, position);
  SectionSegment& e = entries_[std::size_t(n - 1)];
  e.u1 = u1;
  e.z1 = z1;
  e.u2 = u2;
  e.z2 = z2;
  e.kind = std::int16_t(kind);
  count = n;
}

// Callers go on to index their tables straight after this call, so they depend on ecerr ending the
// run and not returning.
void intersection_overflow(int count, int capacity, float position) {
  core::print_list({"lrdim", count, capacity, kTooMany, position});
  core::ecmess("lrdim to many points call your support");
  core::ecmess("try to limit the window ");
  core::ecerr(100, "lr");
}

SegmentTable::SegmentTable(int capacity) : entries_(std::size_t(at_least_one(capacity))) {}

// Indices 1 to memory - 1 live in entries_, and an index from memory upwards is a record of the
// direct file on unit. With memory 1000, candidate 999 is in memory and candidate 1000 is on file.
CandidateTable::CandidateTable(int memory, int unit)
    : entries_(std::size_t(at_least_one(memory - 1))), memory_(at_least_one(memory)), unit_(unit) {}

void CandidateTable::swap(int a, int b) {
  if (a < memory_ && b < memory_) {
    std::swap(entries_[std::size_t(a - 1)], entries_[std::size_t(b - 1)]);
    return;
  }
  // At least one of the two is on file, so both are read before either is written; otherwise the
  // first put would destroy the value the second one needs.
  const Candidate ca = get(a);
  const Candidate cb = get(b);
  put(a, cb);
  put(b, ca);
}

// Five fields of four bytes at offsets 0 to 16, 20 bytes in all. decode_candidate must keep the
// same offsets, or records already written read back wrongly.
void encode_candidate(const Candidate& c, std::uint8_t out[kCandidateRecordLength]) {
  core::put_f32(out + 0, c.u);
  core::put_f32(out + 4, c.z);
  core::put_f32(out + 8, c.reach);
  core::put_f32(out + 12, c.d2);
  core::put_i32(out + 16, c.segment);
}

Candidate decode_candidate(const std::uint8_t in[kCandidateRecordLength]) {
  Candidate c;
  c.u = core::get_f32(in + 0);
  c.z = core::get_f32(in + 4);
  c.reach = core::get_f32(in + 8);
  c.d2 = core::get_f32(in + 12);
  c.segment = core::get_i32(in + 16);
  return c;
}

Candidate CandidateTable::read_record(int k) const {
  std::uint8_t b[kCandidateRecordLength];
  core::read_direct_bytes(unit_, k, b, sizeof b);
  return decode_candidate(b);
}

void CandidateTable::write_record(int k, const Candidate& c) const {
  std::uint8_t b[kCandidateRecordLength];
  encode_candidate(c, b);
  core::write_direct_bytes(unit_, k, b, sizeof b);
}

// Goes directly to record k of the process-wide kernel's file, even for an index that the table
// holds in memory. The first call also makes that kernel, after which configure_kernel is refused.
void licer(int k, float& u, float& z, float& reach, float& d2, int& segment) {
  const Candidate c = kernel().candidates().read_record(k);
  u = c.u;
  z = c.z;
  reach = c.reach;
  d2 = c.d2;
  segment = c.segment;
}

void eccer(int k, float u, float z, float reach, float d2, int segment) {
  kernel().candidates().write_record(k, Candidate{u, z, reach, d2, segment});
}

// ---------------------------------------------------------------------------------------
// The kernel.

ProjectionKernel::ProjectionKernel(const KernelConfig& config, const ToolTable* tools, const SweepOptions* options,
                                   PathPointTable* paths)
    : config_(config),
      tools_(tools ? tools : &tool_table()),
      options_(options ? options : &sweep_options()),
      paths_(paths ? paths : &path_points()),
      sections_(config.sections, config.section_storage),
      segments_(config.segments),
      candidates_(config.candidate_memory, config.candidate_unit),
      active_(std::size_t(at_least_one(config.active_sections))),
      order_(std::size_t(at_least_one(config.active_candidates))),
      keys_(std::size_t(at_least_one(config.active_candidates))),
      near_(std::size_t(at_least_one(config.near_candidates))),
      near_index_(at_least_one(config.near_candidates), config.near_streams_by_table),
      examined_(std::size_t(at_least_one(config.examined))) {}

namespace {

KernelConfig& process_kernel_config() {
  static KernelConfig c;
  return c;
}

bool& process_kernel_made() {
  static bool made = false;
  return made;
}

}  // namespace

// Works only before the first call of kernel(); later it changes nothing and returns false, since
// the tables have their sizes by then.
bool configure_kernel(const KernelConfig& config) {
  if (process_kernel_made()) return false;
  process_kernel_config() = config;
  return true;
}

ProjectionKernel& kernel() {
  static ProjectionKernel* const k = [] {
    process_kernel_made() = true;
    return new ProjectionKernel(process_kernel_config());  // never destroyed
  }();
  return *k;
}

// The layout has to match the three values passed: "(a3,i10,a50)" prints a word of up to three
// characters, the count, then the fixed text. The last argument is the word handed to ecerr with
// error 100.
void ProjectionKernel::list_overflow(const char* layout, const char* word, int count, const char* text) const {
  core::ecmess(core::internal_write(layout, {word, count, kTooMany}));
  core::ecmess("try to reduce the radius ");
  core::ecerr(100, text);
}

// ---- Set-up -------------------------------------------------------------------------------

void ProjectionKernel::iniproj(int section_count, int candidate_count, float position, ProjectionState& st,
                               float& emax, float& emin, float wmin, float wmax) {
  (void)emax;
  // Drops the path points of the previous section, as the table is shared and not owned by the
  // state.
  paths_->count = 0;
  st.refinement_state = 0;
  st.refinement_flag = 0;
  st.step = projection_step(options_->tool_reach);
  st.tolerance = 0.001f;
  st.epsilon = projection_epsilon();
  st.fine_width = kFineBand;
  st.coarse_width = kCoarseBand;
  st.start_bound = wmin - 1.0f;
  st.end_bound = wmax + 1.0f;
  st.u = wmin;
  st.live_sections = section_count;
  st.live_candidates = candidate_count;
  st.next_coarse = kNoEvent;
  st.next_fine = kNoEvent;
  st.coarse = 0;
  st.fine = 0;
  st.active = 0;
  st.near = 0;
  // Changes the caller's variable, so a second call with the same emin lowers it by another 0.01.
  emin -= 0.01f;
  if (options_->debug) core::print_list({" ki nkk", section_count, candidate_count, position});
  orseg(section_count);
}

// Fills the active list with 1 to count and turns each segment so that u1 <= u2, moving z along
// with its end: (5,1)-(2,3) becomes (2,3)-(5,1). The list scans test only u2 for passed and u1 for
// ahead, so they rely on this.
void ProjectionKernel::orseg(int count) {
  if (count > int(active_.size()) || count > sections_.storage_size())
    intersection_overflow(count, sections_.capacity(), bands_.position);
  for (int i = 1; i <= count; ++i) {
    active_[std::size_t(i - 1)] = i;
    SectionSegment& e = sections_[i];
    if (e.u1 > e.u2) {
      std::swap(e.u1, e.u2);
      std::swap(e.z1, e.z2);
    }
  }
}

// ---- Lists --------------------------------------------------------------------------------

void ProjectionKernel::actelem(float u, float W, int& live, float& next_event, int& coarse) {
  // The window reaches 2.0 past the band but the next rebuild is due 0.02 past it, so the list
  // still covers what lies ahead when that event comes. With u = 10 and W = 20 the event is 30.02
  // and the window runs from 8 to 32.
  next_event = u + W + 0.02f;
  const float lo = u - 2.0f;
  const float hi = u + W + 2.0f;
  OneBased list(active_);  // entry 1 at list[1]
  int n = 0;
  for (int k = 1; k <= live; ++k) {
    bool gone = false;
    // The last live entry takes the place of a passed one and may be passed itself, hence the
    // loop. When the passed entry was the last one, live falls below k and the scan ends.
    while (sections_[list[k]].u2 < lo) {
      list[k] = list[live];
      --live;
      if (live < k) {
        gone = true;
        break;
      }
    }
    if (gone) break;
    if (sections_[list[k]].u1 <= hi) {
      ++n;
      // Entries in the window gather at the front, 1 to n, and those still ahead stay behind them
      // up to live. The entry moved to k was already examined, so none is skipped.
      if (n != k) std::swap(list[n], list[k]);
    }
  }
  coarse = n;
}

// Partitions the front part of the active list that actelem chose, with a tighter window. Here
// live is the caller's coarse count, so dropping a section shortens the coarse list too.
void ProjectionKernel::actseg(float u, float W, int& live, float& next_event, int& fine) {
  next_event = u + W + 0.02f;
  const float lo = u - 1.1f;
  const float hi = u + W + 0.1f;
  OneBased list(active_);
  int n = 0;
  for (int k = 1; k <= live; ++k) {
    bool gone = false;
    for (;;) {
      SectionSegment& e = sections_[list[k]];
      if (!(e.u2 < lo)) break;
      // The drop is written into the section table itself, so the segment's real far end is lost
      // for the rest of this sweep.
      e.u2 = kDroppedEnd;
      list[k] = list[live];
      --live;
      if (live < k) {
        gone = true;
        break;
      }
    }
    if (gone) break;
    if (sections_[list[k]].u1 <= hi) {
      ++n;
      if (n != k) std::swap(list[n], list[k]);
    }
  }
  // A fine_sections of zero or less switches this limit off.
  if (config_.fine_sections > 0 && n > config_.fine_sections) list_overflow("(a3,i10,a50)", "nu", n, "lpoint");
  fine = n;
}

void ProjectionKernel::listcer(float c, float u, float W, int& live, float& next_event, int& active) {
  const int capacity = int(order_.size());
  float B = W;
  for (;;) {
    int n = 0;
    next_event = u + B + 0.02f;
    const float lo = u - 2.0f - c;
    const float hi = u + B + 2.0f + c;
    bool again = false;
    for (int k = 1; k <= live; ++k) {
      Candidate ck;
      if (!candidates_.take_live(k, live, lo, ck)) break;
      if (ck.u - ck.reach <= hi) {
        ++n;
        if (n != k) candidates_.swap(n, k);
        if (n > capacity) {
          // Too many candidates for the order list: the band is halved and the scan starts again,
          // keeping the removals already made. A band of 20 can shrink through 10, 5 and 2.5 to
          // 1.25, and only then is the overflow reported.
          if (B >= 2.0f && config_.halve_candidate_band) {
            B = B / 2.0f;
            again = true;
            break;
          }
          candidate_band_ = B;
          list_overflow("(a6,i10,a50)", "ncerm", n, "ncerm");
        }
      }
    }
    if (!again) {
      active = n;
      break;
    }
  }
  candidate_band_ = B;
  tricer(active);
}

// Orders the candidates by their top, z + reach. order_ holds positions in the candidate table, so
// candidates must not be swapped again until the next listcer has rebuilt it.
void ProjectionKernel::tricer(int count) {
  if (count > int(order_.size())) list_overflow("(a6,i10,a50)", "ncerm", count, "ncerm");
  for (int i = 1; i <= count; ++i) {
    const Candidate c = candidates_.get(i);
    keys_[std::size_t(i - 1)] = c.z + c.reach;
    order_[std::size_t(i - 1)] = i;
  }
  if (count < 1) return;
  core::triind(keys_.data(), order_.data(), 1, count);
  // Both arrays are reversed together so that keys_[i] still belongs to order_[i].
  std::reverse(order_.begin(), order_.begin() + count);
  std::reverse(keys_.begin(), keys_.begin() + count);
}

// Walks order_ in sequence, so the near list inherits its sorting. Passed candidates are squeezed
// out of order_ and keys_ in step, and active shrinks to match.
void ProjectionKernel::listnk(float c, float u, float W, int& active, float& next_event, int& near) {
  next_event = u + W + 0.02f;
  const float lo = u - 1.1f - c;
  const float hi = u + W + 0.1f + c;
  const int capacity = int(near_.size());
  int n = 0;
  int kept = 0;
  near_index_.clear();
  for (int e = 0; e < active; ++e) {
    const int k = order_[std::size_t(e)];
    const Candidate ck = candidates_.get(k);
    if (ck.u + ck.reach < lo) continue;  // passed: gone from the order for good
    if (ck.u - ck.reach <= hi) {
      if (n >= capacity) list_overflow("(a3,i10,a50)", "nk", n + 1, "cer");
      near_[std::size_t(n++)] = k;
    }
    order_[std::size_t(kept)] = k;
    keys_[std::size_t(kept)] = keys_[std::size_t(e)];
    ++kept;
  }
  active = kept;
  near = n;
  // The summary described the old list; the read count restarts too, so the new list has to earn
  // its own.
  near_index_ready_ = false;
  near_reads_ = 0;
}

// A list shorter than this is read whole by every search: walking its summary costs more
// than reading it.
constexpr int kSmallestSummarised = 512;

// Until the summary is made the index returned is the one listnk cleared, so the caller must be
// able to search without it. A list of 2000 needs 2024 reads first.
const NearIndex& ProjectionKernel::near_index_for(int near) {
  // Made once the searches on this list have read half its length and 1024 more: a list
  // that the searches leave early is never summarised, and the making costs no more than a
  // few times what they read before.
  if (config_.near_index && !near_index_ready_ && near >= kSmallestSummarised && near_reads_ >= near / 2 + 1024 &&
      near <= int(near_.size())) {
    near_index_.clear();
    for (int i = 0; i < near; ++i) {
      const int k = near_[std::size_t(i)];
      const Candidate ck = candidates_.get(k);
      near_index_.add(ck.u, ck.z, ck.reach, ck.d2, ck.segment, k);
    }
    near_index_.finish();
    near_index_ready_ = true;
  }
  return near_index_;
}

// Marks as fresh again the segments whose numbers stand in the first count slots of examined_; a
// count beyond the list's size is cut to it.
void ProjectionKernel::marqlist(int count) {
  if (count > int(examined_.size())) count = int(examined_.size());
  for (int i = 0; i < count; ++i) segments_[examined_[std::size_t(i)]].fresh = 1;
}

// Returns 2 when coarse and fine lists were rebuilt, 1 for the fine lists alone and 0 when u has
// not gone beyond either event.
int ProjectionKernel::advance_lists(ProjectionState& st, float c, float u) {
  if (u > st.next_coarse) {
    actelem(u, st.coarse_width, st.live_sections, st.next_coarse, st.coarse);
    // Must follow actelem, since both set next_coarse: a halved candidate band gives the earlier
    // event, and that one has to remain.
    listcer(c, u, st.coarse_width, st.live_candidates, st.next_coarse, st.active);
    actseg(u, st.fine_width, st.coarse, st.next_fine, st.fine);
    listnk(c, u, st.fine_width, st.active, st.next_fine, st.near);
    return 2;
  }
  if (u > st.next_fine) {
    actseg(u, st.fine_width, st.coarse, st.next_fine, st.fine);
    listnk(c, u, st.fine_width, st.active, st.next_fine, st.near);
    return 1;
  }
  return 0;
}

}  // namespace sweep
