// Offsets, limits and flat areas.
#include "sweepprep/offsets.h"

#include <cmath>
#include <string>

#include "core/channels.h"
#include "core/fixed_text.h"
#include "core/ident.h"
#include "core/numeric.h"
#include "core/toolname.h"
#include "core/fileunits.h"
#include "sweepprep/sweepfiles.h"
#include "zonedata/frames.h"
#include "zonedata/partbase.h"
#include "zonedata/records.h"
#include "zonedata/transfer.h"
#include "zonedata/zonelengths.h"

// Turns part geometry and zone files into the offset points, limit edges, flat outlines and view
// window that the sweep preparation works with. limbin drives the limits: lipolyb loads one
// polyline at a time into a shared buffer, and boxpoly writes its edges and widens the box before
// the next load replaces it. detplat keeps a process-wide list of flat heights that grows from
// call to call, so its results depend on the order of the areas. offnorm and lifenmul stand apart
// and keep no state here.
ZLM_IDENT("offsets.cpp ZLM")

namespace sweepprep {

using core::tool_file;

namespace {

constexpr float kBreakLimit = 90000.0f;
// Also above kBreakLimit, so it has to be tested before the break test.
constexpr float kEndOfList = 99998.0f;
constexpr float kStoredBreak = 99999.99f;
constexpr float kOpenBox = 99999.0f;

PolylineBuffer& polyline() {
  static PolylineBuffer* b = new PolylineBuffer;  // never destroyed
  return *b;
}

std::vector<float>& heights() {
  static std::vector<float>* h = new std::vector<float>;  // never destroyed
  return *h;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// offnorm

void offnorm(float scale, float& x, float& y, float& z, float& nx, float& ny, float& nz, float tool,
             float centre, float t) {
  const float off = t + tool;
  // Break marks pass through untransformed, so later steps still recognise them.
  if (x > kBreakLimit || z > kBreakLimit) return;
  zonedata::trfcal(x, y, z, x, y, z, zonedata::FRAME_CAD);
  const float in[3] = {nx, ny, nz};
  float v[3];
  int st = 0;
  zonedata::frame_vector_to_f(zonedata::FRAME_CAD, in, v, st);
  nx = v[0] / scale;
  ny = v[1] / scale;
  nz = v[2] / scale;
  if (std::fabs(nz) < 0.001f) {
    // A near-vertical wall gets a zero normal, so the point is transformed but not offset. A unit
    // normal with nz = 0.0005 has a horizontal length of about 0.9999999 and ends here.
    if (std::fabs(nz) < 0.0001f || std::sqrt(nx * nx + ny * ny) > 0.99999f) {
      nx = ny = nz = 0.0f;
    } else if (nx < 0.0f) {
      nx = -nx;
      ny = -ny;
    }
  }
  // The offset has to go upwards whichever way the input normal points: (0.6, 0, -0.8) becomes
  // (-0.6, 0, 0.8), and off = 5 then moves the point by -3 in x and 4 in z.
  if (nz < 0.0f) {
    nx = -nx;
    ny = -ny;
    nz = -nz;
  }
  x += off * nx;
  y += off * ny;
  z += off * nz;
  if (centre != 0.0f) {
    const float h = std::sqrt(nx * nx + ny * ny);
    // On a nearly flat spot the horizontal direction is mostly rounding noise, so the centre shift
    // is skipped. Otherwise its length is the full centre, whatever the slope.
    if (h > 0.0025f) {
      x += centre * nx / h;
      y += centre * ny / h;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Limits

const PolylineBuffer& polyline_buffer() { return polyline(); }

// Loads points up to the next break record, which is consumed but not stored. end_flag is only
// ever raised, so the caller starts it at 0; points read just before the end mark are still in the
// buffer and need handling.
void lipolyb(int handle, int& end_flag) {
  PolylineBuffer& b = polyline();
  b.count = 0;
  b.x.clear();
  b.y.clear();
  b.w.clear();
  for (;;) {
    float x = 0, y = 0, w = 0;
    FileStatus st;
    if (core::read_record(handle, {&x, &y, &w}, st) < 0) {
      // Only the end mark ends the limits. A file that cannot be read to there (cut inside
      // a record or short of its end mark, a broken segment, a record of fewer than three
      // reals) would restrict the window by the limits before the break alone, as if
      // nothing were wrong: the run ends with the unit layer's run-time error naming it.
      if (st != core::ZF_EOF) core::unit_run_time_error();
      end_flag = 1;
      return;
    }
    // Checked before the break test because a NaN compares false there and would be stored as a
    // point.
    if (!core::finite_within(x, kLargestInput) || !core::finite_within(y, kLargestInput) ||
        !core::finite_within(w, kLargestInput))
      core::unit_run_time_error(handle, "read",
                                "a limit point" + core::list_text({x, y, w}) + " that is not a usable value");
    if (x > kBreakLimit) return;
    b.x.push_back(x);
    b.y.push_back(y);
    b.w.push_back(w);
    b.count = int(b.x.size());
  }
}

// Joins consecutive points without closing the contour: five points give four edges, and a closed
// square must repeat its first point. A lone point neither writes an edge nor widens the box.
int boxpoly(float& xmin, float& xmax, float& ymin, float& ymax) {
  const PolylineBuffer& b = polyline();
  int edges = 0;
  for (int i = 0; i + 1 < b.count; ++i) {
    const float x1 = b.x[i], y1 = b.y[i], x2 = b.x[i + 1], y2 = b.y[i + 1];
    if (x1 > kBreakLimit || x2 > kBreakLimit) continue;
    for (int k = 0; k < 2; ++k) {
      const float px = k == 0 ? x1 : x2, py = k == 0 ? y1 : y2;
      if (px < xmin) xmin = px;
      if (px > xmax) xmax = px;
      if (py < ymin) ymin = py;
      if (py > ymax) ymax = py;
    }
    write_limit_edge(kLimitOutputUnit, {x1, y1, x2, y2});
    ++edges;
  }
  return edges;
}

FileStatus limbin(int n, float& xmin, float& xmax, float& ymin, float& ymax, float envelope, bool nega) {
  float bxmin = kOpenBox, bxmax = -kOpenBox, bymin = kOpenBox, bymax = -kOpenBox;
  FileStatus st = 0;
  // Deleted before the input is opened, so an early return leaves no limits from a previous run.
  zonedata::fb_delete(sweep_file_name(SweepFile::limits), st);

  const std::string bin = tool_file(n, ".bin");
  // Records of three reals (x, y, w): a longer one is no limit point of this file.
  if (core::open_unit(kLimitInputUnit, bin, core::segmented_input(kLimitPointBytes), st) < 0) return st;
  create_sweep_file(kLimitOutputUnit, SweepFile::limits, st);
  if (st < 0) core::unit_run_time_error(kLimitOutputUnit, "open", sweep_file_error());

  int end = 0;
  long long edges = 0;
  do {
    lipolyb(kLimitInputUnit, end);
    if (polyline().count >= 1) edges += boxpoly(bxmin, bxmax, bymin, bymax);
  } while (end == 0);

  // Without an edge the box is still inverted, so the caller's window is returned as it came.
  if (edges == 0) {
    core::close_unit(kLimitInputUnit);
    core::close_unit(kLimitOutputUnit);
    return kNoLimitEdge;
  }

  // The window is replaced here, not clipped. A box of 0 to 100 in x with envelope 10 writes a
  // rectangle from -10 to 110 and sets the window to -12 to 112, which the clipping below leaves
  // as it is.
  if (nega) {
    bxmin -= envelope;
    bxmax += envelope;
    bymin -= envelope;
    bymax += envelope;
    write_limit_rectangle(kLimitOutputUnit, bxmin, bxmax, bymin, bymax);
    xmin = bxmin - 2.0f;
    xmax = bxmax + 2.0f;
    ymin = bymin - 2.0f;
    ymax = bymax + 2.0f;
  }
  core::close_unit(kLimitInputUnit);
  core::close_unit(kLimitOutputUnit);

  // With bxmin = 0, an xmin of -50 or of 1 becomes -2, while 5 stays: a bound well inside the box
  // is kept, and one outside or within 2 of the edge moves to 2 beyond it.
  if (xmin - 2.0f < bxmin) xmin = bxmin - 2.0f;
  if (ymin - 2.0f < bymin) ymin = bymin - 2.0f;
  if (xmax + 2.0f > bxmax) xmax = bxmax + 2.0f;
  if (ymax + 2.0f > bymax) ymax = bymax + 2.0f;
  return 0;
}

// ---------------------------------------------------------------------------------------
// Flat areas

const std::vector<float>& flat_heights() { return heights(); }

FileStatus detplat(float field8, float tool, float t, float gap, float p9, int& flat, int& ftp2, int& ftp1) {
  const int r = zonedata::field_int(field8) - 1;
  flat = 0;
  const float h0 = tool + t;
  if (r <= 0) return 0;

  std::vector<zonedata::Point3> pts;
  // The 64-bit counter lets the limit test below work before an int record number could overflow.
  for (long long rec = static_cast<long long>(r) + 1;; ++rec) {
    if (rec > 2147483647LL) return core::ZF_READ;
    float p[3] = {0, 0, 0};
    FileStatus st = 0;
    zonedata::liptv(int(rec), p[0], p[1], p[2], st);
    // Running out of records before the end mark is an error too; nothing has been written yet.
    if (st != 0) return st < 0 ? st : core::ZF_EOF;
    if (p[0] == kEndOfList) break;
    if (p[0] > kBreakLimit) {
      pts.push_back({kStoredBreak, kStoredBreak, kStoredBreak});
      continue;
    }
    float q[3];
    int fst = 0;
    zonedata::frame_point_to_f(zonedata::FRAME_CAD, p, q, fst);
    pts.push_back({q[0], q[1], q[2]});
  }

  // With no real point these start values stay 2e8 apart, so the flatness test normally rejects
  // the outline.
  float zmin = 1e8f, zmax = -1e8f;
  for (const zonedata::Point3& p : pts) {
    if (p.z < kBreakLimit) {
      if (p.z < zmin) zmin = p.z;
      if (p.z > zmax) zmax = p.z;
    }
  }
  if (std::fabs(zmin - zmax) >= p9) return 0;

  std::vector<float>& table = heights();
  bool found = false;
  for (float h : table) {
    // Snaps to the first stored height within p9, so nearly level areas share one height: with p9
    // = 0.01, 10.004 after 10.0 becomes 10.0.
    if (std::fabs(zmax - h) < p9) {
      zmax = h;
      found = true;
      break;
    }
  }
  if (!found) table.push_back(zmax);
  flat = 1;

  for (const zonedata::Point3& p : pts) {
    if (p.z >= kBreakLimit)
      write_outline_marker(kOutlineUnit);
    else
      write_outline_point(kOutlineUnit, p.x, p.y, zmax + h0);
  }
  write_outline_marker(kOutlineUnit);

  ++ftp1;
  // The box record stores ftp2 before it advances. From ftp2 = 20 with 4 points, it holds 20, the
  // count goes to record 21, the points to 22 to 25 and the closing zero count to 26.
  write_curve_box(kCurveBoxUnit, ftp1, {-kOpenBox, kOpenBox, -kOpenBox, kOpenBox, -kOpenBox, kOpenBox, ftp2});

  ++ftp2;
  write_curve_count(kCurvePointUnit, ftp2, int(pts.size()));
  for (const zonedata::Point3& p : pts) {
    ++ftp2;
    if (p.z > kBreakLimit || p.x > kBreakLimit)
      write_curve_point(kCurvePointUnit, ftp2, {kMarkerValue, kMarkerValue, kMarkerValue});
    else
      write_curve_point(kCurvePointUnit, ftp2, {p.x, p.y, gap + zmax + h0});
  }
  ++ftp2;
  write_curve_count(kCurvePointUnit, ftp2, 0);
  return 0;
}

// ---------------------------------------------------------------------------------------
// lifenmul

ViewWindow lifenmul(int n, float& xmin, float& xmax, float& ymin, float& ymax, std::string* why) {
  const int handle = core::iunlib();
  float scale = 1.0f;
  zonedata::liech(scale);
  if (handle < 0) return ViewWindow::absent;
  const std::string name = tool_file(n, ".mul");
  int ierr = 0;
  core::opensq(handle, name, 1, ierr);
  if (ierr != 0) return ViewWindow::absent;
  FileStatus st = 0;
  std::string line;
  bool ok = true;
  for (int i = 0; i < 9 && ok; ++i) ok = core::read_line(handle, line, st) == 0;
  // Each of the two lines holds its own pair: the free-format read of one line alone.
  float w[4] = {xmin, xmax, ymin, ymax};
  ViewWindow found = ViewWindow::absent;
  for (int k = 0; k < 2 && ok; ++k) {
    if (core::read_line(handle, line, st) < 0) {
      // No line 10: no window in the view. No line 11 after a line 10: half a window.
      if (k == 1 && why) *why = "line 11 is missing";
      found = k == 0 ? ViewWindow::absent : ViewWindow::not_whole;
      break;
    }
    FileStatus ls = 0;
    if (core::internal_read_list(line, {&w[2 * k], &w[2 * k + 1]}, ls) < 0) {
      if (why) *why = "line " + std::to_string(10 + k) + " \"" + line + "\" does not hold its two numbers";
      found = ViewWindow::not_whole;
      break;
    }
    if (k == 1) found = ViewWindow::read;
  }
  if (found == ViewWindow::read) {
    for (float v : w)
      if (!core::finite_within(v, kLargestInput))
        core::unit_run_time_error(handle, "read", "a window bound" + core::list_text({v}) + " that is not a usable value");
    xmin = w[0] * scale;
    xmax = w[1] * scale;
    ymin = w[2] * scale;
    ymax = w[3] * scale;
  }
  core::close_unit(handle, core::CloseMode::keep, st);
  return found;
}

}  // namespace sweepprep
