// The part entity base, inside view: what its sources share.
#pragma once

#include <functional>

#include "zonedata/partbase.h"

namespace zonedata::partbase_detail {

// True for a record that ends a list: its x rounds to 99998.
bool is_end(float x);
// True for a break inside a list: x or z at or above MARKER_LIMIT.
bool is_break(float x, float z);

// The number of records of base k's file (8 to 12; a started record after the last one
// included), 0 while it is not open.
int base_record_count(int k);

// N read from field 1 of record 1 of basepart.bas (opened when needed), checked against the
// file: 9 to its record count, else ZF_READ.
FileStatus read_entity_count(int& n);

// Walk the points of a basevisu.bas list or a baseface.bas face list from record `start`,
// handing every point that is not a break to `sink`. Status as encvis and encfac, except
// that with `open_end` the end of the base's records, met where the list's end record could
// stand, ends the walk as that record would (the last list of a base being written).
using PointSink = std::function<void(float x, float y, float z)>;
FileStatus walk_visu(int start, const PointSink& sink, bool open_end = false);
FileStatus walk_face(int start, const PointSink& sink, bool open_end = false);

}  // namespace zonedata::partbase_detail
