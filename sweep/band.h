// The band of the section sweep: the geometry near the sections about to be computed, loaded
// from the prepared input files and the part base, and the driver of one section.
//
// Only a band of width at most W + 0.2 along the sweep axis is held (W = min(30 |step|,
// 100)). A band load (BandReload) fills three tables:
//
//   ElementTable       the elements of the band, numbered from 1: grid elements 1 .. g (the
//                      patches of $TMP/zlm1.tmp that lie within 3.0 of the band), then the
//                      contact elements g + 1 .. total (groups of contact points). Entries
//                      up to the memory capacity (19999) in memory, later ones in
//                      $TMP/tec.tmp (unit 18, direct, 48 bytes, record = element number).
//                      Grid record: 4 reals box, then ints nx, ny, grid index, kind, two
//                      reserved, first zlm2 record. Contact record: 4 reals box, ints start,
//                      end, slot, real tip radius. Zero bytes up to 48.
//   GridPointTable     x, y, z arrays of 300000 points: the points of the loaded grid
//                      elements from 1 on (while fewer than 296000 are loaded, keeping 10
//                      to spare); the reread area from 296000 on receives, at each section,
//                      the points of one element that was not loaded. The area holds 4000
//                      points, and grows at the first band load (which reads every record
//                      of zlm1.tmp) to the largest element of the file (the strip of a grid
//                      wider than 400 points is larger), as far as zlm2.tmp holds that
//                      element's points: an element whose count runs past the end of
//                      zlm2.tmp is error 100 "zlm1", never an allocation.
//   ContactPointTable  contact points, index from 1; up to 219999 in memory, from 220000 on
//                      in $TMP/bil.tmp (unit 19, direct, 20 bytes, 12 used). A point whose x
//                      is above 90000 separates the segments of a group.
//
// Contact groups come from the 3-D segments of $TMP/section.int and from the point lists of
// the part base; both are behind ContactModel, so that another build of the sweep can give
// its own contact model.
//
// Per section (trtsec): the limit intervals (intlim), the crossings of the grid elements
// whose box holds the position (intgrille), the candidate bands (bandsec), the segments of
// the contact elements whose box holds the position (bandelem, clipsdr), the crossings of the
// selected boundary curves (intcourb), then the projection strategy (dispproj).
//
// Elements and curves are found through an index made at each band load: buckets of
// element (or curve) numbers along the sweep axis, numbers ascending within a bucket, so that
// a section visits the same elements in the same order as a scan of the whole table would,
// and skips only those that fail the box test. The boxes of spilled elements are kept in
// memory for that purpose; the rest of a spilled entry is read from $TMP/tec.tmp only when
// the section uses it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sweep/kernel.h"
#include "sweep/strategies.h"

namespace sweep {

// The capacities and units of the band. The defaults are the program's.
struct BandConfig {
  int elements_in_memory = 19999;        // element numbers above it go to tec.tmp
  int grid_points = 300000;              // GridPointTable
  int grid_load_limit = 296000;          // the reread area starts here
  int contact_points_in_memory = 219999; // contact indices above it go to bil.tmp
  int selected_curves_in_memory = 5000;  // selected curves above it go to ftp3.tmp
  int curve_buffer = 1000000;            // entries of the curve-point buffer
  int base_list_points = 100000;         // points of one part-base list (licourb)
  int element_unit = 18;                 // $TMP/tec.tmp
  int contact_unit = 19;                 // $TMP/bil.tmp
  int grid_point_unit = 21;              // $TMP/zlm2.tmp
  int curve_box_unit = 41;               // $TMP/ftp1.tmp
  int curve_point_unit = 42;             // $TMP/ftp2.tmp
  int selected_curve_unit = 43;          // $TMP/ftp3.tmp
  int element_file_unit = 20;            // $TMP/zlm1.tmp, at each band load
  int segment_file_unit = 22;            // $TMP/section.int, at each band load
  bool tool_slots = true;                // the tool table is listed and slot 1 registered
                                         // at each band load (false: a build whose contact
                                         // model keeps no tool slots)
};

inline constexpr int kElementRecordLength = 48;
// The data bytes of a segment record of $TMP/section.int: x1, y1, z1, x2, y2, z2 (reals),
// the longest record its readers take.
inline constexpr std::size_t kSectionSegmentBytes = 24;

// The section's box test of an element: its box (xmin, xmax, ymin, ymax) holds the position
// on the sweep axis (x for direction 0, y for 1) and overlaps [wmin, wmax] across.
inline bool element_box_meets(const float* bx, bool d0, float position, float wmin, float wmax) {
  const float smin = d0 ? bx[0] : bx[2], smax = d0 ? bx[1] : bx[3];
  const float amin = d0 ? bx[2] : bx[0], amax = d0 ? bx[3] : bx[1];
  return smin <= position && position <= smax && wmax >= amin && wmin <= amax;
}
inline constexpr int kContactRecordLength = 20;

// ---------------------------------------------------------------------------------------
// Tables.

struct ElementEntry {
  float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  bool contact = false;
  // Grid elements.
  int nx = 0, ny = 0, grid_index = 0, kind = 0, reserved1 = 0, reserved2 = 0, first = 0;
  // Contact elements.
  int start = 0, end = 0, slot = 0;
  float tip_radius = 0;
  // Segment elements (a contact model's own form, after the box): the two ends of a
  // segment and a radius, 7 reals.
  bool segment_form = false;
  float from[3] = {0, 0, 0}, to[3] = {0, 0, 0};
  float radius = 0;
};

void encode_element_entry(const ElementEntry& e, std::uint8_t out[kElementRecordLength]);
ElementEntry decode_element_entry(const std::uint8_t in[kElementRecordLength], bool contact,
                                  bool segment_form = false);

class ElementTable {
 public:
  ElementTable(int memory, int unit);
  int memory_limit() const { return memory_; }
  int count() const { return int(boxes_.size()); }
  void clear() { boxes_.clear(); }
  // Stores entry count() + 1.
  int append(const ElementEntry& e);
  ElementEntry get(int n, bool contact, bool segment_form = false) const;
  // The box of entry n (kept in memory for every entry).
  const float* box(int n) const { return boxes_[std::size_t(n - 1)].v; }

 private:
  struct Box {
    float v[4];
  };
  std::vector<ElementEntry> entries_;
  std::vector<Box> boxes_;
  int memory_;
  int unit_;
};

class ContactPointTable {
 public:
  ContactPointTable(int memory, int unit);
  int memory_limit() const { return memory_; }
  void put(int k, float x, float y, float z);
  void get(int k, float& x, float& y, float& z) const;

 private:
  std::vector<float> xyz_;
  int memory_;
  int unit_;
};

struct GridPointTable {
  explicit GridPointTable(int capacity) : x(std::size_t(capacity)), y(std::size_t(capacity)), z(std::size_t(capacity)) {}
  std::vector<float> x, y, z;
};

// The running counts of a band (kept by the main program between loads).
struct BandCounts {
  int grid_points = 0;      // grid points loaded
  int elements = 0;         // ElementTable count (total)
  int grid_elements = 0;    // g
  int contact_points = 0;   // ContactPointTable: the last index used
  int groups = 0;           // contact groups
};

// Builds contact groups in the ContactPointTable and closes them into contact elements:
// the group of ajcycle, of the segments of section.int and of the part-base lists.
class GroupBuilder {
 public:
  GroupBuilder(ContactPointTable& points, ElementTable& elements, BandCounts& counts)
      : points_(points), elements_(elements), counts_(counts) {}
  // A new group at the next index, its box empty.
  void begin();
  // Adds a point; a point that is not a separator extends the box.
  void add(float x, float y, float z, bool extend_box);
  // The last index minus the group's start.
  int length() const { return counts_.contact_points - start_; }
  int start() const { return start_; }
  // Closes the group into a contact element, the box widened on its four sides.
  void close(float widen, int slot, float tip_radius);

 private:
  ContactPointTable& points_;
  ElementTable& elements_;
  BandCounts& counts_;
  int start_ = 1;
  float xmin_ = 0, xmax_ = 0, ymin_ = 0, ymax_ = 0;
};

// Groups a point list as ajcycle and the part-base reader do: leading separators (x above
// 90000) skipped; a point with x of 90000 or more closes the group when its last index
// minus its start exceeds 20 (the point not added; the next group starts after the
// separators that follow), else it is added as it stands; other points go through `point`
// (which may change them) and extend the box; the end closes the open group. next(x, y, z)
// gives the points in turn and false at the end of the list.
template <class Next, class Point>
void group_list(GroupBuilder& g, Next next, Point point, float widen, int slot, float tip_radius) {
  float x, y, z;
  for (;;) {
    // Step 2: leading separators.
    bool have = false;
    while (next(x, y, z)) {
      if (!(x > 90000.0f)) {
        have = true;
        break;
      }
    }
    if (!have) return;
    g.begin();
    bool closed = false;
    for (;;) {
      if (x >= 90000.0f) {
        if (g.length() > 20) {
          g.close(widen, slot, tip_radius);
          closed = true;
          break;
        }
        g.add(x, y, z, false);
      } else {
        point(x, y, z);
        g.add(x, y, z, true);
      }
      if (!next(x, y, z)) break;
    }
    if (!closed) {
      g.close(widen, slot, tip_radius);
      return;
    }
  }
}

// The pairing of the crossings of one curve run with a section, when there are more than
// two (two are one entry in the order found, fewer nothing): for each crossing j (u at most
// 90000) the first later one within 0.002 (|dz| + |du|) and j itself are removed (u :=
// 99999); the rest sorted by u; an odd count gives nothing, an even one the pairs 1-2,
// 3-4, ... in that order. `order` is work space.
template <class Emit>
void pair_run_crossings(std::vector<float>& U, std::vector<float>& Z, std::vector<int>& order, Emit emit) {
  const int e = int(U.size());
  for (int j = 0; j < e; ++j) {
    if (!(U[std::size_t(j)] <= 90000.0f)) continue;
    for (int q = j + 1; q < e; ++q) {
      if (std::fabs(Z[std::size_t(j)] - Z[std::size_t(q)]) + std::fabs(U[std::size_t(j)] - U[std::size_t(q)]) <=
          0.002f) {
        U[std::size_t(j)] = 99999.0f;
        U[std::size_t(q)] = 99999.0f;
        break;
      }
    }
  }
  order.resize(std::size_t(e));
  for (int j = 0; j < e; ++j) order[std::size_t(j)] = j;
  std::stable_sort(order.begin(), order.end(), [&](int p, int q) { return U[std::size_t(p)] < U[std::size_t(q)]; });
  int f = 0;
  for (int j = 0; j < e; ++j)
    if (U[std::size_t(j)] < 90000.0f) ++f;
  if (f % 2 != 0) return;
  for (int j = 0; j + 1 < f; j += 2) {
    const std::size_t p = std::size_t(order[std::size_t(j)]);
    const std::size_t q = std::size_t(order[std::size_t(j + 1)]);
    emit(U[p], Z[p], U[q], Z[q]);
  }
}

// ---------------------------------------------------------------------------------------
// The band and the section driver.

// What the main program hands to the band: the run's values.
struct BandRun {
  int direction = 0;
  float tip_radius = 0;       // clamped at 0
  float centre_offset = 0;    // with P(110) in the flat-area variant
  float tmax = 0;
  float scale = 1.0f;         // zone scale
  float config_value = 0;     // ?CFG/config.zlm
  bool usibrut = false;
  bool nobordpiece = false;
  float p9 = 0, p110 = 0;
  float xmin = 0, xmax = 0, ymin = 0, ymax = 0;  // window
  float safety = -99999.0f;  // the safety height, for a contact model that raises it itself
};

class Band;

// A part-base entity that a band load takes (the selection of sweep_entity, a list in
// baseusib.bas (kind 1, field 9, type 0) or in basevisu.bas (kind 2, field 8, type 3, not
// with nobordpiece), and its box in the computation frame accepted by chevseg against the
// widened band and window w), with its thickness: zone scale x field 7, plus the config
// value for type 3. The bases are open.
struct BandEntity {
  int kind = 0;        // 1 or 2
  int list_start = 0;  // the record before the list's first point
  int type = 0;        // 0 or 3
  float thickness = 0;
  float box_zmax = 0;  // of the box in the computation frame
};
bool band_entity(int n, const BandRun& r, const float w[6], BandEntity& e);
// The window w of a band load's contact groups (chevseg's six values): the band [low, high]
// along the sweep axis, then the run's window in y and in x, each widened by the centre
// offset, the tip radius and tmax.
void band_load_window(const BandRun& r, float low, float high, float w[6]);
// Point `at` of the entity's list (liptb or liptv): false when it cannot be read or ends the
// list (x rounds to 99998).
bool band_entity_point(const BandEntity& e, int at, float& x, float& y, float& z);

// The contact part of a band load and of a section.
class ContactModel {
 public:
  virtual ~ContactModel() = default;
  // Adds the contact groups of the band (after the grid elements).
  virtual void load(Band& band, float low, float high) = 0;
  // Adds the section's contact segments to the kernel (after bandsec): returns nothing,
  // counts the candidates.
  virtual void section(Band& band, float position, float wmin, float wmax, int& candidates) = 0;
  // Once, before the first band load (the run's values are in band.run()).
  virtual void start(Band& /*band*/) {}
  // A model with a per-section driver of its own runs the whole section (its tables and its
  // strategy) and returns true; false leaves the section to the band's driver.
  virtual bool drive(Band& /*band*/, float /*position*/, float /*wmin*/, float /*wmax*/, StrategyArgs& /*args*/) {
    return false;
  }
};

// Contact groups from section.int and the part-base point lists, contact elements walked
// per section (the model of sweepfin2).
class GroupContactModel : public ContactModel {
 public:
  void load(Band& band, float low, float high) override;
  void section(Band& band, float position, float wmin, float wmax, int& candidates) override;

 private:
  void segments(Band& band, float w[6]);
  void base_curves(Band& band, float w[6]);
};

class Band {
 public:
  Band(const BandConfig& config, ProjectionKernel& kernel, std::unique_ptr<ContactModel> contacts = nullptr);

  const BandConfig& config() const { return config_; }
  ProjectionKernel& kernel() { return kernel_; }
  ContactModel& contacts() { return *contacts_; }
  ElementTable& elements() { return elements_; }
  ContactPointTable& contact_points() { return contact_points_; }
  GridPointTable& grid() { return grid_; }
  BandCounts& counts() { return counts_; }
  SelectedCurveTable& curves() { return curves_; }
  BandRun& run() { return run_; }
  int segment_flag = 0;  // 1 from the first band whose section.int is not empty

  // The band load for [low, high] along the sweep axis.
  void reload(float low, float high);
  // Its first step alone: the boundary curves of the band selected (selcourb) and indexed.
  void select_curves(float low, float high);

  // The per-section driver; the strategy's arguments in `args` (position, emin, emax and
  // the counts are filled here).
  void trtsec(float position, float wmin, float wmax, StrategyArgs& args);
  // trtsec's two halves: the section's tables filled (crossings, candidates, the arguments),
  // and the strategy of the projection mode run on them.
  void fill_section(float position, float wmin, float wmax, StrategyArgs& args);
  void dispproj(StrategyArgs& args);

  // The crossings of the selected boundary curves with the section (rotation: the curves'
  // points are turned by rot2d first, and the crossings get kind 101; intcourbr).
  void intcourb(float position, int& count, const float* rotation = nullptr);

  // The element index: the element numbers of [first, last] whose box may hold `position`
  // along the sweep axis, ascending. The caller still makes the box test.
  const std::vector<int>& elements_at(float position, bool contact);
  const std::vector<int>& curves_at(float position);

  // The crossings of grid element e with the section under the kind given (an element
  // whose points were not loaded is first reread into the reread area).
  void intgrille_element(const ElementEntry& e, float position, int& count, int kind);

 private:
  // selcourb alone; the index is made after it (select_curves) or at the end of the load.
  void pick_curves(float low, float high);
  void load_grid_elements(float low, float high);
  // The points of an element of zlm2.tmp, through the reread buffer, into the
  // GridPointTable from index `at` (0-based) on.
  void read_grid_points(const sweepprep::SweepElementRecord& rec, std::size_t at);
  // The points the reread area holds (the configured area, or the largest element met).
  long long reread_capacity() const;
  // Grows the reread area (and the grid arrays after the load limit) to an element of n
  // points, when the grid-point file holds them all; false with the reason otherwise.
  bool grow_reread_area(const sweepprep::SweepElementRecord& rec, long long n, std::string& why);
  void build_index(float low, float high);

  BandConfig config_;
  ProjectionKernel& kernel_;
  std::unique_ptr<ContactModel> contacts_;
  ElementTable elements_;
  ContactPointTable contact_points_;
  GridPointTable grid_;
  BandCounts counts_;
  SelectedCurveTable curves_;
  BandRun run_;

  // The index.
  struct Index {
    float origin = 0, width = 1;
    int buckets = 0;
    std::vector<std::vector<int>> grid, contact, curve;
    std::vector<int> all_grid, all_contact, all_curve;  // positions outside the buckets
  } index_;
  std::vector<sweepprep::SweepGridPointRecord> reread_;
  std::vector<float> crossing_u_, crossing_z_;
  std::vector<int> crossing_order_;
};

// The band of the run (made by the main program; null before).
Band*& current_band();

}  // namespace sweep
