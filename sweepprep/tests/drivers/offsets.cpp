// Scenario driver for the offsets, limits and flat areas (they use process-wide state: the
// frame table, the zone temporary directory, the part base, the flat-height table):
//
//   offsets offnorm <view> <scale> <x y z nx ny nz tool centre t>...
//       loads the view file into the computation frame with the scale (when <view> is not
//       "-"), then prints, per group of nine numbers, the offset point and normal
//   offsets limbin <n> <xmin> <xmax> <ymin> <ymax> <envelope> <nega 0|1>
//       prints "status <st> window <xmin> <xmax> <ymin> <ymax>" and the polyline buffer's
//       count
//   offsets detplat [view]
//       builds a part base in $ZLMZONE (entities below), loads the view when given, opens
//       $TMP/ftp1.tmp, ftp2.tmp and u46.tmp as sweepprep does, runs detplat over the
//       entities with tool value 2, t 0.5, gap 0.1 and P(9) 0.01, and prints each result
//   offsets lifenmul <n> <xmin> <xmax> <ymin> <ymax>
//       prints the window after lifenmul, then "absent" or "not whole: <why>" when it
//       read no window
//
// Numbers are printed with "%.6g".
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/fileunits.h"
#include "platform/process.h"
#include "sweepprep/offsets.h"
#include "sweepprep/sweepfiles.h"
#include "zonedata/frames.h"
#include "zonedata/partbase.h"

using namespace sweepprep;

namespace {

void say(const std::string& s) { platform::write_stdout(s + "\n"); }

std::string g(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.6g", v);
  return b;
}

float f(const char* s) { return std::strtof(s, nullptr); }

[[noreturn]] void failed(const std::string& what, FileStatus st) {
  say(what + " failed: " + std::to_string(st));
  platform::exit_process(3);
}

void load_view(const char* view, float scale) {
  int slot = zonedata::FRAME_CALCUL;
  int st = 0;
  std::string name = view;
  zonedata::frame_set_scaled_f(slot, scale, name.data(), int(name.size()), st);
  if (st != 0) failed("view", st);
}

int run_offnorm(int argc, char** argv) {
  if (argc < 4) return 2;
  const float scale = f(argv[3]);
  if (std::string(argv[2]) != "-") load_view(argv[2], scale);
  for (int i = 4; i + 9 <= argc; i += 9) {
    float x = f(argv[i]), y = f(argv[i + 1]), z = f(argv[i + 2]);
    float nx = f(argv[i + 3]), ny = f(argv[i + 4]), nz = f(argv[i + 5]);
    offnorm(scale, x, y, z, nx, ny, nz, f(argv[i + 6]), f(argv[i + 7]), f(argv[i + 8]));
    say(g(x) + " " + g(y) + " " + g(z) + " " + g(nx) + " " + g(ny) + " " + g(nz));
  }
  return 0;
}

int run_limbin(int argc, char** argv) {
  if (argc < 9) return 2;
  float xmin = f(argv[3]), xmax = f(argv[4]), ymin = f(argv[5]), ymax = f(argv[6]);
  FileStatus st = limbin(std::atoi(argv[2]), xmin, xmax, ymin, ymax, f(argv[7]), std::atoi(argv[8]) != 0);
  say("status " + std::to_string(st) + " window " + g(xmin) + " " + g(xmax) + " " + g(ymin) + " " + g(ymax));
  say("last polyline " + std::to_string(polyline_buffer().count));
  return 0;
}

// The entities of the flat-area scenario (slot 1 coordinates):
//   10  flat at 5: four corners and a break, one corner at 4.995
//   11  flat at 5.004, within P(9) of entity 10's height
//   12  no basevisu.bas list (right after a flat entity: nothing of it is taken over)
//   13  not flat: z from 0 to 3
//   14  flat at 8 (a new height), one point with z above 90000 but x below
int run_detplat(int argc, char** argv) {
  using zonedata::Point3;
  if (zonedata::create_part_base() != 0) failed("create", -1);
  const std::vector<std::vector<Point3>> lists = {
      {{0, 0, 5}, {10, 0, 5}, {99999, 99999, 99999}, {10, 10, 4.995f}, {0, 10, 5}},
      {{20, 0, 5.004f}, {30, 0, 5.004f}, {30, 10, 5.004f}},
      {},
      {{0, 0, 0}, {1, 1, 3}},
      {{40, 0, 8}, {41, 0, 95000}, {41, 1, 8}},
  };
  std::vector<int> ents;
  for (const auto& l : lists) {
    int n = 0;
    if (zonedata::add_entity({}, n) != 0) failed("entity", -1);
    if (!l.empty() && zonedata::write_point_list(n, zonedata::kBaseVisu, l) != 0) failed("list", -1);
    ents.push_back(n);
  }
  if (zonedata::finish_part_base() != 0) failed("finish", -1);
  zonedata::modbas(1);
  if (argc > 2) load_view(argv[2], 1.0f);

  FileStatus st;
  if (create_sweep_file(kCurveBoxUnit, SweepFile::curve_boxes, st)) failed("ftp1", st);
  if (create_sweep_file(kCurvePointUnit, SweepFile::curve_points, st)) failed("ftp2", st);
  if (create_sweep_file(kOutlineUnit, SweepFile::outline_u46, st)) failed("u46", st);
  write_outline_header(kOutlineUnit);
  zonedata::openbv(st);
  if (st != 0) failed("openbv", st);

  int ftp1 = 1, ftp2 = 1;
  std::vector<float> fields;
  for (int n : ents) {
    float rec[zonedata::kEntityFields];
    zonedata::lirbas(n, rec, st);
    if (st != 0) failed("lirbas", st);
    fields.push_back(rec[7]);
  }
  fields.push_back(1.0e6f);  // a list start beyond the base's records
  for (std::size_t i = 0; i < fields.size(); ++i) {
    int flat = -1;
    st = detplat(fields[i], 2.0f, 0.5f, 0.1f, 0.01f, flat, ftp2, ftp1);
    say("entity " + std::to_string(i < ents.size() ? ents[i] : 0) + " status " + std::to_string(st) + " flat " +
        std::to_string(flat) + " ftp2 " + std::to_string(ftp2) + " ftp1 " + std::to_string(ftp1));
  }
  std::string h = "heights";
  for (float v : flat_heights()) h += " " + g(v);
  say(h);
  write_last_record(kCurvePointUnit, ftp2);
  write_last_record(kCurveBoxUnit, ftp1);
  return 0;
}

int run_lifenmul(int argc, char** argv) {
  if (argc < 7) return 2;
  float xmin = f(argv[3]), xmax = f(argv[4]), ymin = f(argv[5]), ymax = f(argv[6]);
  std::string why;
  const ViewWindow found = lifenmul(std::atoi(argv[2]), xmin, xmax, ymin, ymax, &why);
  say("window " + g(xmin) + " " + g(xmax) + " " + g(ymin) + " " + g(ymax));
  if (found == ViewWindow::absent) say("absent");
  if (found == ViewWindow::not_whole) say("not whole: " + why);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string what = argv[1];
  int r = 2;
  if (what == "offnorm") r = run_offnorm(argc, argv);
  if (what == "limbin") r = run_limbin(argc, argv);
  if (what == "detplat") r = run_detplat(argc, argv);
  if (what == "lifenmul") r = run_lifenmul(argc, argv);
  platform::exit_process(r);
}
