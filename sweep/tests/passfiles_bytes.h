// Hand-made bytes of the segmented pass files, built from the layouts alone: every item is
// spelled little-endian here, every record framed by its two length bytes here.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "tools/testkit/bytes.h"

namespace passbytes {

using testkit::le32;
inline std::string real(float v) { return testkit::le_real(v); }
inline std::string integer(int v) { return testkit::le_int(v); }

// One record of at most 128 data bytes: L, the data, L.
inline std::string record(const std::string& data) {
  if (data.size() > 128) throw std::logic_error("record too long for one segment");
  return testkit::segmented_record(data);
}
inline std::string reals(std::initializer_list<float> vs) { return testkit::le_reals(vs); }
inline std::string real_record(std::initializer_list<float> vs) { return record(reals(vs)); }

// A whole file: 0x4B, the records, 0x82.
inline std::string file(const std::string& records) { return testkit::segmented_file(records); }

// The records of the pass files.
inline std::string header(float tool, int direction) { return record(real(tool) + integer(direction)); }
inline std::string start(float position) { return real_record({position}); }
inline std::string point(float u, float v) { return real_record({u, v}); }
// (99999.0, 99999.0, 99999): 99999.0 is 0x47C34F80, 99999 is 0x0001869F.
inline const std::string kEnd = std::string("\x0c\x80\x4f\xc3\x47\x80\x4f\xc3\x47\x9f\x86\x01\x00\x0c", 14);

}  // namespace passbytes
