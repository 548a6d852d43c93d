/*
 * Prepares the contact data of a band and projects its sections one after the other. start sets up
 * the tool steps, profile and angle table; load then turns file segments and entity curves into
 * contact points and cross-section elements and indexes the points by their place across the
 * sections. For each section, drive collects the crossings of limits, elements and curves in one
 * running count, gathers the contact candidates, and hands both to the projection chosen by the
 * options. load relies on what start built, and drive on the element numbering and the index that
 * load leaves.
 */
#include "sweep/fin1/band1.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/ident.h"
#include "core/numeric.h"
#include "core/search.h"
#include "core/trail.h"
#include "core/fileunits.h"
#include "sweep/corners.h"
#include "sweep/crossings.h"
#include "sweep/curvelists.h"
#include "sweep/fin1/passwriter1.h"
#include "sweep/fin1/query1.h"
#include "zonedata/partbase.h"
#include "zonedata/transfer.h"

ZLM_IDENT("band1.cpp ZLM")

namespace sweep::fin1 {

namespace {

constexpr float kChordTolerance = 0.005f;
constexpr float kSmallToolChord = 0.002f;
constexpr float kRawChord = 0.2f;
constexpr float kSmallToolReach = 3.0f;
constexpr float kFlatRadiusAllowance = 0.012f;
constexpr int kGridElementKind = 4;   // the kind of a grid element's crossings
constexpr int kCrossSectionKind = 0;  // and of a cross-section's

// The spans look into the table itself, so points written through them land in g. used tells how
// many entries are taken, and writing goes on behind them.
PointArrays grid_arrays(GridPointTable& g, int capacity, int used) {
  PointArrays p;
  p.x = std::span<float>(g.x).first(std::size_t(capacity));
  p.y = std::span<float>(g.y).first(std::size_t(capacity));
  p.z = std::span<float>(g.z).first(std::size_t(capacity));
  p.used = used;
  return p;
}

}  // namespace

void FirstContactModel::start(Band& band) {
  const BandRun& r = band.run();
  const SweepOptions& o = band.kernel().options();
  points_ = std::make_unique<FirstContactPointTable>(band.config().contact_points_in_memory,
                                                     band.config().contact_unit);
  steps_ = parsect(r.tip_radius, r.centre_offset, 0.0f);
  profile_.build(steps_.outer, r.centre_offset, 0.0f);
  float tau = kChordTolerance;
  if (o.tool_reach < kSmallToolReach) tau = kSmallToolChord;
  // Comes last, so with usibrut the coarse chord of 0.2 wins even for a small tool reach.
  if (r.usibrut) tau = kRawChord;
  // A centre offset of 0 keeps flat_ at exactly 0; an offset of 5 gives 5.012.
  flat_ = r.centre_offset != 0.0f ? r.centre_offset + kFlatRadiusAllowance : 0.0f;
  // One angle table serves all cross-sections of the band; it is made for the largest radius, tmax
  // + tip radius + centre offset.
  angles_ = tabangl(angsect(r.tmax + r.tip_radius + r.centre_offset, tau), flat_);
}

void FirstContactModel::load(Band& band, float low, float high) {
  const BandRun& r = band.run();
  float w[6];
  band_load_window(r, low, high, w);
  PlanBox box;
  // The window keeps its x and y ranges in different places for the two directions, the same ones
  // chevseg reads: w[0] to w[3] with direction 0, otherwise x in w[4], w[5] and y in w[0], w[1].
  if (r.direction == 0) {
    box = PlanBox{w[0], w[1], w[2], w[3]};
  } else {
    box = PlanBox{w[4], w[5], w[0], w[1]};
  }
  // next_ is the number of the next free contact point, counted from 1, so next_ - 1 points are
  // stored.
  next_ = 1;
  // Must be saved before the count in the band is overwritten below: cut_elements needs it to tell
  // the grid elements from the cross-sections appended behind them.
  grid_elements_ = band.counts().grid_elements;
  first_deferred_ = 0;
  // Must run before base_curves, which replaces steps_ by the steps of each entity; the file's
  // segments use those start made for thickness 0.
  segments(band, w, box);
  base_curves(band, w, box);
  // Every element of the band is cut like a grid at each section: the index keeps them in
  // one group.
  BandCounts& c = band.counts();
  c.elements = band.elements().count();
  c.grid_elements = c.elements;
  c.contact_points = next_;
  index_.build(*points_, next_ - 1, r.direction, r.centre_offset, r.direction == 0 ? box.xmin : box.ymin,
               r.direction == 0 ? box.xmax : box.ymax);
}

void FirstContactModel::segments(Band& band, const float w[6], const PlanBox& box) {
  const BandRun& r = band.run();
  const int unit = band.config().segment_file_unit;
  FileStatus st = 0;
  if (core::open_unit(unit, core::resolved_name("$TMP/section.int"),
                      core::segmented_input(kSectionSegmentBytes, core::OpenStatus::unknown), st) < 0)
    core::unit_run_time_error();  // made when missing: a failure is no empty file
  float s[6];
  while (core::read_record(unit, {&s[0], &s[1], &s[2], &s[3], &s[4], &s[5]}, st) >= 0) {
    // Set by any record read, even one whose box misses the window.
    band.segment_flag = 1;
    int ok = 0;
    chevseg(s[0], s[1], s[3], s[4], w[0], w[1], w[2], w[3], w[4], w[5], r.direction, ok);
    if (!ok) continue;
    section_segment_points({s[0], s[1], s[2]}, {s[3], s[4], s[5]}, steps_.step, box, r.tip_radius, *points_, next_);
  }
  core::close_unit(unit);
}

void FirstContactModel::base_curves(Band& band, const float w[6], const PlanBox& box) {
  BandRun& r = band.run();
  FileStatus st = 0;
  zonedata::openbv(st);
  zonedata::openbb(st);
  const int n_records = part_base_records();
  for (int n = zonedata::kFirstEntity; n <= n_records; ++n) {
    BandEntity be;
    if (!band_entity(n, r, w, be)) continue;
    EntityPoints e;
    e.kind = be.type == 3 ? kWallKind : kMachiningKind;
    // Comes after the choice by type, so an entity of thickness 0 gets the curve kind even when
    // its type is 3.
    if (be.thickness == 0.0f) e.kind = kCurveKind;
    e.steps = parsect(r.tip_radius, r.centre_offset, be.thickness);
    steps_ = e.steps;
    e.radius = e.steps.outer;
    // Raised for the entity as a whole, before any segment is tested: a box top at 30 and an outer
    // radius of 6 ask for at least 36, even if no segment meets the window.
    r.safety = std::max(r.safety, be.box_zmax + e.steps.outer);
    std::array<float, 3> prev{};
    bool have_prev = false;
    for (int at = be.list_start + 1;; ++at) {
      float x, y, z;
      if (!band_entity_point(be, at, x, y, z)) break;
      // A break forgets the previous point, so no segment is drawn across the gap. It is tested
      // before the change of frame, since its values are no coordinates.
      if (x > 90000.0f) {
        have_prev = false;
        continue;
      }
      zonedata::trfcal(x, y, z, x, y, z, zonedata::FRAME_CAD);
      const std::array<float, 3> p{x, y, z};
      if (have_prev) {
        int ok = 0;
        chevseg(prev[0], prev[1], p[0], p[1], w[0], w[1], w[2], w[3], w[4], w[5], r.direction, ok);
        // A cross-section is made only for a segment that passed the box test and for which
        // entity_segment_points returned true.
        if (ok && entity_segment_points(e, prev, p, box, *points_, next_)) cross_section(band, e, prev, p);
      }
      // Moves on even when the segment was rejected; otherwise the next one would start from a
      // wrong end.
      prev = p;
      have_prev = true;
    }
  }
  zonedata::ferbv(st);
  zonedata::ferbb(st);
  zonedata::ferbd(st);
}

void FirstContactModel::cross_section(Band& band, const EntityPoints& e, const std::array<float, 3>& a,
                                      const std::array<float, 3>& b) {
  BandCounts& c = band.counts();
  const int limit = band.config().grid_load_limit;
  const float corner = e.steps.inner;
  ElementEntry el;
  // Needs room for more than three times the angle count: with a limit of 1000 and 40 angles,
  // fewer than 880 points may be in use. Once one element is deferred, all later ones are too, so
  // the number alone tells cut_elements which form an element has.
  if (first_deferred_ == 0 && limit - 3 * angles_.count() > c.grid_points) {
    PointArrays pts = grid_arrays(band.grid(), limit, c.grid_points);
    const SectResult s = sectout(angles_, flat_, pts, a, b, corner, true);
    // grid_points has not been moved yet, so points already written are overwritten by the next
    // cross-section.
    if (s.status != SectStatus::ok) return;  // no frame: the element is dropped again
    el.xmin = s.xmin;
    el.xmax = s.xmax;
    el.ymin = s.ymin;
    el.ymax = s.ymax;
    el.nx = s.per_copy;
    el.ny = 2;
    // Grid indices count from 1. The element is a grid of two rows, per_copy points each.
    el.grid_index = c.grid_points + 1;
    el.kind = kCrossSectionKind;
    c.grid_points = pts.used;
  } else {
    // A deferred element stores only its two ends, the radius and a box widened by flat_ + corner
    // on each side; its points are built anew at each section that meets the box.
    const float widen = flat_ + corner;
    el.xmin = std::min(a[0], b[0]) - widen;
    el.xmax = std::max(a[0], b[0]) + widen;
    el.ymin = std::min(a[1], b[1]) - widen;
    el.ymax = std::max(a[1], b[1]) + widen;
    el.segment_form = true;
    for (int i = 0; i < 3; ++i) {
      el.from[i] = a[std::size_t(i)];
      el.to[i] = b[std::size_t(i)];
    }
    el.radius = corner;
  }
  const int n = band.elements().append(el);
  if (el.segment_form && first_deferred_ == 0) first_deferred_ = n;
  c.elements = band.elements().count();
}

void FirstContactModel::section(Band& band, float position, float /*wmin*/, float /*wmax*/, int& count) {
  candidates(band, position, count);
}

void FirstContactModel::cut_elements(Band& band, float position, float wmin, float wmax, int& crossings) {
  ProjectionKernel& k = band.kernel();
  const SweepOptions& o = k.options();
  const bool d0 = band.run().direction == 0;
  ElementTable& els = band.elements();
  GridPointTable& g = band.grid();
  const BandConfig& cfg = band.config();
  // intgrille wants the section coordinate first and the abscissa second, so x and y change places
  // with the direction.
  const std::span<const float> xs = d0 ? g.x : g.y, us = d0 ? g.y : g.x;
  bool deferred_shown = false;
  for (int n : band.elements_at(position, false)) {
    const bool deferred = first_deferred_ != 0 && n >= first_deferred_;
    if (deferred && o.debug && !deferred_shown) {
      core::print_list({"debut inter c ", els.count() - first_deferred_ + 1});
      deferred_shown = true;
    }
    // The stored box is tested first, so that entries are fetched, and deferred cross-sections
    // rebuilt, only where the section meets them.
    if (!element_box_meets(els.box(n), d0, position, wmin, wmax)) continue;
    if (n <= grid_elements_) {
      band.intgrille_element(els.get(n, false), position, crossings, kGridElementKind);
      continue;
    }
    if (!deferred) {
      const ElementEntry e = els.get(n, false);
      k.intgrille(e.nx, e.ny, e.grid_index, kCrossSectionKind, position, xs, us, g.z, crossings);
      continue;
    }
    const ElementEntry e = els.get(n, false, true);
    // The area behind grid_load_limit is shared by all deferred elements and overwritten by the
    // next one, so the points must be cut before the loop goes on.
    PointArrays pts = grid_arrays(g, cfg.grid_points, cfg.grid_load_limit);
    const SectResult s = sectout(angles_, flat_, pts, {e.from[0], e.from[1], e.from[2]},
                                 {e.to[0], e.to[1], e.to[2]}, e.radius, true);
    if (s.status == SectStatus::full) {
      core::ecmess("a cross-section of up to " + std::to_string(2 * angles_.count()) +
                   " points does not fit the rebuild area of " +
                   std::to_string(cfg.grid_points - cfg.grid_load_limit));
      core::ecerr(kErrorRebuildArea, "sect");
    }
    if (s.status != SectStatus::ok) continue;
    // The box of the points just built replaces the stored estimate, and a second test can still
    // spare the cut.
    const float copies[4] = {s.xmin, s.xmax, s.ymin, s.ymax};
    if (!element_box_meets(copies, d0, position, wmin, wmax)) continue;
    k.intgrille(s.per_copy, 2, cfg.grid_load_limit + 1, kCrossSectionKind, position, xs, us, g.z, crossings);
  }
}

void FirstContactModel::candidates(Band& band, float position, int& count) {
  ProjectionKernel& k = band.kernel();
  const BandRun& r = band.run();
  // Rebuilds the index when the point count, direction or centre offset no longer match, keeping
  // the old band limits. The negated comparison also rebuilds when an offset is not a number.
  if (index_.count() != next_ - 1 || index_.direction() != r.direction || !(index_.centre_offset() == r.centre_offset))
    index_.build(*points_, next_ - 1, r.direction, r.centre_offset, index_.low(), index_.high());
  mkcer(k, r.centre_offset, index_.near(position), position, r.direction, count);
}

// ---------------------------------------------------------------------------------------
// The index of the contact points.

void ContactPointIndex::build(const FirstContactPointTable& table, int last, int direction, float c, float low,
                              float high) {
  last_ = std::max(0, last);
  direction_ = direction;
  c_ = c;
  low_ = low;
  high_ = high;
  held_ = table.in_memory(last_);
  spilled_.clear();
  for (int i = int(held_.size()) + 1; i <= last_; ++i) spilled_.push_back(table.get(i));
  always_.clear();
  entries_.clear();
  start_.assign(1, 0);
  buckets_ = 0;
  // With a centre offset of 0 or less the reach is the point's own radius, otherwise the offset is
  // added: r 3 and c 2 give 5.
  auto rho_of = [&](const ContactPoint& p) { return c <= 0.0f ? p.r : p.r + c; };
  // The widest reach indexed: twice the median rho and 1 more (the points of a band have
  // the radii of one tool, give or take a thickness); a point of a larger rho, or outside
  // the band (low .. high on the axis, widened by 1), is taken at every section instead.
  std::vector<float>& rhos = work_;
  rhos.clear();
  for (int i = 1; i <= last_; ++i) {
    const float rho = rho_of(point(i));
    if (std::isfinite(rho)) rhos.push_back(rho);
  }
  double median = 0;
  if (!rhos.empty()) {
    const auto mid = rhos.begin() + std::ptrdiff_t(rhos.size() / 2);
    // Only the middle element has to be in place, so a partial sort is enough; with an even count
    // it is the upper of the two middle values. For a median of 5, reaches above 11 are not put in
    // buckets.
    std::nth_element(rhos.begin(), mid, rhos.end());
    median = std::max(0.0, double(*mid));
  }
  const double wide = 2.0 * median + 1.0;
  const double lo = double(std::min(low, high)) - 1.0, hi = double(std::max(low, high)) + 1.0;
  // Without finite limits there are no buckets: buckets_ stays 0 and near returns the whole table.
  if (!(std::isfinite(lo) && std::isfinite(hi))) {
    for (int i = 1; i <= last_; ++i) always_.push_back(i);
    return;
  }
  // The reach of point i along the axis, widened for the rounding of mkcer's test
  // (position - rho + 0.005 < a < position + rho - 0.005 in reals of 4 bytes).
  auto interval = [&](int i, double& from, double& to) {
    const ContactPoint& p = point(i);
    const float a = direction == 0 ? p.x : p.y;
    const float rho = rho_of(p);
    if (!std::isfinite(a) || !std::isfinite(rho) || double(rho) > wide || double(a) < lo || double(a) > hi)
      return false;
    // For a at 100 and rho 5 the margin is about 0.002. Widening can only add points that mkcer
    // then rejects, whereas a reach cut short would lose candidates.
    const double m = 1e-3 + 1e-5 * (std::fabs(double(a)) + std::fabs(double(rho)) + 1.0);
    from = double(a) - double(rho) - m;
    to = double(a) + double(rho) + m;
    return true;
  };
  // Buckets of a quarter of the median reach (0.5 at least, 4096 at most): a point sits
  // in the buckets its reach overlaps, so about 8 + 2 / width of them.
  origin_ = lo - wide - 1.0;
  const double span = (hi + wide + 1.0) - origin_;
  // Limits 0 and 100 with a median of 5 give wide 11, origin -13 and a span of 126: the width is
  // 1.25 and there are 101 buckets. A point at 50 with rho 5 then sits in buckets 46 to 54.
  width_ = std::max({0.5, median / 4.0, span / 4096.0});
  buckets_ = std::clamp(core::truncate_or(std::ceil(span / width_), 1), 1, 4097);
  auto bucket = [&](double x) {
    return std::clamp(core::truncate_or(std::floor((x - origin_) / width_), 0), 0, buckets_ - 1);
  };
  // The first pass counts the entries of bucket b in start_[b + 1], and the running sum turns the
  // counts into first positions: counts 2, 0, 3 become 0, 2, 2, 5. The last value is the total.
  start_.assign(std::size_t(buckets_) + 1, 0);
  for (int i = 1; i <= last_; ++i) {
    double from, to;
    if (!interval(i, from, to)) continue;
    for (int b = bucket(from), e = bucket(to); b <= e; ++b) ++start_[std::size_t(b) + 1];
  }
  for (int b = 0; b < buckets_; ++b) start_[std::size_t(b) + 1] += start_[std::size_t(b)];
  entries_.resize(std::size_t(start_.back()));
  // A copy serves as moving write positions, so start_ stays intact for near. Filling in ascending
  // point number leaves each bucket sorted, which the merge in near needs.
  std::vector<int> fill(start_.begin(), start_.end() - 1);
  for (int i = 1; i <= last_; ++i) {
    double from, to;
    if (!interval(i, from, to)) {
      always_.push_back(i);
      continue;
    }
    for (int b = bucket(from), e = bucket(to); b <= e; ++b) entries_[std::size_t(fill[std::size_t(b)]++)] = i;
  }
}

// The result refers to gathered_ and holds only until the next call. A position that is not a
// number fails the range test and also gets the whole table.
std::span<const ContactPoint> ContactPointIndex::near(float position) {
  gathered_.clear();
  const double p = position;
  if (buckets_ < 1 || !(p >= origin_ && p < origin_ + width_ * double(buckets_))) {
    // Beyond the buckets: the whole table (mkcer's test decides).
    for (int i = 1; i <= last_; ++i) gathered_.push_back(point(i));
    return gathered_;
  }
  const int b = std::clamp(core::truncate_or(std::floor((p - origin_) / width_), 0), 0, buckets_ - 1);
  // The bucket's points and those taken at every section, both ascending, merged.
  const int* x = entries_.data() + start_[std::size_t(b)];
  const int* xe = entries_.data() + start_[std::size_t(b) + 1];
  const int* y = always_.data();
  const int* ye = y + always_.size();
  while (x != xe || y != ye) {
    // A point is either in buckets or in always_, so none comes twice: a bucket with 2 and 7 and
    // an always_ list with 5 give 2, 5, 7, the order of the full table.
    const int i = (y == ye || (x != xe && *x < *y)) ? *x++ : *y++;
    gathered_.push_back(point(i));
  }
  return gathered_;
}

bool FirstContactModel::drive(Band& band, float position, float wmin, float wmax, StrategyArgs& args) {
  ProjectionKernel& k = band.kernel();
  const SweepOptions& o = k.options();
  BandRun& r = band.run();
  int crossings = 0;
  int count = 0;
  float a = 0, b = 0;
  if (o.section) grid_elements_ = band.counts().grid_elements;  // the band holds grid elements only
  // crossings starts at 0 and runs on through intlim, cut_elements and intcourb, each appending
  // behind the last. a and b receive the extent that the limit curves leave.
  k.intlim(position, wmin, wmax, a, b, r.direction, crossings);
  if (o.debug) core::print_list({"debut inter surface", band.elements().count(), band.config().elements_in_memory + 1});
  cut_elements(band, position, wmin, wmax, crossings);
  if (o.debug) core::print_list({"debut des ce", next_});
  if (!o.section) candidates(band, position, count);
  if (o.debug) core::print_list({"debut des ftp fin des npc", crossings, count});
  band.intcourb(position, crossings);
  // Checked once all three sources have added their crossings; a count equal to the capacity is
  // already treated as an overflow.
  if (crossings >= k.sections().capacity()) intersection_overflow(crossings, k.sections().capacity(), position);

  args.set_section(count, crossings, position, a, b, band.segment_flag, r.centre_offset, wmin, wmax);
  // The height is exchanged both ways: the projection starts from at least the band's safety
  // height, and what it reaches raises that height for the sections that follow.
  args.max_height = std::max(args.max_height, r.safety);
  dispproj(band, args);
  r.safety = std::max(r.safety, args.max_height);
  return true;
}

void FirstContactModel::dispproj(Band& band, StrategyArgs& args) {
  ProjectionKernel& k = band.kernel();
  const SweepOptions& o = k.options();
  const float position = args.position;
  if (o.projection_mode == kProjectionAdaptive) {
    projsec1(k, args, profile_);
    // With the section option the projection still runs, but no pass is written; the corner mode
    // below likewise returns before concoin_with.
    if (!o.section) ecpass1(k.paths(), position, args.orientation, args.tolerance, args.level_step, o.corner_output != 0);
  } else if (o.projection_mode == kProjectionCorner) {
    int n = projsec1(k, args, profile_);
    if (o.section) return;
    FirstCornerOps ops;
    concoin_with(ops, k.paths(), position, n, o.corner_output != 0);
  } else {
    // Any other projection mode ends up here.
    projsimp1(k, args, profile_);
  }
}

}  // namespace sweep::fin1
