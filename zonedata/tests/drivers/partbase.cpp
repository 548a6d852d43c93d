// Scenario driver for the part base and the frame transfers, whose state is process-wide:
// every argument is one command (words separated by blanks), run in order, each printing one
// line (numbers with "%.9g"):
//   calcul tx ty tz               -> "calcul <result>"  slot 3 := a translation by (tx, ty, tz)
//   rotx N DEG                    -> "rotx <result>"    slot N := a rotation of DEG degrees
//                                                       about x
//   shear N S                     -> "shear <result>"   slot N := x' = x + S z
//   trfbox SLOT x0 x1 y0 y1 z0 z1 -> "trfbox b0 ... b5"
//   trfcal|trfrep SLOT x y z      -> "<cmd> x y z"
//   encsel MODE | encpts MODE     -> "<cmd> b0 ... b5"
//   encent N                      -> "encent <status> b0 ... b5"
//   encvis|encfac N SLOT          -> "<cmd> <status> b0 ... b5" (the running box, reset first)
//   encini                        -> "encini"
//   mmepai                        -> "mmepai min max"
//   modbas M                      -> "modbas <open mode>"
//   crent KIND                    -> "crent <status> <entity>"
//   lichp N K                     -> "lichp <status> <integer> <real>"
//   ferall                        -> "ferall <status>"
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/hooks.h"
#include "core/ident.h"
#include "platform/process.h"
#include "zonedata/frames.h"
#include "zonedata/partbase.h"
#include "zonedata/transfer.h"

ZLM_IDENT("partbase.cpp ZLM")

using namespace zonedata;

namespace {

constexpr double kPi = 3.14159265358979323846;

std::string num(double v) { return core::format("%.9g", v); }

std::string box_text(const Box6& b) {
  return num(b.xmin) + " " + num(b.xmax) + " " + num(b.ymin) + " " + num(b.ymax) + " " +
         num(b.zmin) + " " + num(b.zmax);
}

int set_slot(int n, const Matrix4& m) {
  Matrix4 inv;
  if (matrix_inverse(m, inv) != 0) return -1;
  return set_frame_matrices(n, m, inv);
}

std::string run(const std::vector<std::string>& w) {
  const std::string& c = w[0];
  auto arg = [&](std::size_t i) { return i < w.size() ? w[i] : std::string(); };
  auto iarg = [&](std::size_t i) { return std::atoi(arg(i).c_str()); };
  auto farg = [&](std::size_t i) { return std::strtof(arg(i).c_str(), nullptr); };
  if (c == "calcul") {
    Matrix4 m;
    matrix_identity(m);
    m.m[12] = farg(1);
    m.m[13] = farg(2);
    m.m[14] = farg(3);
    return c + " " + std::to_string(set_slot(FRAME_CALCUL, m));
  }
  if (c == "rotx") {
    Matrix4 m;
    matrix_identity(m);
    matrix_rotate_xyz(m, std::strtod(arg(2).c_str(), nullptr) * kPi / 180.0, 0.0, 0.0);
    return c + " " + std::to_string(set_slot(iarg(1), m));
  }
  if (c == "shear") {
    Matrix4 m;
    matrix_identity(m);
    m.m[8] = farg(2);  // x' = x + S z
    return c + " " + std::to_string(set_slot(iarg(1), m));
  }
  if (c == "trfbox") {
    Box6 in{farg(2), farg(3), farg(4), farg(5), farg(6), farg(7)};
    Box6 out;
    trfbox(in, out, iarg(1));
    return c + " " + box_text(out);
  }
  if (c == "trfcal" || c == "trfrep") {
    float x, y, z;
    if (c == "trfcal")
      trfcal(farg(2), farg(3), farg(4), x, y, z, iarg(1));
    else
      trfrep(farg(2), farg(3), farg(4), x, y, z, iarg(1));
    return c + " " + num(x) + " " + num(y) + " " + num(z);
  }
  if (c == "encsel" || c == "encpts") {
    Box6 b;
    if (c == "encsel")
      encsel(iarg(1), b);
    else
      encpts(iarg(1), b);
    return c + " " + box_text(b);
  }
  if (c == "encent") {
    Box6 b;
    int st = encent(iarg(1), b);
    return c + " " + std::to_string(st) + " " + box_text(b);
  }
  if (c == "encvis" || c == "encfac") {
    encini();
    int st = c == "encvis" ? encvis(iarg(1), iarg(2)) : encfac(iarg(1), iarg(2));
    Box6 b;
    encget(b);
    return c + " " + std::to_string(st) + " " + box_text(b);
  }
  if (c == "encini") {
    encini();
    return c;
  }
  if (c == "mmepai") {
    float lo = 0, hi = 0;
    mmepai(lo, hi);
    return c + " " + num(lo) + " " + num(hi);
  }
  if (c == "modbas") {
    modbas(iarg(1));
    return c + " " + std::to_string(open_mode());
  }
  if (c == "crent") {
    int entity = 0;
    core::FileStatus st = 77;
    crent(iarg(1), entity, st);
    return c + " " + std::to_string(st) + " " + std::to_string(entity);
  }
  if (c == "lichp") {
    int i = 0;
    float r = 0;
    core::FileStatus st = 77;
    lichp(iarg(1), iarg(2), i, r, st);
    return c + " " + std::to_string(st) + " " + std::to_string(i) + " " + num(r);
  }
  if (c == "ferall") return c + " " + std::to_string(ferall());
  return "unknown " + c;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::istringstream in(argv[i]);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    if (words.empty()) continue;
    platform::write_stdout(run(words) + "\n");
  }
  platform::flush_stdout();
  std::exit(0);
}
