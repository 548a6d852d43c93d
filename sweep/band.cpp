// The band of the section sweep and the per-section driver.
#include "sweep/band.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "core/ident.h"
#include "core/numeric.h"
#include "core/search.h"
#include "core/segmented.h"
#include "core/trail.h"
#include "core/fileunits.h"
#include "sweep/contact.h"
#include "sweep/corners.h"
#include "sweep/crossings.h"
#include "sweep/curvelists.h"
#include "sweep/tooltable.h"
#include "zonedata/partbase.h"
#include "zonedata/transfer.h"

// Keeps the elements, contact points and curves that lie near one band of sweep positions, and
// turns them into the crossings and contact candidates of a section. A reload fills the tables in
// a fixed order, grid elements before contact elements, because the boundary kept in counts_ is
// what tells the two apart afterwards; the position index is built last, over the finished tables.
// For each section, trtsec first offers the work to the contact model, and otherwise gathers into
// the kernel's section and hands over to the projection that the options choose. Large tables
// spill from memory to direct-access units under the same 1-based numbers.
ZLM_IDENT("band.cpp ZLM")

namespace sweep {

namespace {

// Callers rely on this not returning: entity_list_start, for one, goes straight on to use the
// value it has just rejected here.
[[noreturn]] void bad_input(const std::string& what, const char* word) {
  core::ecmess(what);
  core::ecerr(100, word);
}

// Stored as x, y and z between contact segments. GroupContactModel::section takes any x above
// 90000 as a break, so a real contact abscissa has to stay at or below that.
constexpr float kSeparator = 99999.0f;

}  // namespace

// ---------------------------------------------------------------------------------------
// ElementTable.

void encode_element_entry(const ElementEntry& e, std::uint8_t out[kElementRecordLength]) {
  // Which fields follow the box depends on the form, and the forms differ in length, so clearing
  // the record first gives the bytes that a form leaves unused a fixed value.
  for (int i = 0; i < kElementRecordLength; ++i) out[i] = 0;
  core::put_f32(out + 0, e.xmin);
  core::put_f32(out + 4, e.xmax);
  core::put_f32(out + 8, e.ymin);
  core::put_f32(out + 12, e.ymax);
  // The three forms share the bytes from 16 on and the record carries no mark of its form. The
  // segment form wins over contact here, and decode_element_entry tests in the same order.
  if (e.segment_form) {
    for (int i = 0; i < 3; ++i) {
      core::put_f32(out + 16 + 4 * i, e.from[i]);
      core::put_f32(out + 28 + 4 * i, e.to[i]);
    }
    core::put_f32(out + 40, e.radius);
  } else if (e.contact) {
    core::put_i32(out + 16, e.start);
    core::put_i32(out + 20, e.end);
    core::put_i32(out + 24, e.slot);
    core::put_f32(out + 28, e.tip_radius);
  } else {
    core::put_i32(out + 16, e.nx);
    core::put_i32(out + 20, e.ny);
    core::put_i32(out + 24, e.grid_index);
    core::put_i32(out + 28, e.kind);
    core::put_i32(out + 32, e.reserved1);
    core::put_i32(out + 36, e.reserved2);
    core::put_i32(out + 40, e.first);
  }
}

// The flags must be those the entry was encoded with: a contact entry decoded without its flag
// would give its start, end and slot back as nx, ny and grid_index.
ElementEntry decode_element_entry(const std::uint8_t in[kElementRecordLength], bool contact, bool segment_form) {
  ElementEntry e;
  e.xmin = core::get_f32(in + 0);
  e.xmax = core::get_f32(in + 4);
  e.ymin = core::get_f32(in + 8);
  e.ymax = core::get_f32(in + 12);
  e.contact = contact;
  e.segment_form = segment_form;
  if (segment_form) {
    for (int i = 0; i < 3; ++i) {
      e.from[i] = core::get_f32(in + 16 + 4 * i);
      e.to[i] = core::get_f32(in + 28 + 4 * i);
    }
    e.radius = core::get_f32(in + 40);
  } else if (contact) {
    e.start = core::get_i32(in + 16);
    e.end = core::get_i32(in + 20);
    e.slot = core::get_i32(in + 24);
    e.tip_radius = core::get_f32(in + 28);
  } else {
    e.nx = core::get_i32(in + 16);
    e.ny = core::get_i32(in + 20);
    e.grid_index = core::get_i32(in + 24);
    e.kind = core::get_i32(in + 28);
    e.reserved1 = core::get_i32(in + 32);
    e.reserved2 = core::get_i32(in + 36);
    e.first = core::get_i32(in + 40);
  }
  return e;
}

// A negative memory size counts as 0, which sends each entry to the unit.
ElementTable::ElementTable(int memory, int unit) : memory_(memory < 0 ? 0 : memory), unit_(unit) {
  entries_.resize(std::size_t(memory_));
}

// The box is kept in memory for each entry, even when the rest goes to the unit, so a box test
// costs no read. The record number equals the entry number: with room for 2 entries, the third is
// written as record 3 and records 1 and 2 stay unwritten.
int ElementTable::append(const ElementEntry& e) {
  const int n = count() + 1;
  boxes_.push_back(Box{{e.xmin, e.xmax, e.ymin, e.ymax}});
  if (n <= memory_) {
    entries_[std::size_t(n - 1)] = e;
  } else {
    std::uint8_t rec[kElementRecordLength];
    encode_element_entry(e, rec);
    core::write_direct_bytes(unit_, n, rec, sizeof rec);
  }
  return n;
}

// The flags matter just for entries read from the unit; one held in memory comes back as it was
// appended, whatever the caller passes. Numbers start at 1.
ElementEntry ElementTable::get(int n, bool contact, bool segment_form) const {
  if (n <= memory_) return entries_[std::size_t(n - 1)];
  std::uint8_t rec[kElementRecordLength];
  core::read_direct_bytes(unit_, n, rec, sizeof rec);
  return decode_element_entry(rec, contact, segment_form);
}

// ---------------------------------------------------------------------------------------
// ContactPointTable.

ContactPointTable::ContactPointTable(int memory, int unit) : memory_(memory < 0 ? 0 : memory), unit_(unit) {
  xyz_.resize(std::size_t(memory_) * 3);
}

// Point k is 1-based and takes three floats from index (k - 1) * 3, so point 4 starts at 9. Beyond
// the memory part the same k is the record number in the unit.
void ContactPointTable::put(int k, float x, float y, float z) {
  if (k <= memory_) {
    float* p = &xyz_[std::size_t(k - 1) * 3];
    p[0] = x;
    p[1] = y;
    p[2] = z;
    return;
  }
  std::uint8_t rec[kContactRecordLength] = {};
  core::put_f32(rec + 0, x);
  core::put_f32(rec + 4, y);
  core::put_f32(rec + 8, z);
  core::write_direct_bytes(unit_, k, rec, sizeof rec);
}

void ContactPointTable::get(int k, float& x, float& y, float& z) const {
  if (k <= memory_) {
    const float* p = &xyz_[std::size_t(k - 1) * 3];
    x = p[0];
    y = p[1];
    z = p[2];
    return;
  }
  std::uint8_t rec[kContactRecordLength];
  core::read_direct_bytes(unit_, k, rec, sizeof rec);
  x = core::get_f32(rec + 0);
  y = core::get_f32(rec + 4);
  z = core::get_f32(rec + 8);
}

// ---------------------------------------------------------------------------------------
// Groups.

void GroupBuilder::begin() {
  // The group will start at the next point to be added. The box starts inside out, so the first
  // point that extends it sets both the lower and the upper limits.
  start_ = counts_.contact_points + 1;
  xmin_ = 99999.0f;
  ymin_ = 99999.0f;
  xmax_ = -99999.0f;
  ymax_ = -99999.0f;
}

// Separators are added with extend_box false; otherwise their 99999 coordinates would stretch the
// box and the group would be met at positions far from its segments.
void GroupBuilder::add(float x, float y, float z, bool extend_box) {
  if (extend_box) {
    if (x < xmin_) xmin_ = x;
    if (x > xmax_) xmax_ = x;
    if (y < ymin_) ymin_ = y;
    if (y > ymax_) ymax_ = y;
  }
  counts_.contact_points += 1;
  points_.put(counts_.contact_points, x, y, z);
}

// Appends the points added since begin as one contact element. begin must be called again before
// the next group, or that group would start at the old first point. With no points added, end is
// start - 1 and the box stays inside out.
void GroupBuilder::close(float widen, int slot, float tip_radius) {
  ElementEntry e;
  e.contact = true;
  e.xmin = xmin_ - widen;
  e.xmax = xmax_ + widen;
  e.ymin = ymin_ - widen;
  e.ymax = ymax_ + widen;
  e.start = start_;
  e.end = counts_.contact_points;
  e.slot = slot;
  e.tip_radius = tip_radius;
  elements_.append(e);
  counts_.elements = elements_.count();
  counts_.groups += 1;
}

// ---------------------------------------------------------------------------------------
// The band.

Band*& current_band() {
  // Returned by reference so that a caller can set the pointer as well as read it; it is null
  // until then.
  static Band* band = nullptr;
  return band;
}

Band::Band(const BandConfig& config, ProjectionKernel& kernel, std::unique_ptr<ContactModel> contacts)
    : config_(config),
      kernel_(kernel),
      contacts_(contacts ? std::move(contacts) : std::make_unique<GroupContactModel>()),
      elements_(config.elements_in_memory, config.element_unit),
      contact_points_(config.contact_points_in_memory, config.contact_unit),
      grid_(config.grid_points),
      curves_(config.selected_curves_in_memory, config.curve_buffer, config.selected_curve_unit) {
  // With 1000 grid points and a load limit of 800 this gives room for 200 points. An element of
  // that size, reread from index 799, ends at index 998 and so still fits grid_.
  reread_.resize(std::size_t(std::max(0, config.grid_points - config.grid_load_limit)));
}

long long Band::reread_capacity() const { return (long long)reread_.size(); }

// Makes room to reread an element of n points, in the buffer and in the grid arrays behind it. On
// false, why holds the reason, and load_grid_elements ends the run with it.
bool Band::grow_reread_area(const sweepprep::SweepElementRecord& rec, long long n, std::string& why) {
  if (n <= reread_capacity()) return true;
  // Only as far as the grid-point file holds the element's points: its last point must be
  // there, so that a damaged count never asks for more memory than the file's own size.
  sweepprep::SweepGridPointRecord last;
  FileStatus st = 0;
  if (sweepprep::read_grid_point(config_.grid_point_unit, rec.first + n - 1, last, st) < 0) {
    why = "zlm2.tmp ends before its last point (" + sweepprep::sweep_file_error() + ")";
    return false;
  }
  // Zero-based index where intgrille_element puts a reread element. With a load limit of 800 and
  // 500 points, indexes 799 to 1298 are used, so the arrays need 1299 places; the max keeps them
  // from shrinking when they are longer already.
  const std::size_t load = std::size_t(std::max(0, config_.grid_load_limit - 1));
  const std::size_t arrays = std::max(grid_.x.size(), load + std::size_t(n));
  try {
    reread_.resize(std::size_t(n));
    grid_.x.resize(arrays);
    grid_.y.resize(arrays);
    grid_.z.resize(arrays);
  } catch (const std::bad_alloc&) {
    why = "no memory for " + std::to_string(n) + " points";
    return false;
  }
  return true;
}

// Changes the curve selection while the elements stay loaded. The index has to be rebuilt with it,
// because it holds curve numbers that are positions in the old selection.
void Band::select_curves(float low, float high) {
  pick_curves(low, high);
  build_index(low, high);
}

// The band bounds limit the box along the sweep axis, x for direction 0 and y otherwise; the run's
// own window limits the other axis.
void Band::pick_curves(float low, float high) {
  const BandRun& r = run_;
  float bx0, bx1, by0, by1;
  if (r.direction == 0) {
    bx0 = low;
    bx1 = high;
    by0 = r.ymin;
    by1 = r.ymax;
  } else {
    bx0 = r.xmin;
    bx1 = r.xmax;
    by0 = low;
    by1 = high;
  }
  curves_.select(config_.curve_box_unit, config_.curve_point_unit, bx0, bx1, by0, by1,
                 kernel_.options().debug != 0);
}

// Replaces the contents of the band. Counts and elements are cleared together, since new grid
// indexes and contact point numbers are derived from the counts.
void Band::reload(float low, float high) {
  SweepOptions& o = sweep_options();
  const BandRun& r = run_;
  pick_curves(low, high);
  counts_ = BandCounts{};
  elements_.clear();
  if (o.debug && config_.tool_slots) listunit();
  load_grid_elements(low, high);
  // Taken between the two loads: element numbers up to this count are grid elements and those
  // above it are contact elements, which is how build_index sorts them.
  counts_.grid_elements = elements_.count();
  counts_.elements = elements_.count();
  if (!o.section) contacts_->load(*this, low, high);
  counts_.elements = elements_.count();
  // Must come after the contact load, which may raise enlarged_tip_radius to the largest margin
  // plus radius it meets.
  if (config_.tool_slots) {
    int slot = 0;
    enrout(o.enlarged_tip_radius, r.centre_offset, 0.0f, 5, slot);
  }
  if (o.debug) {
    core::print_list({"nb de po    ", counts_.grid_points, config_.grid_load_limit});
    core::print_list({"nb de el    ", counts_.elements, config_.elements_in_memory + 1});
    core::print_list({"nb de ce    ", counts_.contact_points - 1, config_.contact_points_in_memory + 1});
    core::print_list({"nb de cy    ", counts_.groups});
    core::print_list({"       "});
  }
  build_index(low, high);
}

void Band::load_grid_elements(float low, float high) {
  const BandRun& r = run_;
  const int unit = config_.element_file_unit;
  FileStatus st = 0;
  if (sweepprep::open_sweep_file(unit, sweepprep::SweepFile::elements, st) < 0)
    core::unit_run_time_error(unit, "open", sweepprep::sweep_file_error());
  for (;;) {
    sweepprep::SweepElementRecord rec;
    bool decoded = false;
    if (sweepprep::read_element(unit, rec, st, &decoded) < 0) {
      if (st == core::ZF_EOF) break;
      // Only the end mark ends the element list: a record that does not read (broken
      // framing, a short or empty record, an end mark that bytes follow) would leave the
      // elements after it out of the band with nothing said. The unit layer's run-time
      // error naming the file.
      if (!decoded) core::unit_run_time_error();
      if (st == core::ZF_READ && sweepprep::element_point_count(rec) == 0 && (rec.nx < 1 || rec.ny < 1 || rec.first < 1))
        bad_input("zlm1.tmp: " + sweepprep::sweep_file_error(), "zlm1");
      break;
    }
    const long long n = sweepprep::element_point_count(rec);
    // A count below 1 stops at the first test, so this text remains the reason; otherwise
    // grow_reread_area replaces it when it fails.
    std::string why = "no points";
    if (n < 1 || !grow_reread_area(rec, n, why))
      bad_input("zlm1.tmp: an element of " + std::to_string(rec.nx) + " x " + std::to_string(rec.ny) +
                    " points from record " + std::to_string(rec.first) + " does not fit the reread area of " +
                    std::to_string(reread_capacity()) + ": " + why,
                "zlm1");
    // s is the sweep axis and a the axis across it, so one test serves both directions.
    const float smin = r.direction == 0 ? rec.xmin : rec.ymin;
    const float smax = r.direction == 0 ? rec.xmax : rec.ymax;
    const float amin = r.direction == 0 ? rec.ymin : rec.xmin;
    const float amax = r.direction == 0 ? rec.ymax : rec.xmax;
    const float wmin = r.direction == 0 ? r.ymin : r.xmin;
    const float wmax = r.direction == 0 ? r.ymax : r.xmax;
    // Elements up to 3.0 outside the band or the window are kept. For a band of 10 to 20, one
    // starting at 22.9 is loaded and one starting at 23.5 is skipped.
    if (high + 3.0f < smin || low - 3.0f > smax || wmax + 3.0f < amin || wmin - 3.0f > amax) continue;
    ElementEntry e;
    e.xmin = rec.xmin;
    e.xmax = rec.xmax;
    e.ymin = rec.ymin;
    e.ymax = rec.ymax;
    e.nx = rec.nx;
    e.ny = rec.ny;
    e.kind = sweepprep::element_kind(rec);
    e.reserved1 = rec.reserved1;
    e.reserved2 = rec.reserved2;
    e.first = rec.first;
    e.grid_index = counts_.grid_points + 1;
    // An element that does not fit with 10 points to spare is entered without its points, and
    // grid_index equal to the limit marks it for rereading. With a limit of 1000 and 900 points
    // loaded, 90 more fit and 91 do not. A loaded element starts at least 10 below the limit, so
    // its index is never taken for the mark. The count does not move for a marked element, so a
    // smaller one after it can still be loaded.
    if (counts_.grid_points + n + 10 > config_.grid_load_limit) {
      e.grid_index = config_.grid_load_limit;
    } else {
      read_grid_points(rec, std::size_t(counts_.grid_points));
      counts_.grid_points += int(n);
    }
    elements_.append(e);
  }
  core::close_unit(unit);
}

// Reads the element into the reread buffer, then spreads it over the three arrays from the
// zero-based index at, overwriting what was there. The buffer must already hold the element's
// point count, which grow_reread_area has seen to during the load.
void Band::read_grid_points(const sweepprep::SweepElementRecord& rec, std::size_t at) {
  FileStatus st = 0;
  if (sweepprep::read_element_points(config_.grid_point_unit, rec, reread_.data(), reread_.size(), st) < 0)
    bad_input("zlm2.tmp: " + sweepprep::sweep_file_error(), "zlm2");
  const std::size_t n = std::size_t(sweepprep::element_point_count(rec));
  for (std::size_t i = 0; i < n; ++i) {
    grid_.x[at + i] = reread_[i].x;
    grid_.y[at + i] = reread_[i].y;
    grid_.z[at + i] = reread_[i].z;
  }
}

void Band::build_index(float low, float high) {
  Index& x = index_;
  const bool d0 = run_.direction == 0;
  // Buckets of about 0.5 along [low - 4, high + 4], at most 4096 of them. Band bounds that
  // are no numbers or too far apart to be carried (the sweep refuses such steps and
  // windows before its loop) give one bucket and the lists of everything.
  x.origin = std::min(low, high) - 4.0f;
  // For a band of 10 to 20 the origin is 6 and the span 18, which gives 36 + 1 = 37 buckets of
  // about 0.486. The extra bucket keeps the width from exceeding 0.5 until the cap of 4096 is
  // reached.
  const float span = std::fabs(high - low) + 8.0f;
  int parts = 0;
  x.buckets = core::truncate_checked(span / 0.5f, parts) ? std::max(1, std::min(4096, parts + 1)) : 1;
  x.width = span / float(x.buckets);
  if (!std::isfinite(x.origin) || !(x.width > 0.0f) || !std::isfinite(x.width)) {
    x.origin = 0.0f;
    x.width = 0.0f;  // every position falls outside: the lists of everything
    x.buckets = 1;
  }
  // Clearing the inner lists, instead of making new ones, keeps their memory for the next band.
  auto reset = [&](std::vector<std::vector<int>>& b) {
    b.resize(std::size_t(x.buckets));
    for (auto& v : b) v.clear();
  };
  reset(x.grid);
  reset(x.contact);
  reset(x.curve);
  x.all_grid.clear();
  x.all_contact.clear();
  x.all_curve.clear();
  // An item always enters the list of everything, and then each bucket its extent touches. Items
  // are added in rising number order, so the lists give them in table order.
  auto add = [&](std::vector<std::vector<int>>& b, std::vector<int>& all, int n, float smin, float smax) {
    all.push_back(n);
    if (!(smax >= smin)) return;
    if (!(x.width > 0.0f)) return;
    float f0 = (smin - x.origin) / x.width, f1 = (smax - x.origin) / x.width;
    // Within the buckets only (a box that is no number is in the lists of everything alone).
    if (!(f1 >= 0.0f) || !(f0 < float(x.buckets)) || !(f0 <= f1)) return;
    // The limits are clamped before the conversion to int, because converting a float outside the
    // int range is undefined. With origin 6 and width 0.486, an extent of 5 to 7 gives about -2.06
    // and 2.06, hence buckets 0 to 2.
    const int b0 = f0 < 0.0f ? 0 : int(f0);
    const int b1 = f1 >= float(x.buckets) ? x.buckets - 1 : int(f1);
    for (int k = b0; k <= b1; ++k) b[std::size_t(k)].push_back(n);
  };
  for (int n = 1; n <= elements_.count(); ++n) {
    const float* bx = elements_.box(n);
    const bool contact = n > counts_.grid_elements;
    add(contact ? x.contact : x.grid, contact ? x.all_contact : x.all_grid, n, d0 ? bx[0] : bx[2], d0 ? bx[1] : bx[3]);
  }
  for (int k = 1; k <= curves_.count(); ++k) {
    const SelectedCurve& c = curves_.box(k);
    add(x.curve, x.all_curve, k, d0 ? c.xmin : c.ymin, d0 ? c.xmax : c.ymax);
  }
}

// A bucket lists what touches any part of its width, and a position outside the buckets or not a
// number gets the list of everything. Callers must therefore still test each box against the
// position. The reference holds until the index is next built.
const std::vector<int>& Band::elements_at(float position, bool contact) {
  const Index& x = index_;
  const float f = x.width > 0.0f ? (position - x.origin) / x.width : -1.0f;
  if (!(f >= 0.0f && f < float(x.buckets))) return contact ? x.all_contact : x.all_grid;
  return (contact ? x.contact : x.grid)[std::size_t(int(f))];
}

const std::vector<int>& Band::curves_at(float position) {
  const Index& x = index_;
  const float f = x.width > 0.0f ? (position - x.origin) / x.width : -1.0f;
  if (!(f >= 0.0f && f < float(x.buckets))) return x.all_curve;
  return x.curve[std::size_t(int(f))];
}

void Band::intgrille_element(const ElementEntry& e, float position, int& count, int kind) {
  int first = e.grid_index;
  // Marked elements all share the one area from the load limit on, so each reread overwrites the
  // previous one and the points must be used before the next marked element is handled.
  if (first >= config_.grid_load_limit) {
    sweepprep::SweepElementRecord rec;
    rec.nx = e.nx;
    rec.ny = e.ny;
    rec.first = e.first;
    read_grid_points(rec, std::size_t(config_.grid_load_limit - 1));
    first = config_.grid_load_limit;
  }
  // The coordinate arrays are swapped for the other direction, so the kernel receives the sweep
  // axis first in both cases.
  const bool d0 = run_.direction == 0;
  kernel_.intgrille(e.nx, e.ny, first, kind, position, d0 ? grid_.x : grid_.y, d0 ? grid_.y : grid_.x, grid_.z, count);
}

// Gathers one section in args without projecting it. The limits, the grid elements and the curves
// go on from the same crossings count; contact candidates are counted apart.
void Band::fill_section(float position, float wmin, float wmax, StrategyArgs& args) {
  const SweepOptions& o = kernel_.options();
  const bool d0 = run_.direction == 0;
  int crossings = 0;
  int candidates = 0;
  float a = 0, b = 0;
  kernel_.intlim(position, wmin, wmax, a, b, run_.direction, crossings);
  if (o.debug) core::print_list({"debut inter surface", elements_.count(), config_.elements_in_memory + 1});
  for (int n : elements_at(position, false)) {
    // The index gives neighbours by bucket, so this box test decides, and it spares reading an
    // entry from the unit when the box misses.
    if (!element_box_meets(elements_.box(n), d0, position, wmin, wmax)) continue;
    intgrille_element(elements_.get(n, false), position, crossings, o.flat_area ? 3 : 100);
  }
  if (o.debug) core::print_list({"debut seg ijcyl,ij,npp ", counts_.grid_elements + 1, elements_.count(), crossings});
  float c1, r1;
  int t1;
  kernel_.tools().lioutil(1, c1, r1, t1);
  kernel_.bandsec(c1, position, r1, wmin, wmax);
  contacts_->section(*this, position, wmin, wmax, candidates);
  if (o.debug) {
    core::print_list({"debut des ftp npp,npc ", crossings, candidates, 1});
    core::print_list({" "});
  }
  intcourb(position, crossings);
  // Tested once all sources have added their crossings; a count equal to the capacity is already
  // treated as an overflow.
  if (crossings >= kernel_.sections().capacity()) intersection_overflow(crossings, kernel_.sections().capacity(), position);

  // dispproj.
  args.set_section(candidates, crossings, position, a, b, segment_flag, c1, wmin, wmax);
}

// A contact model whose drive returns true has dealt with the whole section itself, so neither the
// gathering nor the projection runs.
void Band::trtsec(float position, float wmin, float wmax, StrategyArgs& args) {
  if (contacts_->drive(*this, position, wmin, wmax, args)) return;
  fill_section(position, wmin, wmax, args);
  dispproj(args);
}

// The flat-area option is tested first and overrides the projection mode; a mode that is neither
// adaptive nor corner gets the simple projection. args must have been filled by fill_section.
void Band::dispproj(StrategyArgs& args) {
  const SweepOptions& o = kernel_.options();
  const float position = args.position;
  if (o.flat_area) {
    projplat(kernel_, args);
  } else if (o.projection_mode == kProjectionAdaptive) {
    projsec(kernel_, args);
    finpass(kernel_.paths(), position, args.orientation, args.tolerance, args.level_step);
    ecpass(kernel_.paths(), position, args.orientation);
  } else if (o.projection_mode == kProjectionCorner) {
    int n = projsec(kernel_, args);
    SweepCornerOps ops;
    concoin_with(ops, kernel_.paths(), position, n, o.corner_output != 0);
  } else {
    projsimp(kernel_, args);
  }
}

// Cuts the selected curves at the position and appends the crossings in pairs. A curve is stored
// as runs, each a count record followed by that many points, and a count of 0 ends it. A rotation,
// when given, is applied to each point before the cut.
void Band::intcourb(float position, int& count, const float* rotation) {
  const SweepOptions& o = kernel_.options();
  const bool d0 = run_.direction == 0;
  const sweepprep::CurveFiles& files = curves_.files();
  const int limit = curves_.buffer_limit();
  for (int k : curves_at(position)) {
    const SelectedCurve& box = curves_.box(k);
    const float smin = d0 ? box.xmin : box.ymin, smax = d0 ? box.xmax : box.ymax;
    if (!(smin <= position && position <= smax)) continue;
    const SelectedCurve c = k <= curves_.memory_capacity() ? box : curves_.get(k);
    int kind = 4;
    // An xmin below -90000 is a mark and not an extent. Outlines get kind 4 in flat area and 3
    // under MODE_OPT, other curves the reverse; with neither option both get 4, and a rotation
    // makes it 101 whatever was chosen.
    const bool outline = c.xmin < -90000.0f;
    if (o.flat_area)
      kind = outline ? 4 : 3;
    else if (o.MODE_OPT)
      kind = outline ? 3 : 4;
    if (rotation) kind = 101;

    // Positions up to the buffer limit come from memory and later ones from the file, so a single
    // run may be read partly from each.
    auto entry = [&](long long pos, float& x, float& y, float& z) {
      if (pos <= limit) {
        if (pos < 1 || pos > curves_.buffer_size()) bad_input("ftp2.tmp: a curve runs past its buffer", "ftp2");
        const sweepprep::CurvePointRecord& p = curves_.buffer(int(pos));
        x = p.x;
        y = p.y;
        z = p.z;
        return;
      }
      sweepprep::CurvePointRecord p;
      FileStatus st = 0;
      if (files.read_point(pos, p, st) < 0) bad_input("ftp2.tmp: " + sweepprep::sweep_file_error(), "ftp2");
      x = p.x;
      y = p.y;
      z = p.z;
    };
    // In the buffer a count is held as the x of a point record, hence the rounding. It is checked
    // against the buffer size before the points are walked, so that a damaged count ends in error
    // 100 instead of a read past the curve.
    auto run_count = [&](long long pos) {
      if (pos <= limit) {
        float x, y, z;
        entry(pos, x, y, z);
        const long long m = std::lround(x);
        if (m < 0 || pos + m > curves_.buffer_size()) bad_input("ftp2.tmp: a run count passes its curve", "ftp2");
        return int(m);
      }
      int m = 0;
      FileStatus st = 0;
      if (files.read_count(pos, m, st) < 0) bad_input("ftp2.tmp: " + sweepprep::sweep_file_error(), "ftp2");
      return m;
    };

    long long pos = c.start + 1;
    for (;;) {
      const int m = run_count(pos);
      if (m == 0) break;
      crossing_u_.clear();
      crossing_z_.clear();
      float px = 0, py = 0, pz = 0;
      for (int i = 1; i <= m; ++i) {
        float x, y, z;
        entry(pos + i, x, y, z);
        if (rotation) rot2dp(x, y, rotation);
        // A z above 90000 is a gap: neither the segment leading to such a point nor the one
        // leaving it is cut. The point still becomes the previous one below, which is what rejects
        // the second segment.
        if (i > 1 && pz <= 90000.0f && z <= 90000.0f) {
          float xa = d0 ? px : py, ua = d0 ? py : px;
          float xb = d0 ? x : y, ub = d0 ? y : x;
          float u = 0, zz = 0;
          int ok = 0;
          intplan(xa, ua, pz, xb, ub, z, position, u, zz, ok);
          if (ok) {
            crossing_u_.push_back(u);
            crossing_z_.push_back(zz);
          }
        }
        px = x;
        py = y;
        pz = z;
      }
      // Steps over the count record and its points: a count of 3 at position 5 puts the next count
      // at 9.
      pos += m + 1;
      const int e = int(crossing_u_.size());
      // Crossings are used in pairs. Two are appended in the order found, more are first matched
      // by pair_run_crossings, and a run that meets the position just once adds nothing.
      if (e == 2) {
        kernel_.sections().append(count, crossing_u_[0], crossing_z_[0], crossing_u_[1], crossing_z_[1], kind, position);
      } else if (e > 2) {
        pair_run_crossings(crossing_u_, crossing_z_, crossing_order_, [&](float u1, float z1, float u2, float z2) {
          kernel_.sections().append(count, u1, z1, u2, z2, kind, position);
        });
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// Part-base entities of a band load.

namespace {

// The list of entity n from its list field (`field`, 1-based): the field rounded names the
// record of the list's first point, and the list start is the record before it. False for
// 0 (no list); a field that names no record (below 1 once rounded, no number, beyond the int
// range) is the base's error 100.
bool entity_list_start(int n, int field, float value, int& start) {
  const int first = core::nearest_or(value, -1);
  if (first == 0) return false;
  if (first < 1)
    bad_input("basepart.bas: entity " + std::to_string(n) + ": the list field " + std::to_string(field) + " =" +
                  core::list_text({value}) + " names no record",
              "basepart.bas");
  // Readers step forward before they read, as base_curves does with ++at: a field of 5 gives start
  // 4, and the first point read is record 5.
  start = first - 1;
  return true;
}

}  // namespace

// Decides whether entity n takes part in the band and fills e if so. Kind 1 takes its list from
// field 9, kind 2 from field 8 unless nobordpiece is set, and other kinds are passed over. e may
// be partly filled when the result is false.
bool band_entity(int n, const BandRun& r, const float w[6], BandEntity& e) {
  float rec[zonedata::kEntityFields];
  if (!sweep_entity(n, r.usibrut, rec)) return false;
  e.kind = zonedata::field_int(rec[0]);
  int start = 0;
  if (e.kind == 1 && entity_list_start(n, 9, rec[8], start)) {
    e.type = 0;
  } else if (e.kind == 2 && !r.nobordpiece && entity_list_start(n, 8, rec[7], start)) {
    e.type = 3;
  } else {
    return false;
  }
  e.list_start = start;
  zonedata::Box6 box, cbox;
  FileStatus st = 0;
  zonedata::lidim(n, box, st);
  check_part_base(st, "basedim.bas");
  if (st != 0) return false;
  // The box is brought into the CAD frame before it meets the window; base_curves brings the
  // points into that same frame.
  zonedata::trfbox(box, cbox, zonedata::FRAME_CAD);
  int ok = 0;
  // The box is tested through its diagonal, from the lower to the upper corner, with the routine
  // that also tests the segments of section.int.
  chevseg(cbox.xmin, cbox.ymin, cbox.xmax, cbox.ymax, w[0], w[1], w[2], w[3], w[4], w[5], r.direction, ok);
  if (!ok) return false;
  e.box_zmax = cbox.zmax;
  e.thickness = r.scale * rec[6];
  if (e.type == 3) e.thickness += r.config_value;
  return true;
}

// Returns false at the end of the list, which is an x that rounds to 99998, or on a read status
// that check_part_base lets through. The coordinates have been written by then and must not be
// used as a point.
bool band_entity_point(const BandEntity& e, int at, float& x, float& y, float& z) {
  FileStatus s = 0;
  if (e.kind == 1)
    zonedata::liptb(at, x, y, z, s);
  else
    zonedata::liptv(at, x, y, z, s);
  check_part_base(s, e.kind == 1 ? "baseusib.bas" : "basevisu.bas");
  if (s != 0) return false;
  return std::lround(x) != 99998;
}

// Widens the band and the run's window by the farthest reach of the tool. With offset 5, tip
// radius 2 and tmax 1 the allowance is 8, so a band of 10 to 20 becomes 2 to 28. The order is
// sweep axis, y, x, whatever the direction.
void band_load_window(const BandRun& r, float low, float high, float w[6]) {
  const float allowance = r.centre_offset + r.tip_radius + r.tmax;
  w[0] = low - allowance;
  w[1] = high + allowance;
  w[2] = r.ymin - allowance;
  w[3] = r.ymax + allowance;
  w[4] = r.xmin - allowance;
  w[5] = r.xmax + allowance;
}

// ---------------------------------------------------------------------------------------
// The contact model of sweepfin2.

void GroupContactModel::load(Band& band, float low, float high) {
  // Both loaders use this one window. Each has its own GroupBuilder, but the point numbers run on
  // from one to the other through the band's counts.
  float w[6];
  band_load_window(band.run(), low, high, w);
  segments(band, w);
  base_curves(band, w);
}

void GroupContactModel::segments(Band& band, float w[6]) {
  SweepOptions& o = sweep_options();
  const BandRun& r = band.run();
  const int unit = band.config().segment_file_unit;
  FileStatus st = 0;
  if (core::open_unit(unit, core::resolved_name("$TMP/section.int"), core::segmented_input(kSectionSegmentBytes),
                      st) < 0) {
    // A missing file has no segments; one that is there and cannot be opened is not that.
    if (core::resolved_exists("$TMP/section.int")) core::unit_run_time_error();
    return;
  }
  float s[6];
  // A file without a first record leaves before any tool slot is made and without touching
  // segment_flag.
  if (core::read_record(unit, {&s[0], &s[1], &s[2], &s[3], &s[4], &s[5]}, st) < 0) {
    core::close_unit(unit);
    return;
  }
  // The radius is the tip radius plus 0.1, and anything under 0.2 becomes 0.22: a tip of 0.05
  // gives 0.22, a tip of 3 gives 3.1.
  float rp = std::fabs(r.tip_radius + 0.1f);
  if (rp < 0.2f) rp = 0.22f;
  int slot = 0;
  enrout(rp, r.centre_offset, 0.0f, 3, slot);
  o.enlarged_tip_radius = std::max(o.enlarged_tip_radius, o.margin + rp);
  band.segment_flag = 1;
  GroupBuilder g(band.contact_points(), band.elements(), band.counts());
  g.begin();
  int since_close = 0;
  // Groups are found by their box, so it is widened by the tool's reach plus 1.0; otherwise a
  // section beside a segment, yet within reach of the tool, would miss it.
  const float widen = r.centre_offset + rp + 1.0f;
  for (;;) {
    ++since_close;
    int ok = 0;
    chevseg(s[0], s[1], s[3], s[4], w[0], w[1], w[2], w[3], w[4], w[5], r.direction, ok);
    if (ok) {
      // Both ends and a separator are stored for each segment, so that section does not join the
      // end of one segment to the start of the next.
      g.add(s[0], s[1], s[2], true);
      g.add(s[3], s[4], s[5], true);
      g.add(kSeparator, kSeparator, kSeparator, false);
      if (g.length() >= 100) {
        g.close(widen, slot, rp);
        g.begin();
        since_close = 0;
      }
    }
    if (core::read_record(unit, {&s[0], &s[1], &s[2], &s[3], &s[4], &s[5]}, st) < 0) break;
  }
  // since_close counts the segments read, not those kept. If the last ones all miss the window, a
  // group without points is appended, and section passes over it because its end is below its
  // start.
  if (since_close > 0) g.close(widen, slot, rp);
  core::close_unit(unit);
}

// Adds the entities of the part base that reach the window. Under MODE_OPT or flat area a curve is
// first read whole and classified by licourb, then added by ajcycle; otherwise its points go
// straight from the base into groups.
void GroupContactModel::base_curves(Band& band, float w[6]) {
  SweepOptions& o = sweep_options();
  const BandRun& r = band.run();
  FileStatus st = 0;
  zonedata::openbv(st);
  zonedata::openbb(st);
  const int n_records = part_base_records();
  GroupBuilder g(band.contact_points(), band.elements(), band.counts());
  std::vector<ListPoint> points;
  for (int n = zonedata::kFirstEntity; n <= n_records; ++n) {
    BandEntity be;
    if (!band_entity(n, r, w, be)) continue;
    const int kind = be.kind, type = be.type;
    int start = be.list_start;
    const float t = be.thickness;
    float rp = r.tip_radius + t;
    o.enlarged_tip_radius = std::max(o.enlarged_tip_radius, o.margin + rp);
    int slot = 0;
    if (o.MODE_OPT || o.flat_area) {
      int cls = 0, count = 0;
      float zmax = 0;
      licourb(kind, start, r.p9, cls, zmax, points, count, band.config().base_list_points);
      if (o.MODE_OPT) {
        if (cls == 1) {
          rp += 0.03f;
          // The maximum is taken again because the radius has just grown by 0.03 since the first
          // one.
          o.enlarged_tip_radius = std::max(o.enlarged_tip_radius, o.margin + rp);
          enrout(rp, r.centre_offset, 0.0f, 3, slot);
          ajcycle(points, count, zmax, g, rp, r.centre_offset, slot, 1);
        } else {
          enrout(rp, r.centre_offset, 0.005f, 0, slot);
          ajcycle(points, count, 0.0f, g, rp, r.centre_offset, slot, 0);
        }
      } else {
        // A class 1 curve is entered twice in flat area: first with tip radius 0 and the offset
        // reduced by p110, at height zmax + rp + gap, then, through the change to class 2, with
        // its full radius like a class 2 curve.
        if (cls == 1) {
          int flat_slot = 0;
          enrout(0.0f, r.centre_offset - r.p110, 0.0f, 0, flat_slot);
          ajcycle(points, count, zmax + rp + o.gap, g, 0.0f, r.centre_offset - r.p110, flat_slot, 1);
          cls = 2;
        }
        // The test option treats the remaining classes as class 2 too, so the last ajcycle call is
        // reached just when it is off.
        if (o.test) cls = 2;
        enrout(rp, r.centre_offset, 0.005f, 3, slot);
        if (cls == 2)
          ajcycle(points, count, 0.0f, g, rp, r.centre_offset, slot, 0);
        else
          ajcycle(points, count, zmax, g, rp, r.centre_offset, slot, 1);
      }
      continue;
    }
    enrout(rp, r.centre_offset, 0.005f, type, slot);
    int at = start;
    auto next = [&](float& x, float& y, float& z) { return band_entity_point(be, ++at, x, y, z); };
    auto point = [&](float& x, float& y, float& z) { zonedata::trfcal(x, y, z, x, y, z, zonedata::FRAME_CAD); };
    group_list(g, next, point, r.centre_offset + rp + 1.0f, slot, rp);
  }
  zonedata::ferbv(st);
  zonedata::ferbb(st);
  zonedata::ferbd(st);
}

// Clips the contact segments near the position into candidates, walking each element's points from
// start to end.
void GroupContactModel::section(Band& band, float position, float wmin, float wmax, int& candidates) {
  ProjectionKernel& k = band.kernel();
  const bool d0 = band.run().direction == 0;
  ElementTable& els = band.elements();
  const ContactPointTable& pts = band.contact_points();
  for (int n : band.elements_at(position, true)) {
    if (!element_box_meets(els.box(n), d0, position, wmin, wmax)) continue;
    // The contact flag is needed here: an entry that comes from the unit would otherwise be
    // decoded as a grid element.
    const ElementEntry e = els.get(n, true);
    float c, r;
    int type;
    k.tools().lioutil(e.slot, c, r, type);
    // The window across the sweep is widened by the reach of this element's own tool, since c and
    // r differ from slot to slot. This is why bandelem is called again for each element before its
    // segments are clipped.
    const float o = r + c + 1.0f;
    k.bandelem(c, position, r, type, wmin - o, wmax + o);
    // A segment needs two points, so groups with one point or none are left here.
    if (!(e.end > e.start)) continue;
    bool have = false;
    float px = 0, py = 0, pz = 0;
    for (int i = e.start; i <= e.end; ++i) {
      float x, y, z;
      pts.get(i, x, y, z);
      // A separator forgets the previous point, so the next real point starts a new chain instead
      // of closing a segment across the gap.
      if (x > 90000.0f) {
        have = false;
        continue;
      }
      if (have) {
        if (d0)
          k.clipsdr(candidates, px, py, pz, x, y, z, e.slot);
        else
          k.clipsdr(candidates, py, px, pz, y, x, z, e.slot);
      }
      px = x;
      py = y;
      pz = z;
      have = true;
    }
  }
}

}  // namespace sweep
