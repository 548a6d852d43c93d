// The part entity base as the curve and face readers walk it: basepart.bas (the entities),
// basevisu.bas and baseusib.bas (point lists), baseface.bas (face lists) and baseusis.bas
// (normal face lists, the same bytes as baseusib.bas), in either byte order, in a zone
// directory in memory. Every entity's record is read and its lists walked, by the zone
// layer's list readers and by the section sweep's curve reader (with its plane test). After
// the mode byte, two bytes (little-endian) give the length of basepart.bas, two more that of
// basevisu.bas, two more that of baseusib.bas; baseface.bas is the rest.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzzkit.h"
#include "platform/fs.h"
#include "sweep/curvelists.h"
#include "zonedata/partbase.h"

namespace {

constexpr int kMostEntities = 40;

void walk_entities(std::uint8_t mode) {
  const int n = sweep::part_base_records();
  std::vector<zonedata::Point3> points;
  std::vector<zonedata::FaceSection> faces;
  std::vector<zonedata::NormalSection> normals;
  std::vector<sweep::ListPoint> curve;
  for (int e = 10; e <= n && e < 10 + kMostEntities; ++e) {
    float rec[zonedata::kEntityFields] = {};
    zonedata::FileStatus st = 0;
    zonedata::lirbas(e, rec, st);
    if (st != 0) continue;
    sweep::sweep_entity(e, mode & 2, rec);
    const int visu = zonedata::field_int(rec[7]), usib = zonedata::field_int(rec[8]);
    const int face = zonedata::field_int(rec[10]);
    zonedata::read_point_list(zonedata::kBaseVisu, visu, points);
    zonedata::read_point_list(zonedata::kBaseUsib, usib, points);
    zonedata::read_face_list(face, faces);
    std::int64_t normal = 0;
    zonedata::decrec(rec[9], rec[11], normal);
    zonedata::read_normal_face_list(normal, normals);
    zonedata::Box6 box;
    zonedata::entity_list_box(e, box);
    int start = zonedata::field_int(rec[0]) == 1 ? usib : visu;
    int cls = 0, count = 0;
    float zmax = 0;
    sweep::licourb(zonedata::field_int(rec[0]), start, 0.01f, cls, zmax, curve, count, 5000);
    if (count > 2) {
      float a, b, c;
      int status = 0;
      sweep::calplan(curve, count, a, b, c, status);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzkit::initialise();
  const std::string& dir = fuzzkit::zone_directory();
  const std::uint8_t mode = fuzzkit::head(data, size);
  fuzzkit::write_split_files(fuzzkit::rest(data, size),
                             {"basepart.bas", "basevisu.bas", "baseusib.bas", "baseface.bas"});
  platform::write_file(dir + "/baseusis.bas", platform::read_file(dir + "/baseusib.bas").value_or(""));
  fuzzkit::guarded([&] { walk_entities(mode); });
  zonedata::ferall();
  fuzzkit::close_everything();
  return 0;
}
