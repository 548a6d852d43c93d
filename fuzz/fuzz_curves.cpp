// Curve entity files on both reading roads: the discretiser's (trtcrv, every entity
// discretised), the block store's (whole curve entities, each block freed after it), surface
// entities, and the B-spline reader alone with the range factor on or off. The mode byte
// chooses the road (bits 0-1), the scale or the plain mode (bit 2) and the tolerance (bit 3).
#include <cstdint>
#include <memory>
#include <string>

#include "core/fileunits.h"
#include "curves/blockstore.h"
#include "curves/curveeval.h"
#include "curves/curvefile.h"
#include "curves/discretise.h"
#include "fuzz/fuzzkit.h"

namespace {

constexpr int kUnit = 21;
constexpr int kCapacity = 3000;
constexpr int kMostEntities = 2000;

void discretiser_road(const std::string& path, std::uint8_t mode) {
  static float (*points)[3] = new float[kCapacity][3];
  int count = 0, status = 0;
  const float scale = (mode & 4) ? 25.4f : 1.0f;
  const float tolerance = (mode & 8) ? 0.001f : 0.05f;
  curves::trtcrv(scale, path, kCapacity, points, count, tolerance, status);
}

bool open_text(const std::string& path) {
  core::FileStatus st = 0;
  return core::open_unit(kUnit, path, core::text_file(core::OpenStatus::old_file), st) >= 0;
}

void block_road(const std::string& path) {
  if (!open_text(path)) return;
  for (int i = 0; i < kMostEntities; ++i) {
    int n, m, type, eof;
    float value;
    curves::litete(kUnit, n, m, type, value, eof);
    if (eof) break;
    int ref = 0;
    curves::licrbd(kUnit, n, m, type, value, ref);
    if (ref > 0) curves::libcrb(ref);
  }
  core::close_unit(kUnit);
}

void surface_road(const std::string& path) {
  if (!open_text(path)) return;
  for (int id = 1; id <= kMostEntities; ++id) {
    int address = 0, eof = 0;
    curves::lisrfe(kUnit, id, address, eof);
    if (eof) break;
    curves::libblc(address);
  }
  core::close_unit(kUnit);
}

void spline_alone(const std::string& path, std::uint8_t mode) {
  if (!open_text(path)) return;
  curves::set_plain_mode(mode & 4);
  int n, m, type, eof;
  float value, a, b;
  curves::litete(kUnit, n, m, type, value, eof);
  if (!eof) curves::libspl(kUnit, mode & 8, n, curves::reader_splines(), a, b);
  core::close_unit(kUnit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzkit::initialise();
  const std::uint8_t mode = fuzzkit::head(data, size);
  const std::string& path = fuzzkit::memory_file(fuzzkit::rest(data, size));
  // Every run starts from an empty store and the default modes (a run that ended through a
  // fatal error leaves its blocks behind).
  curves::inipil();
  curves::set_plain_mode(false);
  curves::setech(1.0f);
  fuzzkit::guarded([&] {
    switch (mode % 4) {
      case 0: discretiser_road(path, mode); break;
      case 1: block_road(path); break;
      case 2: surface_road(path); break;
      default: spline_alone(path, mode); break;
    }
  });
  fuzzkit::close_everything();
  return 0;
}
