// Fixture driver: builds a part entity base in $ZLMZONE from a description read on standard
// input, with the part base writers (so that a test can give exactly the records it needs,
// broken lists included). One command per line, numbers separated by blanks; '#' starts a
// comment:
//   scale <s>                        the zone scale (EC record of the zone store)
//   entity <kind> <state> <flag6> <thickness>
//                                    a new entity; the lines below belong to it
//   box <xmin> <xmax> <ymin> <ymax> <zmin> <zmax>
//                                    its box in basedim.bas
//   visu <x y z>...                  its basevisu.bas list (the points, in one go)
//   usis                             starts its NormalFaceList in baseusis.bas
//   rec <a> <b> <c>                  appends one record to the list started last
//   grid <nu> <nv> <x0> <dx> <y0> <dy> <z>
//                                    appends a grid section: the header (1, 0, 0), the size
//                                    (nu, nv, 0), then nv rows of nu points (x0 + i dx,
//                                    y0 + j dy, z), each followed by the normal (0, 0, 1)
//   run2 <m> <x0> <dx> <y> <z>       appends a run of a kind-2 section: the header (m, 0, 0)
//                                    and m points (x0 + i dx, y, z) each with the normal
//                                    (0, 0, 1)
// The lists of every entity are written in the order given; the base is finished (its last
// list ended, its counters stored) at the end of the input. Prints the entity numbers.
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "zonedata/partbase.h"
#include "zonedata/zonestore.h"

using namespace zonedata;

namespace {

[[noreturn]] void failed(const std::string& what, long st) {
  platform::write_stdout(what + " failed: " + std::to_string(st) + "\n");
  platform::exit_process(3);
}

void check(FileStatus st, const std::string& what) {
  if (st != 0) failed(what, st);
}

std::string read_all() {
  std::string all;
  char buf[4096];
  for (;;) {
    std::size_t n = std::fread(buf, 1, sizeof buf, stdin);
    if (n == 0) break;
    all.append(buf, n);
  }
  return all;
}

}  // namespace

int main() {
  std::istringstream in(read_all());
  check(create_part_base(), "create");
  int n = 0;
  std::string line, out;
  while (std::getline(in, line)) {
    if (auto h = line.find('#'); h != std::string::npos) line.erase(h);
    std::istringstream ls(line);
    std::string cmd;
    if (!(ls >> cmd)) continue;
    // Values as strtod reads them, so that nan and inf can be written as well.
    std::vector<double> v;
    for (std::string word; ls >> word;) {
      char* end = nullptr;
      const double d = std::strtod(word.c_str(), &end);
      if (end == word.c_str() || *end != '\0') break;
      v.push_back(d);
    }
    auto need = [&](std::size_t k) {
      if (v.size() < k) failed("line \"" + line + "\"", -1);
    };
    if (cmd == "scale") {
      need(1);
      FileStatus st = 0;
      const float s = float(v[0]);
      zone_put_real(6, st, s);
      if (st < 0) failed("scale", st);
    } else if (cmd == "entity") {
      need(4);
      EntityFields f;
      f.kind = int(v[0]);
      f.state = int(v[1]);
      f.flag6 = int(v[2]);
      f.thickness = float(v[3]);
      check(add_entity(f, n), "entity");
      out += "entity " + std::to_string(n) + "\n";
    } else if (cmd == "box") {
      need(6);
      Box6 b{float(v[0]), float(v[1]), float(v[2]), float(v[3]), float(v[4]), float(v[5])};
      FileStatus st = 0;
      ecdim(n, b, st);
      check(st, "box");
    } else if (cmd == "visu") {
      std::vector<Point3> pts;
      for (std::size_t i = 0; i + 3 <= v.size(); i += 3) pts.push_back({float(v[i]), float(v[i + 1]), float(v[i + 2])});
      check(write_point_list(n, kBaseVisu, pts), "visu");
    } else if (cmd == "usis") {
      FileStatus st = 0;
      deblss(n, st);
      check(st, "usis");
    } else if (cmd == "rec") {
      need(3);
      check(ajpts(float(v[0]), float(v[1]), float(v[2])), "rec");
    } else if (cmd == "grid") {
      need(7);
      const int nu = int(v[0]), nv = int(v[1]);
      check(ajpts(1, 0, 0), "grid");
      check(ajpts(float(nu), float(nv), 0), "grid");
      for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i) {
          check(ajpts(float(v[2] + i * v[3]), float(v[4] + j * v[5]), float(v[6])), "grid");
          check(ajpts(0, 0, 1), "grid");
        }
    } else if (cmd == "run2") {
      need(5);
      const int m = int(v[0]);
      check(ajpts(float(m), 0, 0), "run2");
      for (int i = 0; i < m; ++i) {
        check(ajpts(float(v[1] + i * v[2]), float(v[3]), float(v[4])), "run2");
        check(ajpts(0, 0, 1), "run2");
      }
    } else {
      failed("unknown command \"" + cmd + "\"", -1);
    }
  }
  check(finish_part_base(), "finish");
  platform::write_stdout(out);
  platform::exit_process(0);
}
