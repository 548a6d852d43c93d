/*
 * Reads curve and surface entities from a text unit, a header line first and then a body that
 * depends on the type. Arcs, segments, composites and surfaces become blocks in the block store,
 * while polylines, poles and splines fill process-wide tables. licrba reads a header and its
 * curve; licrbd sends composites to liccmp, which calls licrba again for each component, and the
 * rest to licorb. A curve comes back as one number: a positive block address, or the negated
 * entity type of an external curve. Owners are allocated before their components, and read errors
 * end the run after the line concerned is echoed.
 */
#include "curves/curvefile.h"

#include <cmath>
#include <string>

#include "core/ident.h"
#include "core/trail.h"
#include "core/fileunits.h"
#include "curves/blockstore.h"
#include "curves/curveeval.h"
#include "curves/surfaces.h"
#include "zonedata/partbase.h"

ZLM_IDENT("curvefile.cpp ZLM")

namespace curves {

namespace {

struct ReaderState {
  PolylineTable reader_polyline, disc_polyline;
  float scale = 1.0f;
  // When set, libspl leaves knots and range as they are in the file.
  bool plain = false;
  int depth = 0;      // composites and surfaces being read
  int externals = 0;  // external curves read inside the outermost of them
};

ReaderState& state() {
  static ReaderState* s = new ReaderState();
  return *s;
}

// A count read from a file that its table cannot hold: the table-overflow report.
void check_count(const char* routine, const char* table, int max, int n) {
  // A count equal to max still fits; a negative one is reported as well.
  if (n < 0 || n > max) core::table_overflow(routine, table, max, n);
}

[[noreturn]] void list_failed(int unit, const char* routine, const char* templ, int count) {
  // The line has to be echoed first, because the fatal report does not return.
  ecline(unit);
  core::errfat1(routine, templ, count);
}

[[noreturn]] void bad_entity(int unit, const char* routine) {
  ecline(unit);
  core::errfat(routine, "Erreur de lecture", std::initializer_list<int>{});
}

// Entering and leaving a composite or a surface: one external curve at most inside.
struct Nesting {
  Nesting() {
    // Only the outermost entity resets the count, so a composite inside a surface shares the
    // surface's allowance of one external curve.
    if (state().depth++ == 0) state().externals = 0;
  }
  ~Nesting() { --state().depth; }
  // A copy would lower depth a second time when destroyed.
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;
};

void external_read() {
  ReaderState& s = state();
  // A reference to an external curve holds only its type, not its data, so a second curve could
  // replace the table contents that an earlier reference relies on. Outside a composite or surface
  // there is no limit.
  if (s.depth > 0 && ++s.externals > 1)
    core::errfat1("licorb", "More than one external curve in one entity (%)", s.externals);
}

// The reference a composite or surface at `owner` stores for a block curve at `block`.
int block_reference(int block, int owner, const char* routine) {
  const int r = block - owner;
  // Zero and negative references stand for external curves, so a block must lie above its owner. A
  // curve at 140 owned by a block at 100 is stored as 40.
  if (r <= 0) core::errfat(routine, "Curve block @% below its owner @%", {block, owner});
  return r;
}

}  // namespace

PolylineTable& discretiser_polyline() { return state().disc_polyline; }
PolylineTable& reader_polyline() { return state().reader_polyline; }

void setech(float scale) { state().scale = scale; }
float scale_factor() { return state().scale; }
void set_plain_mode(bool on) { state().plain = on; }
bool plain_mode() { return state().plain; }

// ---- Line readers ----------------------------------------------------------------------------

void liints(int unit, int values[], int count) {
  core::FileStatus st;
  if (core::read_list(unit, {core::Ref::array(values, static_cast<std::size_t>(count))}, st) < 0)
    list_failed(unit, "liints", "erreur de lecture de % entiers", count);
}

namespace {

// One list of reals, each finite (also as a single real).
template <typename Real>
void read_reals(int unit, Real values[], int count) {
  core::FileStatus st;
  bool ok = core::read_list(unit, {core::Ref::array(values, static_cast<std::size_t>(count))}, st) >= 0;
  // The test is made in single precision, so a double such as 1e300 is refused although it is
  // finite itself.
  for (int k = 0; ok && k < count; ++k) ok = std::isfinite(static_cast<float>(values[k]));
  if (!ok) list_failed(unit, "lirels", "erreur de lecture de % reels", count);
}

}  // namespace

void lirels(int unit, float values[], int count) { read_reals(unit, values, count); }
void lireld(int unit, double values[], int count) { read_reals(unit, values, count); }

void liint1(int unit, int& v) { liints(unit, &v, 1); }

void liint2(int unit, int& v1, int& v2) {
  // The caller's values go in first, so an element that the read does not store comes back
  // unchanged.
  int v[2] = {v1, v2};
  liints(unit, v, 2);
  v1 = v[0];
  v2 = v[1];
}

void lirel1(int unit, float& v) { lirels(unit, &v, 1); }

void lirel2(int unit, float& v1, float& v2) {
  float v[2] = {v1, v2};
  lirels(unit, v, 2);
  v1 = v[0];
  v2 = v[1];
}

void lirel3(int unit, float v[3]) { lirels(unit, v, 3); }

void liskip(int unit) {
  std::string line;
  core::FileStatus st;
  if (core::read_line(unit, line, st) < 0) bad_entity(unit, "liskip");
}

void licomm(int unit) {
  std::string line;
  core::FileStatus st;
  // Stops at the first line without a leading '#', an empty one included, and steps back so that
  // the next read gets it. The end of the file ends the loop without a report.
  while (core::read_line(unit, line, st) == 0) {
    if (line.empty() || line[0] != '#') {
      core::backspace_unit(unit, st);
      return;
    }
  }
}

void ecline(int unit) {
  core::FileStatus st;
  // Steps back over the last line and reads it again for the message, which leaves the unit behind
  // that line. If either step fails, nothing is printed.
  if (core::backspace_unit(unit, st) < 0) return;
  std::string line;
  if (core::read_line(unit, line, st) < 0) return;
  if (line.size() > 80) line.resize(80);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
  core::print_fmt("(a)", {" line=[" + line + "]"});
}

// ---- Headers ---------------------------------------------------------------------------------

bool read_entity_header(int unit, EntityHeader& h, int& eof) {
  eof = 0;
  core::FileStatus st;
  core::read_list(unit, {&h.n, &h.m, &h.type, &h.value}, st);
  // The end of the file counts as a successful read with eof set, so callers must test eof before
  // using the header values.
  if (st == core::ZF_EOF) {
    eof = 1;
    return true;
  }
  return st >= 0 && std::isfinite(h.value);
}

namespace {

// The header types of the block-store entities are their block types.
static_assert(int(kEntityArc) == int(kBlockArc) && int(kEntitySegment) == int(kBlockSegment) &&
              int(kEntityComposite) == int(kBlockComposite) && int(kEntityRevolution) == int(kBlockRevolution) &&
              int(kEntityRuled) == int(kBlockRuled));

// One header line into the four values; false after a read error.
bool read_header(int unit, int& n, int& m, int& type, float& value, int& eof) {
  EntityHeader h;
  const bool ok = read_entity_header(unit, h, eof);
  n = h.n;
  m = h.m;
  type = h.type;
  value = h.value;
  return ok;
}

}  // namespace

void li15(int& n, int& m, int& type, float& value, int& eof) {
  if (!read_header(kCurveUnit, n, m, type, value, eof)) {
    zonedata::ferall();
    core::print_fmt("(a)", {"   Software error in subroutine li15 "});
    core::print_fmt("(a)", {"  whilst reading surface.dat or zlm file  "});
    core::ecmess(" Software error in subroutine li15 ");
    core::ecerr(0, " ");
  }
  if (eof) return;
  // The defaults come before the type test: a Bezier header with m = 0 gets m = 1 and stays a
  // Bezier curve, while one with m = 2 is taken as a plane polyline. litete returns the values as
  // read.
  if (n == 0) n = 1;
  if (m == 0) m = 1;
  if (type == kEntityBezier && m != 1) type = kEntityPlanePolyline;
}

void litete(int unit, int& n, int& m, int& type, float& value, int& eof) {
  if (!read_header(unit, n, m, type, value, eof)) {
    ecline(unit);
    core::errfat("litete", "Erreur de lecture", std::initializer_list<int>{});
  }
}

// ---- Body readers ----------------------------------------------------------------------------

void reduce_polyline(PolylineTable& t, int& n, float tolerance) {
  if (n < 2) return;
  // Indices from 0; kept points are moved to the front as they are found.
  int kept = 1;
  // anchor is the last kept point and i the end of the chord being tried. The chord grows until a
  // point between strays too far, then point i - 1 is kept. For (0,0), (1,0), (2,0), (2,1), (2,2)
  // the chord to (2,1) fails, (2,0) becomes the anchor, and three points remain.
  int anchor = 0;
  int i = anchor + 2;
  while (i < n) {
    // Limits a kept chord to 20 of the original segments, however straight the line, which also
    // bounds the work of the inner loop.
    bool cut = i - anchor > 20;
    // dstseg returns 1000 when the foot lies outside the chord, so a line that doubles back is cut
    // there too.
    for (int k = anchor + 1; !cut && k < i; ++k)
      cut = dstseg(t.x[k], t.y[k], t.z[k], t.x[anchor], t.y[anchor], t.z[anchor], t.x[i], t.y[i], t.z[i]) > tolerance;
    if (cut) {
      anchor = i - 1;
      // kept never exceeds anchor, so moving points to the front overwrites none that are still to
      // be tested.
      t.x[kept] = t.x[anchor];
      t.y[kept] = t.y[anchor];
      t.z[kept] = t.z[anchor];
      // The anchor's values stay in place too: later candidates are measured against it.
      ++kept;
      i = anchor + 2;
    } else {
      ++i;
    }
  }
  // The last point is kept in every case; with two points the loop does not run and both stay.
  t.x[kept] = t.x[n - 1];
  t.y[kept] = t.y[n - 1];
  t.z[kept] = t.z[n - 1];
  n = kept + 1;
}

namespace {

void read_polyline(int unit, PolylineTable& t, int& n, bool plane) {
  // A count above the limit gets its own console text and stop; the check_count call further down
  // also covers negative counts.
  if (n > kMaxPolyline) {
    core::print_fmt("(a)", {"Software error in subroutine litype2 "});
    core::print_list({n, " : >", kMaxPolyline});
    zonedata::ferall();
    core::plain_stop();
  }
  check_count(plane ? "litype2" : "litype22", "polyline", kMaxPolyline, n);
  for (int k = 0; k < n; ++k) {
    float v[3] = {0.0f, 0.0f, 0.0f};
    lirels(unit, v, plane ? 2 : 3);
    t.x[k] = v[0];
    t.y[k] = v[1];
    t.z[k] = v[2];
  }
  // The plane tolerance is ten times tighter than the spatial one. n returns as the reduced count,
  // which the table stores as well.
  reduce_polyline(t, n, plane ? 0.0001f : 0.001f);
  t.n = n;
}

}  // namespace

void litype2(int unit, PolylineTable& t, int& n) { read_polyline(unit, t, n, true); }
void litype22(int unit, PolylineTable& t, int& n) { read_polyline(unit, t, n, false); }

void litype4(int unit, PoleTable& p, int n) {
  check_count("litype4", "poles", kMaxPoles, n);
  for (int j = 1; j <= n; ++j) {
    double v[3];
    lireld(unit, v, 3);
    // A curve uses the first row of the table only, k = 1, which is the row evbezier and
    // evpolynomial read.
    for (int i = 1; i <= 3; ++i) p.at(i, j, 1) = v[i - 1];
  }
  p.n = n;
}

void litype5(int unit, PoleTable& p, int n, float& a, float& b) {
  // The range stands before the coefficients in the file, so this order is fixed.
  lirel2(unit, a, b);
  litype4(unit, p, n);
}

void libspl(int unit, bool swap, int n, SplineTable& s, float& a, float& b) {
  // The file gives the control points with weights, degree, rational flag, range, one line passed
  // over, knot count, knots and a last line passed over. swap exchanges x and y of the control
  // points.
  check_count("libspl", "points", kMaxControlPoints, n);
  for (int j = 0; j < n; ++j) {
    float v[4];
    lirels(unit, v, 4);
    s.x[j] = swap ? v[1] : v[0];
    s.y[j] = swap ? v[0] : v[1];
    s.z[j] = v[2];
    s.w[j] = v[3];
  }
  s.n = n;
  int p = 0;
  liint1(unit, p);
  check_count("libspl", "degree", kMaxDegree, p);
  // At least p + 1 control points are needed for one span, and n - p is the divisor of the uniform
  // knot step below.
  if (n <= p) bad_entity(unit, "libspl");
  s.p = p;
  int rational = 0;
  liint1(unit, rational);
  s.rational = rational;
  // evbsp multiplies by the weights for non-rational curves as well, so whatever the file gave is
  // replaced by 1.
  if (rational != 1)
    for (int j = 0; j < n; ++j) s.w[j] = 1.0f;
  lirel2(unit, a, b);
  float k = 1.0f;
  if (!plain_mode()) {
    // Short ranges are stretched, and the knots from the file get the same factor so that both
    // stay in step. A range 0..1 becomes 0..100 and a knot 0.25 becomes 25; a range 0..50 becomes
    // 0..500.
    if (b - a < 10.0f) {
      k = 100.0f;
    } else if (b - a < 100.0f) {
      k = 10.0f;
    }
  }
  a *= k;
  b *= k;
  liskip(unit);
  int count = 0;
  liint1(unit, count);
  check_count("libspl", "knots", kMaxKnots, count);
  // A count of 0 asks for uniform knots. Any other must be n + p + 1, because basbsp takes knot n
  // + p as the last one.
  if (count != 0 && count != n + p + 1) bad_entity(unit, "libspl");
  float* t = s.knot;
  if (count != 0) {
    for (int i = 0; i < count; ++i) {
      float v;
      lirel1(unit, v);
      v *= k;
      if (!std::isfinite(v)) bad_entity(unit, "libspl");
      // Keeps the knots from decreasing: 0, 5, 4 is stored as 0, 5, 5.
      const float before = i == 0 ? -1e8f : t[i - 1];
      t[i] = std::max(v, before);
    }
  } else {
    count = p + n + 1;
    check_count("libspl", "knots", kMaxKnots, count);
    // With n = 5, p = 3 and the range 0..100 the step is 50 and the knots are 0 0 0 0 50 100 100
    // 100 100.
    const float step = (b - a) / static_cast<float>(n - p);
    for (int i = 0; i < count; ++i) {
      if (i <= p) {
        t[i] = a;
      } else if (i >= n) {
        t[i] = b;
      } else {
        t[i] = a + static_cast<float>(i - p) * step;
      }
    }
  }
  b = std::min(b, t[count - 1]);
  const bool open = count >= 4 && t[0] == -3.0f && t[1] == -2.0f && t[2] == -1.0f && t[3] == 0.0f;
  if (!open) {
    // Repeats the end knots p + 1 times, so that the curve starts at its first control point and
    // ends at its last. For p = 2, the knots 0 1 2 3 4 5 become 2 2 2 3 3 3. Both values are taken
    // before the loops overwrite them.
    const float first = t[p], last = t[count - p - 1];
    for (int i = 0; i <= p; ++i) t[i] = first;
    for (int i = count - p - 1; i < count; ++i) t[i] = last;
  }
  // Without a positive knot range basbsp would find no span. Written as a negation, the test
  // refuses NaN too.
  if (!(t[count - 1] > t[0])) bad_entity(unit, "libspl");
  s.a = a;
  s.b = b;
  liskip(unit);
}

void litype9(int unit, bool swap, int n) {
  SplineTable& s = discretiser_splines();
  float a, b;
  // a and b can be dropped here, because libspl has put the final range into the table.
  libspl(unit, swap, n, s, a, b);
}

// ---- Block-store road ------------------------------------------------------------------------

void liarcb(int unit, int& address) {
  alltyp(kBlockArc, address);
  float t0 = 0.0f, t1 = 0.0f, r = 0.0f, c[3];
  lirel2(unit, t0, t1);
  setblkw(address, 2, t0);
  setblkw(address, 3, t1);
  lirel1(unit, r);
  setblkw(address, 4, r);
  lirel3(unit, c);
  for (int k = 0; k < 3; ++k) setblkw(address, 5 + k, c[k]);
  int frame;
  alltyp(kBlockFrame, frame);
  // The frame is allocated after the arc and stored as a distance from it, which is how evarc
  // finds it. An arc read here always has a frame.
  setblkw(address, 8, static_cast<float>(frame - address));
  for (int col = 0; col < 3; ++col) {
    float v[3];
    lirel3(unit, v);
    // Each file line holds one column of the matrix, while the block stores rows: column 1 of row
    // 2 goes to word 2 + 6 + 1 = 9. The translation follows in words 11 to 13.
    for (int row = 0; row < 3; ++row) setblkw(frame, 2 + 3 * row + col, v[row]);
  }
  float tr[3];
  lirel3(unit, tr);
  for (int k = 0; k < 3; ++k) setblkw(frame, 11 + k, tr[k]);
}

void liarc(int unit, int& address, float& t0, float& t1) {
  liarcb(unit, address);
  parblc(address, t0, t1);
}

void lisegb(int unit, int& address) {
  alltyp(kBlockSegment, address);
  float t0 = 0.0f, t1 = 0.0f, p[3];
  lirel2(unit, t0, t1);
  // evsegm ignores this range, but liccmp takes the segment's share of a composite from it.
  setblkw(address, 2, t0);
  setblkw(address, 3, t1);
  lirel3(unit, p);
  for (int k = 0; k < 3; ++k) setblkw(address, 4 + k, p[k]);
  lirel3(unit, p);
  for (int k = 0; k < 3; ++k) setblkw(address, 7 + k, p[k]);
}

void licorb(int unit, int n, int m, float value, int& type, int& reference) {
  (void)m;
  (void)value;
  // The reference must carry the type as read, while a 3D polyline changes the caller's type to
  // Bezier.
  const int read = type;
  switch (type) {
    case kBlockArc: liarcb(unit, reference); return;
    case kBlockSegment: lisegb(unit, reference); return;
    case kEntityPlanePolyline: {
      // The reduction lowers the count, so a copy goes in; the reduced count is found in the
      // table.
      int k = n;
      litype2(unit, reader_polyline(), k);
      break;
    }
    case kEntityPolyline3D: {
      int k = n;
      litype22(unit, reader_polyline(), k);
      type = kEntityBezier;
      break;
    }
    case kEntityBezier:
    case kEntityPolynomial:
    case kEntityBezierPoles: litype4(unit, reader_poles(), n); break;
    case kEntityRangedPolynomial: litype5(unit, reader_poles(), n, reader_poles().a, reader_poles().b); break;
    case kEntitySpline: {
      float a, b;
      libspl(unit, false, n, reader_splines(), a, b);
      break;
    }
    default: core::errfat1("licorb", "Type de courbe % inconnu", type);
  }
  // Reached by external curves only, since arcs and segments have returned with their block
  // address.
  external_read();
  reference = -read;
}

void licrbd(int unit, int n, int m, int type, float value, int& reference) {
  if (type == kBlockComposite) {
    // A component may be a composite itself, so this call can recurse.
    liccmp(unit, n, m, reference);
  } else {
    licorb(unit, n, m, value, type, reference);
  }
}

void licrba(int unit, int& reference) {
  int n, m, type, eof;
  float value;
  litete(unit, n, m, type, value, eof);
  // A curve is required at this point, so the end of the file is fatal here, unlike in lisrfe.
  if (eof) {
    ecline(unit);
    core::errfat1("licrba", "Unexpected EOF unit %", unit);
  }
  licrbd(unit, n, m, type, value, reference);
}

void liccmp(int unit, int n, int m, int& address) {
  (void)m;
  // A composite takes 3n + 4 words; the bound is the largest n that can fit in the store.
  check_count("liccmp", "composite", (kStoreEnd - 2 - 4) / 3, n);
  Nesting nest;
  const int size = 3 * n + 4;
  // Allocated before any component is read, so that the component blocks lie above it and their
  // references come out positive.
  allblc(size, address);
  if (address == 0) core::errfat("liccmp", "Not enough memory (% needed) for % curves", {size, n});
  setblkw(address, 1, static_cast<float>(kBlockComposite));
  setblkw(address, 2, 0.0f);
  setblkw(address, 4, static_cast<float>(n));
  float end = 0.0f;
  for (int k = 1; k <= n; ++k) {
    int ref;
    licrba(unit, ref);
    float t0, t1;
    if (ref <= 0) {
      setblkw(address, 3 * k + 2, static_cast<float>(ref));
      setblkw(address, 3 * k + 3, static_cast<float>(-ref));
      // An external component counts as 1 long whatever its own range; evccmp maps the local
      // parameter to that range through parext.
      t0 = 0.0f;
      t1 = 1.0f;
    } else {
      setblkw(address, 3 * k + 2, static_cast<float>(block_reference(ref, address, "liccmp")));
      setblkw(address, 3 * k + 3, static_cast<float>(btbtyp(ref)));
      parblc(ref, t0, t1);
    }
    // Ends are cumulated: an arc of 0..3 followed by a segment of 0..1 stores 3 and 4. evccmp
    // searches these words in order.
    end += t1 - t0;
    setblkw(address, 3 * k + 4, end);
  }
  // Word 3 is the total and word 2 is 0, so parblc returns the range of the whole composite, also
  // when it is a component of another.
  setblkw(address, 3, end);
}

void lisrfa(int unit, int type, int identifier, int& address) {
  if (type != kBlockRuled && type != kBlockRevolution) core::errfat1("lisrfa", "Surface type % unknown", type);
  Nesting nest;
  alltyp(type, address);
  // Stored through set_integer, not as a real word: a single real holds whole numbers exactly only
  // up to 16777216.
  block_store().set_integer(address + 2, identifier);
  if (type == kBlockRuled) {
    int i1 = 0, i2 = 0;
    liint1(unit, i1);
    liint1(unit, i2);
    setblkw(address, 9, static_cast<float>(i1));
    setblkw(address, 10, static_cast<float>(i2));
    // The first curve uses words 3 and 4 for its range and 7 for its reference, the second 5, 6
    // and 8. The ranges come from the file, not from the curves.
    for (int c = 0; c < 2; ++c) {
      float t0 = 0.0f, t1 = 0.0f;
      lirel2(unit, t0, t1);
      setblkw(address, 3 + 2 * c, t0);
      setblkw(address, 4 + 2 * c, t1);
      int ref;
      licrba(unit, ref);
      setblkw(address, 7 + c, static_cast<float>(ref > 0 ? block_reference(ref, address, "lisrfa") : ref));
    }
    return;
  }
  float r1 = 0.0f, r2 = 0.0f, a[3], d[3], q[3];
  lirel2(unit, r1, r2);
  setblkw(address, 5, r1);
  setblkw(address, 6, r2);
  lirel3(unit, a);
  lirel3(unit, d);
  lirel3(unit, q);
  for (int k = 0; k < 3; ++k) {
    setblkw(address, 7 + k, a[k]);
    setblkw(address, 10 + k, d[k]);
    setblkw(address, 13 + k, q[k]);
  }
  int ref;
  licrba(unit, ref);
  float t0, t1;
  if (ref > 0) {
    setblkw(address, 41, static_cast<float>(block_reference(ref, address, "lisrfa")));
    setblkw(address, 40, static_cast<float>(btbtyp(ref)));
    parblc(ref, t0, t1);
  } else {
    // The owner's address plus word 41 gives the reference back in both cases: at address 200 a
    // type 5 curve stores -205, and 200 - 205 = -5.
    setblkw(address, 41, static_cast<float>(ref - address));
    setblkw(address, 40, static_cast<float>(ref));
    parext(-ref, t0, t1);
  }
  // The range of the profile curve is known only now, after the curve has been read.
  setblkw(address, 3, t0);
  setblkw(address, 4, t1);
  float to_axis[12], to_world[12];
  frmrev(a, d, q, to_axis, to_world);
  for (int k = 0; k < 12; ++k) {
    // The two frames fill words 16 to 27 and 28 to 39, right up to the profile type in word 40.
    setblkw(address, 16 + k, to_axis[k]);
    setblkw(address, 28 + k, to_world[k]);
  }
}

void lisrfe(int unit, int identifier, int& address, int& eof) {
  int n, m, type;
  float value;
  address = 0;
  litete(unit, n, m, type, value, eof);
  // The end of the file between surfaces is a normal end: the address stays 0 and eof tells the
  // caller.
  if (eof) return;
  lisrfa(unit, type, identifier, address);
}

}  // namespace curves
