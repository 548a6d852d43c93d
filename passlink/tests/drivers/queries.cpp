// Scenario driver for the cell base and its queries, run in a work zone. Commands, one a line
// on standard input, each answered by one or more lines on standard output:
//   ec S                       the zone scale S stored in the zone store (before anything else)
//   load                       inibase(51, 52): "status S"
//   tool R E N                 iniout(R, E, N)
//   hpt X Y ENL                calhpt: "H S"
//   prf X1 Y1 X2 Y2 ENL STEP   calprf: "count N", then "X Y Z" per point
//   zmx X1 Y1 X2 Y2 DEF ENL STEP  calzmx: "H"
//   margin M                   setmrg
//   vue X Y Z                  trfvue: "X Y Z"
//   cell K                     licel: "first end entity thickness"
//   dump R E                   ecbase(9, R, E)
//   nearest X Y Z RADIUS       finpnt: "found X Y Z D"
//   poke dim|res K W V         word W of record K of base.dim or base.res set to V (before
//                              loading)
//   timehpt N                  N point queries at pseudo-random positions over [10, 240]^2:
//                              "calhpt: T us per point query (N queries; C us of processor
//                              time)"
//   timeprf N                  N profiles 250 long at step 0.5 along lines of constant y:
//                              "calprf: T us per profile 250 long at step 0.5 (P points, N
//                              profiles; C us of processor time)"
//   scan full|index            the queries' selection: every cell and facet in turn, or the
//                              spatial index (at start): "scan full" or "scan index"
//   stats                      "facets F" (of the enabled cells)
//   same hpt X Y ENL           calhpt through the index and through the full scan: "same H S"
//                              when both give the same height (bit for bit) and status, else
//                              "differ H1 S1 H2 S2"
//   same prf X1 Y1 X2 Y2 ENL STEP  calprf likewise: "same N" or "differ N1 N2 AT" (AT the
//                              first point that differs)
//   facets                     every facet of an enabled cell in the query frame: "facet M"
//                              then "X Y Z" per point
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <random>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/fileunits.h"
#include "passlink/cellbase.h"
#include "passlink/tests/driver_io.h"
#include "passlink/lnkmain.h"
#include "platform/process.h"
#include "zonedata/records.h"
#include "zonedata/zonestore.h"

using namespace passlink;

namespace {

using driverio::say;

std::string num(double v) { return driverio::fixed(v, 6); }

// poke: a word of a record of base.dim or base.res set to a value (before loading).
void poke(std::istringstream& in) {
  std::string which, value;
  int k = 0, w = 0;
  in >> which >> k >> w >> value;
  const float v = std::strtof(value.c_str(), nullptr);  // "nan" and "inf" too
  const int words = which == "dim" ? 15 : 1;
  static core::FileStatus st = 0;
  int unit = 0;
  zonedata::fb_open_direct_x(unit, "$ZLMZONE/base." + which, zonedata::kModeUpdate, which == "dim" ? "15R" : "1R", st);
  float rec[15] = {};
  zonedata::fb_read_rec(unit, k, st);
  zonedata::fb_get_ra(words, rec);
  rec[w - 1] = v;
  zonedata::fb_write_rec(unit, k, st);
  zonedata::fb_put_ra(words, rec);
  zonedata::fb_close(unit);
  say("poke " + std::to_string(st));
}

// timehpt and timeprf: N point queries or profiles, timed.
void time_queries(const std::string& cmd, std::istringstream& in, std::vector<Point3>& pts) {
  int n = 1;
  in >> n;
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> u(10.0f, 240.0f);
  double sink = 0;
  int count = 0;
  const auto t0 = std::chrono::steady_clock::now();
  const std::clock_t c0 = std::clock();
  for (int i = 0; i < n; ++i) {
    if (cmd == "timehpt") {
      float h;
      int st;
      calhpt(u(rng), u(rng), 0.0f, h, st);
      sink += h;
    } else {
      const float y = 10.0f + 230.0f * float(i) / float(n > 1 ? n - 1 : 1);
      calprf(0.0f, y, 250.0f, y, 0.0f, 0.5f, pts, count);
      sink += count;
    }
  }
  const double us = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / n * 1e6;
  // The processor time too: on a loaded machine the clock's time holds the waits.
  const double cpu = double(std::clock() - c0) / CLOCKS_PER_SEC / n * 1e6;
  if (cmd == "timehpt") {
    say("calhpt: " + driverio::fixed(us, 1) + " us per point query (" + std::to_string(n) + " queries; " +
        driverio::fixed(cpu, 1) + " us of processor time)");
  } else {
    say("calprf: " + driverio::fixed(us, 1) + " us per profile 250 long at step 0.5 (" + std::to_string(count) +
        " points, " + std::to_string(n) + " profiles; " + driverio::fixed(cpu, 1) + " us of processor time)");
  }
  if (sink == 12345.678) say("");
}

// same hpt|prf: the query through the index and through the full scan, compared bit for bit.
void same(std::istringstream& in) {
  std::string what;
  in >> what;
  auto bits = [](float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    return u;
  };
  if (what == "hpt") {
    float x, y, enl, h1, h2;
    int s1 = 0, s2 = 0;
    in >> x >> y >> enl;
    set_full_scan(false);
    calhpt(x, y, enl, h1, s1);
    set_full_scan(true);
    calhpt(x, y, enl, h2, s2);
    set_full_scan(false);
    if (bits(h1) == bits(h2) && s1 == s2) {
      say("same " + num(h1) + " " + std::to_string(s1));
    } else {
      say("differ " + num(h1) + " " + std::to_string(s1) + " " + num(h2) + " " + std::to_string(s2));
    }
  } else {
    float x1, y1, x2, y2, enl, step;
    int n1 = 0, n2 = 0;
    in >> x1 >> y1 >> x2 >> y2 >> enl >> step;
    std::vector<Point3> p1, p2;
    set_full_scan(false);
    calprf(x1, y1, x2, y2, enl, step, p1, n1);
    set_full_scan(true);
    calprf(x1, y1, x2, y2, enl, step, p2, n2);
    set_full_scan(false);
    int at = -1;
    for (int i = 0; i < std::min(n1, n2) && at < 0; ++i)
      if (bits(p1[std::size_t(i)].x) != bits(p2[std::size_t(i)].x) ||
          bits(p1[std::size_t(i)].y) != bits(p2[std::size_t(i)].y) ||
          bits(p1[std::size_t(i)].z) != bits(p2[std::size_t(i)].z))
        at = i;
    if (n1 == n2 && at < 0) {
      say("same " + std::to_string(n1));
    } else {
      say("differ " + std::to_string(n1) + " " + std::to_string(n2) + " " + std::to_string(at));
    }
  }
}

// stats: the facets of the enabled cells, counted.
void stats() {
  long facets = 0;
  for (int k = 2; k <= cell_records(); ++k) {
    int first, end, w10, entity;
    float box[6], th;
    licel(k, first, end, box, th, w10, entity);
    std::vector<float> ring;
    float n[3];
    for (int idx = first; first > 0 && idx < end;) {
      int m = 0;
      lipol(ring, m, idx, n);
      if (m == 0) break;
      ++facets;
    }
  }
  say("facets " + std::to_string(facets));
}

// facets: every facet of an enabled cell in the query frame.
void facets() {
  for (int k = 2; k <= cell_records(); ++k) {
    int first, end, w10, entity;
    float box[6], th;
    licel(k, first, end, box, th, w10, entity);
    if (first == 0) continue;
    int idx = first;
    std::vector<float> ring;
    float n[3];
    while (idx < end) {
      int m = 0;
      lipol(ring, m, idx, n);
      if (m == 0) break;
      say("facet " + std::to_string(m) + " " + num(th));
      for (int i = 0; i < m; ++i) {
        float o[3];
        trfvue(&ring[std::size_t(3 * i)], o);
        say(num(o[0]) + " " + num(o[1]) + " " + num(o[2]));
      }
    }
  }
  say("end");
}

}  // namespace

int main() {
  std::string line;
  std::vector<Point3> pts;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    if (!(in >> cmd)) continue;
    if (cmd == "ec") {
      float s = 1.0f;
      in >> s;
      core::FileStatus st = 0;
      zonedata::zone_put_ec(st, s);
      say(st >= 0 ? "ec ok" : "ec " + std::to_string(st));
    } else if (cmd == "load") {
      int st = -1;
      inibase(51, 52, st);
      say("status " + std::to_string(st));
    } else if (cmd == "tool") {
      float r = 0, e = 0;
      int n = 1;
      in >> r >> e >> n;
      iniout(r, e, n);
      say("tool");
    } else if (cmd == "hpt") {
      float x, y, enl, h;
      int st = 0;
      in >> x >> y >> enl;
      calhpt(x, y, enl, h, st);
      say(num(h) + " " + std::to_string(st));
    } else if (cmd == "prf") {
      float x1, y1, x2, y2, enl, step;
      int n = 0;
      in >> x1 >> y1 >> x2 >> y2 >> enl >> step;
      calprf(x1, y1, x2, y2, enl, step, pts, n);
      say("count " + std::to_string(n));
      for (int i = 0; i < n; ++i) say(num(pts[i].x) + " " + num(pts[i].y) + " " + num(pts[i].z));
    } else if (cmd == "zmx") {
      float x1, y1, x2, y2, def, enl, step, h;
      in >> x1 >> y1 >> x2 >> y2 >> def >> enl >> step;
      calzmx(x1, y1, x2, y2, h, def, enl, step, pts);
      say(num(h));
    } else if (cmd == "margin") {
      float m;
      in >> m;
      setmrg(m);
      say("margin");
    } else if (cmd == "vue") {
      float p[3], o[3];
      in >> p[0] >> p[1] >> p[2];
      trfvue(p, o);
      say(num(o[0]) + " " + num(o[1]) + " " + num(o[2]));
    } else if (cmd == "cell") {
      int k, first, end, w10, entity;
      float box[6], th;
      in >> k;
      licel(k, first, end, box, th, w10, entity);
      say(std::to_string(first) + " " + std::to_string(end) + " " + std::to_string(entity) + " " + num(th));
    } else if (cmd == "dump") {
      float r, e;
      in >> r >> e;
      ecbase(9, r, e);
      say("dumped");
    } else if (cmd == "nearest") {
      float p[3], radius, q[3] = {0, 0, 0}, d = 0;
      in >> p[0] >> p[1] >> p[2] >> radius;
      const bool found = finpnt(p, radius, q, d);
      say(std::string(found ? "found " : "none ") + num(q[0]) + " " + num(q[1]) + " " + num(q[2]) + " " + num(d));
    } else if (cmd == "poke") {
      poke(in);
    } else if (cmd == "timehpt" || cmd == "timeprf") {
      time_queries(cmd, in, pts);
    } else if (cmd == "scan") {
      std::string how;
      in >> how;
      set_full_scan(how == "full");
      say("scan " + std::string(how == "full" ? "full" : "index"));
    } else if (cmd == "same") {
      same(in);
    } else if (cmd == "stats") {
      stats();
    } else if (cmd == "facets") {
      facets();
    } else {
      say("unknown " + cmd);
    }
  }
  platform::exit_process(0);
}
