// The projection kernel of the section sweep: its per-section tables, the sweep-line lists
// over them, and the set-up of a section.
//
// Along one section the projection strategies move the tool centre from sample to sample
// in increasing abscissa u and ask, at each sample, how high the tool must stand. Two kinds
// of geometry answer:
//   section segments  2-D pieces in the section plane (offset-surface cuts, boundary-curve
//                     crossings, boundary intervals), in the IntersectionTable; their height
//                     at u is read directly (hautseg, sweep/contact.h);
//   contact segments  3-D segments near the section that the tool touches with its profile,
//                     in the SegmentTable, sampled into the CandidateTable (contelem).
// The kernel never scans them whole: sweep-line lists at two levels, a coarse band 50 long
// and a fine band 3 long, are rebuilt only when the sample passes an event abscissa, and the
// candidates are kept in decreasing order of the height at which they can hold the tool, so
// that the contact search can stop early.
//
// Tables (all indexed from 1, holding the current section only; capacities below, each
// injectable through KernelConfig for the tests, the defaults being the program's):
//   IntersectionTable  SectionSegment entries (sweep/passfiles.h): u1, z1, u2, z2, kind
//                      (40 boundary interval with heights 99998.0, 100 offset surface, 3 wall,
//                      4 flat outline). A section stops the run when its count reaches
//                      100000 (error 100 "lr", checked at every append); the table holds
//                      400000 entries so that the section output can split segments in it.
//                      The count belongs to the per-section driver.
//   SegmentTable       ContactSegment entries, 600000, count held with the table; more is
//                      error 100 "tabsdr" (sweep/crossings.h).
//   CandidateTable     Candidate entries: positions below 300000 in memory, positions from
//                      300000 on as record (position) of $TMP/cer.tmp (unit 28, direct, 20
//                      bytes: u, z, reach, d2 as 4-byte reals and the segment as a 4-byte
//                      integer, little-endian). The count belongs to the per-section driver.
// Lists (32-bit indices):
//   SectionActiveList  (100000) IntersectionTable indices: the first `live` are the entries
//                      not yet passed; the coarse sweep moves those of the coarse band to the
//                      front (count coarse), the fine sweep those of the fine band to the
//                      front of those (count fine).
//   CandidateOrder     (300000) with a parallel key array: the active candidates by
//                      decreasing z + reach.
//   NearCandidateList  (300000) the candidates of CandidateOrder in the fine band, in order.
//   examined list      (600000) the contact segments whose fresh flag was cleared at the
//                      current sample.
//
// Per sample a strategy calls (advance_lists does the first two steps):
//   u > next coarse event:  actelem, listcer, actseg, listnk;
//   else u > next fine event:  actseg, listnk;
//   then hautseg, contelem (or contelemp), choixz (sweep/contact.h).
//
// Overflows stop the run through the error trail with an 80-character line "(a6,i10,a50)"
// or "(a3,i10,a50)" (the table word, the count, "to many points call your support") sent
// with ecmess, then ecmess "try to reduce the radius ", then ecerr 100:
//   listcer  more than 300000 active candidates with the band below 2.0   "ncerm" / "ncerm"
//   listnk   more than 300000 near candidates                              "nk"    / "cer"
//
// Every real is a 4-byte float and the arithmetic is done in float (the circle clipping of
// the contact search excepted, which is done in double). The kernel is one object per
// process (kernel()); the tests make their own with small capacities. Its tables are
// allocated once, at construction; nothing is allocated per sample.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sweep/nearindex.h"
#include "sweep/options.h"
#include "sweep/passfiles.h"
#include "sweep/tooltable.h"
#include "sweepprep/sweepfiles.h"

namespace sweep {

// ---------------------------------------------------------------------------------------
// Entries and names.

// A contact segment: start point in section coordinates (x = the coordinate constant along
// the section, y = the abscissa u, z the height) and the vector to its end (dx >= 0).
struct ContactSegment {
  float x1 = 0, y1 = 0, z1 = 0;
  float dx = 0, dy = 0, dz = 0;
  std::int16_t slot = 0;   // tool slot whose profile touches it
  std::int16_t fresh = 1;  // 1 while not examined at the current sample
};

// A candidate sample point of a contact segment.
struct Candidate {
  float u = 0;      // abscissa
  float z = 0;      // height
  float reach = 0;  // half-width along u within which the tool can touch it
  float d2 = 0;     // squared distance from the section plane
  int segment = 0;  // SegmentTable index
};

inline constexpr int kCandidateUnit = 28;
inline constexpr int kCandidateRecordLength = 20;
inline constexpr const char* kCandidateFileName = "$TMP/cer.tmp";
inline constexpr int kLimitUnit = 29;  // $TMP/zlmlim.tmp, opened by the main program

inline constexpr float kNoHeight = -99999.0f;      // nothing under the tool
inline constexpr float kGapHeight = 99999.0f;      // a sample where the tool does not cut
inline constexpr float kNoEvent = -999999.0f;      // the events of a new section
inline constexpr float kDroppedEnd = -999999.0f;   // u2 of a section segment passed by the
                                                   // fine sweep
inline constexpr float kCoarseBand = 50.0f;
inline constexpr float kFineBand = 3.0f;

// Opens $TMP/cer.tmp (or the name given) on the unit as the main program does: direct,
// records of 20 bytes, whether or not it exists. Without a status a failure is the unit
// layer's run-time error.
core::FileStatus open_candidate_file(int unit, std::string_view name, core::FileStatus& st);
void open_candidate_file(int unit = kCandidateUnit, std::string_view name = kCandidateFileName);

// The capacities and units of a kernel. The defaults are the program's.
struct KernelConfig {
  int sections = 100000;            // a section's IntersectionTable count must stay below it
  int section_storage = 400000;     // entries the IntersectionTable holds
  int active_sections = 100000;     // SectionActiveList
  int segments = 600000;            // SegmentTable
  int candidate_memory = 300000;    // the first CandidateTable position kept in cer.tmp
  int active_candidates = 300000;   // CandidateOrder
  int near_candidates = 300000;     // NearCandidateList
  int examined = 600000;            // examined-segment list
  int fine_sections = 0;            // fine list of section segments at most (0: the active
                                    // list's capacity); more stops the run with "lpoint"
  bool halve_candidate_band = true; // listcer halves its band when CandidateOrder is full
  bool near_index = true;           // listnk summarises the near list (sweep/nearindex.h);
                                    // off, every contact search reads every candidate
  bool near_streams_by_table = false;  // its streams by runs of table positions, not by
                                       // segment (the first-generation contact points)
  int candidate_unit = kCandidateUnit;
  int limit_unit = kLimitUnit;
  bool operator==(const KernelConfig&) const = default;
};

// The per-section projection state that a strategy keeps; iniproj sets it up.
struct ProjectionState {
  int refinement_state = 0;
  int refinement_flag = 0;
  float step = 0.0f;           // r/6 clamped to [0.2, 0.8], r the tool reach
  float tolerance = 0.0f;      // 0.001
  float epsilon = 0.0f;        // the nearest single-precision value above 1e-6
  float fine_width = 0.0f;     // 3.0
  float coarse_width = 0.0f;   // 50.0
  float start_bound = 0.0f;    // window minimum across - 1.0
  float end_bound = 0.0f;      // window maximum across + 1.0
  float u = 0.0f;              // current abscissa: the window minimum across
  int live_sections = 0;       // section segments not yet passed
  int live_candidates = 0;     // candidates not yet passed
  float next_coarse = kNoEvent;
  float next_fine = kNoEvent;
  // The list counts of the last sweeps (advance_lists keeps them; a strategy that calls
  // the list routines itself may keep them elsewhere).
  int coarse = 0;  // section segments of the coarse band
  int fine = 0;    // section segments of the fine band
  int active = 0;  // candidates of the coarse band (CandidateOrder count); the program
                   // keeps it in its candidate count
  int near = 0;    // NearCandidateList count
};

// The squared-distance epsilon of the adaptive projection.
float projection_epsilon();
// The kernel step for a tool reach r: r/6 clamped to [0.2, 0.8].
float projection_step(float tool_reach);

// ---------------------------------------------------------------------------------------
// Tables.

class IntersectionTable {
 public:
  IntersectionTable(int capacity, int storage);

  int capacity() const { return capacity_; }
  int storage_size() const { return int(entries_.size()); }
  // Entry i (1 .. storage size; unchecked: the lists hold only indices that were written).
  SectionSegment& operator[](int i) { return entries_[std::size_t(i - 1)]; }
  const SectionSegment& operator[](int i) const { return entries_[std::size_t(i - 1)]; }
  // The whole storage, entry 1 first (for the section output, which splits segments in it).
  std::span<SectionSegment> storage() { return entries_; }

  // Appends an entry after the count's entries: when the new count reaches the capacity the
  // run stops with the section table's report (intersection_overflow) for that count and
  // the section position.
  void append(int& count, float u1, float z1, float u2, float z2, int kind, float position);

 private:
  std::vector<SectionSegment> entries_;
  int capacity_;
};

// The section table's report: the console line "lrdim", the count, the capacity, "to many
// points call your support" and the position (free format), ecmess "lrdim to many points
// call your support" and "try to limit the window ", then ecerr 100 "lr".
[[noreturn]] void intersection_overflow(int count, int capacity, float position);

class SegmentTable {
 public:
  explicit SegmentTable(int capacity);
  int capacity() const { return int(entries_.size()); }
  int count = 0;
  ContactSegment& operator[](int g) { return entries_[std::size_t(g - 1)]; }
  const ContactSegment& operator[](int g) const { return entries_[std::size_t(g - 1)]; }

 private:
  std::vector<ContactSegment> entries_;
};

// Positions below `memory` in memory, from it on records of the scratch file on `unit`.
class CandidateTable {
 public:
  CandidateTable(int memory, int unit);
  int memory_limit() const { return memory_; }
  int unit() const { return unit_; }

  bool in_memory(int k) const { return k < memory_; }
  Candidate get(int k) const {
    if (k < memory_) return entries_[std::size_t(k - 1)];
    return read_record(k);
  }
  void put(int k, const Candidate& c) {
    if (k < memory_) {
      entries_[std::size_t(k - 1)] = c;
    } else {
      write_record(k, c);
    }
  }
  void swap(int a, int b);

  // The candidate at position k of the first `live` once the passed ones (u + reach below
  // lo) are gone: each passed one is replaced by the last live one and live decreases.
  // False when none is left at k (live < k).
  bool take_live(int k, int& live, float lo, Candidate& ck) {
    ck = get(k);
    while (ck.u + ck.reach < lo) {
      if (live != k) {
        ck = get(live);
        put(k, ck);
      }
      --live;
      if (live < k) return false;
    }
    return true;
  }

  // Record k of the scratch file (licer / eccer).
  Candidate read_record(int k) const;
  void write_record(int k, const Candidate& c) const;

 private:
  std::vector<Candidate> entries_;
  int memory_;
  int unit_;
};

// The 20 bytes of a scratch record.
void encode_candidate(const Candidate& c, std::uint8_t out[kCandidateRecordLength]);
Candidate decode_candidate(const std::uint8_t in[kCandidateRecordLength]);

// ---------------------------------------------------------------------------------------
// The kernel.

// The kernel's lists of indices: the sections live at the current position, the candidates
// in their order along the section, and the candidates near the current abscissa.
using SectionActiveList = std::vector<int>;
using CandidateOrder = std::vector<int>;
using NearCandidateList = std::vector<int>;

// A one-based view of a list: entry k (from 1) stands at [k - 1] of the storage, so that
// no pointer is ever formed before the storage's start.
class OneBased {
 public:
  explicit OneBased(std::vector<int>& storage) : data_(storage.data()) {}
  int& operator[](int k) const { return data_[std::size_t(k) - 1]; }

 private:
  int* data_;
};

class ProjectionKernel {
 public:
  // A kernel with its tables allocated; the tool table, the options and the path table are
  // those given (the process-wide ones when null).
  explicit ProjectionKernel(const KernelConfig& config = {}, const ToolTable* tools = nullptr,
                            const SweepOptions* options = nullptr, PathPointTable* paths = nullptr);
  ProjectionKernel(const ProjectionKernel&) = delete;
  ProjectionKernel& operator=(const ProjectionKernel&) = delete;

  const KernelConfig& config() const { return config_; }
  const ToolTable& tools() const { return *tools_; }
  const SweepOptions& options() const { return *options_; }
  PathPointTable& paths() { return *paths_; }

  IntersectionTable& sections() { return sections_; }
  SegmentTable& segments() { return segments_; }
  CandidateTable& candidates() { return candidates_; }

  // ---- Set-up (this file) --------------------------------------------------------------

  // Sets up the section: the path table is emptied; the state takes its initial values
  // (step from the tool reach of the options, tolerance 0.001, epsilon, bands 3.0 and 50.0,
  // bounds wmin - 1.0 and wmax + 1.0, u := wmin, the live counts, both events -999999.0);
  // emin is lowered by 0.01 in place; orseg. With the debug flag the console line " ki nkk"
  // with the two counts and the position.
  void iniproj(int section_count, int candidate_count, float position, ProjectionState& st, float& emax,
               float& emin, float wmin, float wmax);

  // For i = 1 .. count: list entry i := i, and the ends of entry i exchanged when u1 > u2.
  // A count beyond the list's capacity is the section table's report.
  void orseg(int count);

  // ---- Lists -----------------------------------------------------------------------------

  // Coarse sweep of the section segments over SectionActiveList[1..live]: next event :=
  // u + W + 0.02; an entry whose u2 < u - 2.0 is replaced by the last live one (live
  // decreases); one whose u1 <= u + W + 2.0 joins the front (count coarse).
  void actelem(float u, float W, int& live, float& next_event, int& coarse);

  // Fine sweep over SectionActiveList[1..live], live being the coarse count (decreased in
  // place): the same with u - 1.1 and u + W + 0.1; an entry dropped here gets u2 :=
  // -999999.0. With a fine-list limit in the config, a fine count beyond it is the report
  // "(a3,i10,a50)" "nu" / "lpoint".
  void actseg(float u, float W, int& live, float& next_event, int& fine);

  // Coarse sweep of the candidates over CandidateTable[1..live] with band B := W: next event
  // := u + B + 0.02; a candidate with u + reach < u - 2.0 - c is replaced by the last live
  // one; one with u - reach <= u + B + 2.0 + c is moved to the front (count active). More
  // than the CandidateOrder capacity: B is halved and the sweep starts again while B >= 2.0
  // (the candidates dropped stay dropped), else the "ncerm" report; without halving in the
  // config the report comes at once. Then tricer(active).
  void listcer(float c, float u, float W, int& live, float& next_event, int& active);

  // CandidateOrder := 1..count sorted by decreasing z + reach (triind ascending, then
  // reversed; the key array follows).
  void tricer(int count);

  // Fine selection: next event := u + W + 0.02; over CandidateOrder[1..active], a candidate
  // with u + reach < u - 1.1 - c is passed (removed, the order of the rest kept, active
  // becomes the rest's count); one with u - reach <= u + W + 0.1 + c joins
  // NearCandidateList (count near). More than its capacity is the "nk" report.
  void listnk(float c, float u, float W, int& active, float& next_event, int& near);

  // Sets fresh back to 1 for the first `count` segments of the examined list.
  void marqlist(int count);

  // The list updates of one sample at abscissa u (c: the centre offset of tool slot 1):
  // when u > next coarse event actelem, listcer, actseg, listnk; otherwise when u > next
  // fine event actseg, listnk. The counts are those of the state (actseg works on the
  // coarse count, listnk on the active count); actelem and listcer both set the next coarse
  // event, listcer last (so a halved candidate band brings the next coarse sweep nearer),
  // actseg and listnk the next fine event. Returns 2, 1 or 0 for the levels rebuilt.
  int advance_lists(ProjectionState& st, float c, float u);

  // ---- Crossings, clipping and limits (sweep/crossings.h) -------------------------------

  void intlim(float position, float extent_min_in, float extent_max_in, float& extent_min_out,
              float& extent_max_out, int direction, int& count);
  void intgrille(int nx, int ny, int first, int kind, float position, std::span<const float> xs,
                 std::span<const float> us, std::span<const float> zs, int& count);
  void bandsec(float centre_offset, float position, float tip_radius, float across_min, float across_max);
  void bandelem(float centre_offset, float position, float tip_radius, int type, float u_min, float u_max);
  void clipsdr(int& candidate_count, float x1, float u1, float z1, float x2, float u2, float z2, int slot);
  void bandseg(int& candidate_count, float x, float u, float z, int segment, int type);
  void elimseg(int count, int candidate_count);

  // ---- Contact heights (sweep/contact.h) ------------------------------------------------

  void hautseg(int fine, float u, float& h, int& forbidden, int& kind, int& index, float& end);
  void contelem(float u, float centre_offset, int near, float& h, int& kind, int& index);
  void contelemp(float u, float centre_offset, int near, float& h, int& kind, int& index);
  bool contpt(int slot, float u, int segment, float start[3], float end[3], float h);
  bool contseg(int slot, const float start[3], const float end[3], float& h);
  void choixz(float& h, float floor, float& clearance, float max_height, int& kind, int forbidden, float u,
              float extent_max, float extent_min, int& index) const;

  // ---- State for the strategies and the tests -------------------------------------------

  std::span<const int> active_list() const { return active_; }      // SectionActiveList
  std::span<const int> candidate_order() const { return order_; }   // CandidateOrder
  std::span<const float> order_keys() const { return keys_; }       // its keys
  std::span<const int> near_list() const { return near_; }          // NearCandidateList
  // The summary of the near list of the last listnk for a search over its first `near`
  // positions: made (sweep/nearindex.h) once the searches on the list have read half its
  // length and 1024 more; until then it serves no search (count 0), which then reads every
  // candidate.
  const NearIndex& near_index_for(int near);
  // Candidates read by the contact searches (contelem, contelemp, contelem1), since
  // construction, and since the last listnk.
  long long candidates_read() const { return candidates_read_; }
  void count_candidates_read(long long n) {
    candidates_read_ += n;
    near_reads_ += n;
  }
  std::span<const int> examined_list() const {                      // of the last query
    return std::span<const int>(examined_).first(std::size_t(examined_count_));
  }
  int examined_count() const { return examined_count_; }

  // A list's overflow report: the 80-character line of the layout with the word, the count
  // and "to many points call your support" (ecmess), ecmess "try to reduce the radius ",
  // then ecerr 100 with the text.
  [[noreturn]] void list_overflow(const char* layout, const char* word, int count, const char* text) const;

  // The band of the last listcer (W, or W halved).
  float candidate_band() const { return candidate_band_; }
  // Height queries made by hautseg (the main program prints it with the debug flag).
  long long height_queries() const { return height_queries_; }
  // Contact segments clipped by contpt, since construction.
  long long contact_examinations() const { return contact_examinations_; }

  // The band values of the current section (bandsec, bandelem).
  struct Bands {
    float position = 0.0f;
    float rho1 = 0.0f, rho1_sq = 0.0f, offset1 = 0.0f;  // slot 1: centre offset + tip radius
    float cand_x_min = 0.0f, cand_x_max = 0.0f;        // strict
    float cand_u_min = 0.0f, cand_u_max = 0.0f;        // inclusive
    float rho = 0.0f;                                   // the element's tool
    float seg_x_min = 0.0f, seg_x_max = 0.0f;           // strict
    float seg_u_min = 0.0f, seg_u_max = 0.0f;
    int type = 0;
  };
  const Bands& bands() const { return bands_; }

 private:
  template <bool Flat>
  void contelem_impl(float u, int near, float& h, int& kind, int& index);

  KernelConfig config_;
  const ToolTable* tools_;
  const SweepOptions* options_;
  PathPointTable* paths_;

  IntersectionTable sections_;
  SegmentTable segments_;
  CandidateTable candidates_;

  SectionActiveList active_;    // entry 1 at [0]
  CandidateOrder order_;
  std::vector<float> keys_;     // its keys
  NearCandidateList near_;
  NearIndex near_index_;        // of near_ (near_index_for)
  bool near_index_ready_ = false;
  long long near_reads_ = 0;    // candidates read since listnk
  std::vector<int> examined_;   // examined segments
  int examined_count_ = 0;

  Bands bands_;
  float candidate_band_ = 0.0f;
  long long height_queries_ = 0;
  long long contact_examinations_ = 0;
  long long candidates_read_ = 0;

  std::vector<sweepprep::LimitEdgeRecord> limit_edges_;  // intlim's work lists
  std::vector<float> limit_list_;
  std::vector<int> elim_order_;
};

// The kernel of the run, with the program's capacities (made on first use, never
// destroyed).
ProjectionKernel& kernel();

// The capacities the kernel of the run is made with; false (nothing changed) once it has
// been made. A build of the sweep with other capacities calls it before first use.
bool configure_kernel(const KernelConfig& config);

// ---------------------------------------------------------------------------------------
// The routines on the process-wide kernel, in the program's form.

inline void iniproj(int section_count, int candidate_count, float position, ProjectionState& st, float& emax,
                    float& emin, float wmin, float wmax) {
  kernel().iniproj(section_count, candidate_count, position, st, emax, emin, wmin, wmax);
}
inline void orseg(int count) { kernel().orseg(count); }
inline void actelem(float u, float W, int& live, float& next_event, int& coarse) {
  kernel().actelem(u, W, live, next_event, coarse);
}
inline void actseg(float u, float W, int& live, float& next_event, int& fine) {
  kernel().actseg(u, W, live, next_event, fine);
}
inline void listcer(float c, float u, float W, int& live, float& next_event, int& active) {
  kernel().listcer(c, u, W, live, next_event, active);
}
inline void tricer(int count) { kernel().tricer(count); }
inline void listnk(float c, float u, float W, int& active, float& next_event, int& near) {
  kernel().listnk(c, u, W, active, next_event, near);
}
inline void marqlist(int count) { kernel().marqlist(count); }

// Record k of $TMP/cer.tmp (unit 28): read into / written from the five fields. A failure
// is the unit layer's run-time error.
void licer(int k, float& u, float& z, float& reach, float& d2, int& segment);
void eccer(int k, float u, float z, float reach, float d2, int segment);

}  // namespace sweep
