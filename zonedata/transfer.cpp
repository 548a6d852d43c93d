/*
 * Carries points between a frame slot and the computation frame through an array changed in place,
 * and encloses a box there by transferring its corners one by one and widening an initially
 * inverted box with each.
 */
#include "zonedata/transfer.h"

#include <cmath>

#include "core/ident.h"

ZLM_IDENT("transfer.cpp ZLM")

namespace zonedata {

namespace {

constexpr float kVerticalTolerance = 0.001f;
constexpr float kBoxStart = 999999.0f;

}  // namespace

void trfcal(float x, float y, float z, float& xo, float& yo, float& zo, int slot) {
  float p[3] = {x, y, z};
  point_to_calcul(slot, p);
  xo = p[0];
  yo = p[1];
  zo = p[2];
}

void trfrep(float x, float y, float z, float& xo, float& yo, float& zo, int slot) {
  float p[3] = {x, y, z};
  point_from_calcul(slot, p);
  xo = p[0];
  yo = p[1];
  zo = p[2];
}

// Both ends are tested independently, since the first point put into an inverted box must set
// minimum and maximum alike; a NaN coordinate fails both tests and changes nothing.
void trfadd(float x, float y, float z, Box6& box) {
  if (x < box.xmin) box.xmin = x;
  if (x > box.xmax) box.xmax = x;
  if (y < box.ymin) box.ymin = y;
  if (y > box.ymax) box.ymax = y;
  if (z < box.zmin) box.zmin = z;
  if (z > box.zmax) box.zmax = z;
}

void trfbox(const Box6& box, Box6& out, int slot) {
  float o[3], t[3];
  trfcal(0.0f, 0.0f, 0.0f, o[0], o[1], o[2], slot);
  trfcal(0.0f, 0.0f, 10.0f, t[0], t[1], t[2], slot);
  const bool vertical =
      std::fabs(t[0] - o[0]) <= kVerticalTolerance && std::fabs(t[1] - o[1]) <= kVerticalTolerance;

  // The input may be the output: take the corners first.
  const Box6 in = box;
  // Inverted, so the first corner replaces both ends: x = 50 is below 999999 and above -999999,
  // giving xmin = xmax = 50.
  out = Box6{kBoxStart, -kBoxStart, kBoxStart, -kBoxStart, kBoxStart, -kBoxStart};
  auto corner = [&](float x, float y, float z) {
    float p[3];
    trfcal(x, y, z, p[0], p[1], p[2], slot);
    trfadd(p[0], p[1], p[2], out);
  };
  corner(in.xmin, in.ymin, in.zmin);
  corner(in.xmax, in.ymin, in.zmin);
  corner(in.xmax, in.ymax, in.zmin);
  corner(in.xmin, in.ymax, in.zmin);
  corner(in.xmin, in.ymin, in.zmax);
  // With a vertical Z axis the upper corners share x and y with the lower ones within the
  // tolerance, so the one already added supplies the other z limit; a tilted axis shifts them
  // sideways.
  if (!vertical) {
    corner(in.xmax, in.ymin, in.zmax);
    corner(in.xmax, in.ymax, in.zmax);
    corner(in.xmin, in.ymax, in.zmax);
  }
}

}  // namespace zonedata
