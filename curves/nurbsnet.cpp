/*
 * Loads a control net pole by pole and hands back single poles by their indices. Both loaders set
 * the dimensions first and then pass each pole to one routine that chooses between the memory
 * tables and the scratch file by pole number. The accessors go through one lookup that checks the
 * indices, computes the same pole number and makes the same choice. A new load replaces the
 * dimensions at once, so poles should be read only after the loader has returned.
 */
#include "curves/nurbsnet.h"

#include <string>

#include "core/ident.h"
#include "core/trail.h"
#include "core/fileunits.h"

ZLM_IDENT("nurbsnet.cpp ZLM")

namespace curves {

namespace {

// The net: its dimensions, the index origin and the poles kept in memory.
struct NurbsNet {
  // Zero dimensions make the index check reject any pole before a first load, so the zero origin
  // is not used in an address.
  int p = 0;
  int q = 0;
  int origin = 0;
  double x[kNurbsMemoryPoles];
  double y[kNurbsMemoryPoles];
  double z[kNurbsMemoryPoles];
  float w[kNurbsMemoryPoles];
};

NurbsNet& net() {
  static NurbsNet* const n = new NurbsNet();  // process-wide, never destroyed
  return *n;
}

// The product is formed in 64 bits, since p * q can exceed the int range.
long long pole_count(int p, int q) { return (p > 0 && q > 0) ? static_cast<long long>(p) * q : 0; }

void begin_load(int p, int q) {
  NurbsNet& n = net();
  n.p = p;
  n.q = q;
  n.origin = 1;
}

// k starts at 1, hence the k - 1 in memory. Pole 100001 becomes scratch record 1. fetch must keep
// the same split.
void store(long long k, float x, float y, float z, float w) {
  if (k <= kNurbsMemoryPoles) {
    NurbsNet& n = net();
    const auto at = static_cast<std::size_t>(k - 1);
    n.x[at] = x;
    n.y[at] = y;
    n.z[at] = z;
    n.w[at] = w;
  } else {
    core::write_direct(kNurbsScratchUnit, k - kNurbsMemoryPoles, {x, y, z, w});
  }
}

[[noreturn]] void overflow(const char* routine, const char* table, long long index, long long max) {
  auto clamp = [](long long v) {
    return static_cast<int>(v > 2147483647LL ? 2147483647LL : (v < -2147483647LL ? -2147483647LL : v));
  };
  // The table check's own report (an 80-character template), also for an index below 0.
  std::string templ = std::string("Table ") + table + " overflow, index=% > max=%";
  templ.resize(80, ' ');
  core::errfat(routine, templ, {clamp(index), clamp(max)});
}

// The pole number of (i, j), checked against the loaded net.
long long pole_number(const char* routine, int i, int j) {
  const NurbsNet& n = net();
  if (i < 0 || i >= n.p) overflow(routine, "NurbsNet", i, n.p - 1);
  if (j < 0 || j >= n.q) overflow(routine, "NurbsNet", j, n.q - 1);
  // Poles run through i first, then j. With p = 10 and origin 1, pole (2, 3) is (3 + 1 - 1) * 10 +
  // 1 + 2 = 33.
  return static_cast<long long>(j + n.origin - 1) * n.p + n.origin + i;
}

void fetch(const char* routine, int i, int j, float& x, float& y, float& z, float& w) {
  const long long k = pole_number(routine, i, j);
  if (k <= kNurbsMemoryPoles) {
    const NurbsNet& n = net();
    const auto at = static_cast<std::size_t>(k - 1);
    // The doubles were widened from floats in store, so narrowing them gives back the value read.
    x = static_cast<float>(n.x[at]);
    y = static_cast<float>(n.y[at]);
    z = static_cast<float>(n.z[at]);
    w = n.w[at];
  } else {
    core::read_direct(kNurbsScratchUnit, k - kNurbsMemoryPoles, {&x, &y, &z, &w});
  }
}

}  // namespace

void linurb(int p, int q, int unit) {
  begin_load(p, q);
  const long long count = pole_count(p, q);
  for (long long k = 1; k <= count; ++k) {
    float x = 0, y = 0, z = 0, w = 0;
    core::read_list(unit, {&x, &y, &z, &w});
    store(k, x, y, z, w);
  }
}

void linurd(int p, int q, int unit, int& record) {
  begin_load(p, q);
  const long long count = pole_count(p, q);
  for (long long k = 1; k <= count; ++k) {
    float x = 0, y = 0, z = 0, w = 0;
    // Incremented before the read, so the caller passes the number of the last record already
    // consumed.
    ++record;
    core::read_direct(unit, record, {&x, &y, &z, &w});
    store(k, x, y, z, w);
  }
}

float crdnur(int i, int j, int c) {
  // Checked before the fetch because c indexes v below; v[3] holds the weight, which poinur
  // returns.
  if (c < 1 || c > 3) overflow("crdnur", "coordinate", c, 3);
  float v[4];
  fetch("crdnur", i, j, v[0], v[1], v[2], v[3]);
  return v[c - 1];
}

float poinur(int i, int j) {
  float x, y, z, w;
  fetch("poinur", i, j, x, y, z, w);
  return w;
}

void polnur(int i, int j, float& x, float& y, float& z, float& w) { fetch("polnur", i, j, x, y, z, w); }

int nurbs_net_p() { return net().p; }
int nurbs_net_q() { return net().q; }

}  // namespace curves
