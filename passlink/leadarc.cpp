/*
 * Builds a nine-point lead arc at a pass end and tests it against the part's section in the same
 * plane. calarc takes the slope from P and its neighbour, centres a circle above P, fills ay and
 * az, then accepts, raises or refuses the points. status starts at 1 and turns 0 only on
 * acceptance, so an early return is a refusal. In link mode 1 it also reads the distance held in
 * the shared ArcPoles, which must be set beforehand, and stores one pole there.
 */
#include "passlink/leadarc.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/channels.h"
#include "core/ident.h"
#include "core/fileunits.h"
#include "curves/geometry.h"
#include "passlink/cellbase.h"
#include "passlink/lnkmain.h"

ZLM_IDENT("leadarc.cpp ZLM")

namespace passlink {

namespace {

constexpr int kDebugUnit = 10;
constexpr float kArcMargin = 0.02f;

// A debug point file (DebugPointFile): the record (2.0, 0), then one record of three reals
// per point; replaced at each write.
struct DebugPointFile {
  static void write(const char* name, const std::vector<Point3>& points);
};

void DebugPointFile::write(const char* name, const std::vector<Point3>& points) {
  int ierr = 0;
  core::openuf(kDebugUnit, name, 2, ierr);
  // A file that cannot be opened is skipped, and the run goes on without it.
  if (!core::unit_is_open(kDebugUnit)) return;
  core::write_record(kDebugUnit, {2.0f, 0});
  for (const Point3& p : points) core::write_record(kDebugUnit, {p.x, p.y, p.z});
  core::close_unit(kDebugUnit);
}

}  // namespace

ArcPoles& arc_poles() {
  static ArcPoles p;
  return p;
}

int round_degree(float a) {
  // Floor works on the magnitude, so rising and falling slopes round alike: -2.5 gives -3, where
  // floor(a + 0.5) would give -2.
  return int(a >= 0.0f ? std::floor(a + 0.5f) : -std::floor(-a + 0.5f));
}

void calarc(float x, float y, float z, float y2, float z2, int side, int& status, float ay[kArcPoints],
            float az[kArcPoints], int& count, bool debug) {
  const LinkSettings& s = settings();
  status = 1;
  count = 0;
  const float L = curves::dstp3d(x, y, z, x, y2, z2);
  // Ends that are not finite, or too far apart to measure, have no arc.
  if (!(L > 1e-7f && L <= std::numeric_limits<float>::max())) return;
  const int dir = y2 > y ? 1 : 0;
  // Rounding can push the ratio just past 1, where asin gives NaN.
  const float sn = std::clamp((z - z2) / L, -1.0f, 1.0f);
  const int A = round_degree(std::asin(sn) * 57.29578f);
  const float R = s.arc_radius;
  // The centre lies R from P, square to the slope. With R = 10, A = 30 and dir 1 it is (y + 5, z +
  // 8.66), and thetaP = -120 leads back to P.
  const float cy = dir == 1 ? y + R * s.dsin(A) : y - R * s.dsin(A);
  const float cz = z + R * s.dcos(A);
  const int thetaP = dir == 1 ? -90 - A : A - 90;
  // For A = 0 and dir 1, entry runs from -135 to -95 degrees and exit from -95 to -135.
  int first, step;
  if (dir == 1) {
    first = side == 1 ? thetaP - 45 : thetaP - 5;
    step = side == 1 ? 5 : -5;
  } else {
    first = side == 1 ? thetaP + 45 : thetaP + 5;
    step = side == 1 ? -5 : 5;
  }
  // The arc's box, from its own points (an arc beyond 99999 has its box there too).
  float ymin = std::numeric_limits<float>::infinity(), ymax = -ymin, zmin = ymin;
  for (int i = 0; i < kArcPoints; ++i) {
    const int th = first + i * step;
    ay[i] = cy + R * s.dcos(th);
    az[i] = cz + R * s.dsin(th);
    ymin = std::min(ymin, ay[i]);
    ymax = std::max(ymax, ay[i]);
    zmin = std::min(zmin, az[i]);
  }
  count = kArcPoints;
  // The tangent pole beyond the arc's far end.
  if (s.link_mode == 1) {
    ArcPoles& poles = arc_poles();
    const int PA = A - 45;
    float oy = s.dsin(PA) * poles.distance;
    const float oz = s.dcos(PA) * poles.distance;
    if (dir == 0) oy = -oy;
    if (side == 0) {
      poles.y1 = ay[kArcPoints - 1] + oy;
      poles.z1 = az[kArcPoints - 1] + oz;
    } else {
      poles.y2 = ay[0] + oy;
      poles.z2 = az[0] + oz;
    }
  }
  // The part's section under the arc.
  const float w = (ymax - ymin) / 10.0f;
  std::vector<Point3> prof;
  int n = 0;
  // The margin is shared state: it must be back at the default before any return below.
  setmrg(kArcMargin);
  if (s.flag == 1) {
    calprf(ymin - w, x, ymax + w, x, 0.04f, w, prof, n);
  } else {
    calprf(x, ymin - w, x, ymax + w, 0.04f, w, prof, n);
  }
  setmrg(kDefaultMargin);
  if (debug) {
    std::vector<Point3> arc;
    for (int i = 0; i < kArcPoints; ++i) {
      arc.push_back(s.flag == 1 ? Point3{ay[i], x, az[i]} : Point3{x, ay[i], az[i]});
    }
    DebugPointFile::write("$TMP/cercle.res", arc);
    std::vector<Point3> ver(prof.begin(), prof.begin() + n);
    if (s.flag == 1)
      for (Point3& p : ver) std::swap(p.x, p.y);
    DebugPointFile::write("$TMP/verif.res", ver);
  }
  // A profile lost to a table overflow checks nothing: the arc is refused.
  if (n < 2) return;
  auto along = [&](int k) { return s.flag == 1 ? prof[std::size_t(k)].x : prof[std::size_t(k)].y; };
  float zt = -1e8f;
  for (int k = 0; k + 1 < n; ++k) zt = std::max(zt, prof[std::size_t(k)].z);
  // The section's top is below the arc's lowest point, so no point needs its own test.
  if (zt < zmin) {
    status = 0;
    return;
  }
  for (int i = 0; i < kArcPoints; ++i) {
    for (int k = 0; k + 1 < n; ++k) {
      const float y0 = along(k), y1 = along(k + 1);
      // Half-open spans give a point lying on a sample to one span only.
      if (!(y0 <= ay[i] && ay[i] < y1)) continue;
      float len = y1 - y0;
      if (len < 1e-5f) len = 1e-4f;
      const float z0 = prof[std::size_t(k)].z, z1 = prof[std::size_t(k + 1)].z;
      const float zs = z0 + (ay[i] - y0) * (z1 - z0) / len;
      if (zs < az[i]) break;
      // An arc point at 5.00 under a section at 5.06 is raised to 5.06; under 5.20 the arc is
      // refused, with count still 9.
      if (zs - az[i] < 0.1f) {
        az[i] = zs;
        break;
      }
      return;  // refused
    }
  }
  status = 0;
}

}  // namespace passlink
