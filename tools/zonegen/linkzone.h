// The pass-linking part of a work zone: the cell base, hand-made facets, the passes to link
// and the safety height.
//
// Cell base (--cellbase): $ZLMZONE/base.dim ("15R") and base.res ("1R"). Every surface
// gives cells of at most 8 x 8 grid squares, each square as two closed triangles with their
// normals (turned up), the surface's entity and thickness; every cell of a facets file gives
// one cell of its own with an entity of its own (in the part base after the surfaces).
// Record 1 of base.dim holds N, the number of records; record k: w1 first value, w2 one past
// the last, w3..w8 the box, w9 the thickness, w10 0, w11 the entity.
//
// Facets file (--facets FILE), one item a line, '#' starts a comment:
//   cell [state=S] [thickness=T]      a new cell (state 1 by default)
//   facet X,Y,Z X,Y,Z X,Y,Z ...       a planar polygon of the cell, closed by the generator;
//                                     its normal follows the order of its points (right-hand
//                                     rule), unless normal=NX,NY,NZ is given among them
//
// Passes file (--passes FILE), one item a line, '#' starts a comment:
//   header V                          the header value (2.0 by default)
//   flag F                            the orientation flag (0 by default): with 1 the records
//                                     hold x and y exchanged (a section's heights are those of
//                                     the part at (y, x))
//   pass [group=G] [type=T]           a new pass
//   section x=X y0=A y1=B step=S [code=C]
//                                     points (X, y, drop height) from A to B (both
//                                     included), S apart, code -1003 by default
//   marker lift=Z [code=C]            a marker record (99999, 99999, Z, C), C 0 by default
//   point X Y Z [C]                   one record as given
//   end                               the end of the pass
// The heights of a section come from the reference drop of the operation's tool (P3 + P10
// with the torus offset P4 - P3) on the enabled cells' facets, each with its thickness.
// Written: $TMP/zlmfin.res (16-byte records: the header value and flag 0, then x, y, z,
// code, little-endian) and $TMP/zlmfin.tab (first last group type, CR LF), encoded here.
//
// Safety height (--safety-height H): $ZLMZONE/outil<n>.zma, one line holding H.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/zonegen/surfaces.h"

namespace zonegen {

struct EntityOptions;
struct ZonePlan;

struct Facet {
  std::vector<Vec3> ring;  // closed: the first point repeated at the end
  Vec3 normal;             // unit
};

struct FacetCell {
  std::vector<Facet> facets;
  int state = 1;
  double thickness = 0.0;
};

// One cell of the cell base as written.
struct BaseCell {
  std::vector<Facet> facets;
  double thickness = 0.0;
  int entity = 0;
  bool enabled = true;
};

bool parse_facets(std::string_view text, std::vector<FacetCell>& cells, std::string& error);
bool read_facets(std::string_view path, std::vector<FacetCell>& cells, std::string& error);

// The cells of the plan: the surfaces' (entities[k] for surface k) then the facet cells'
// (facet_entities[k]).
std::vector<BaseCell> base_cells(const ZonePlan& plan, const std::vector<int>& entities,
                                 const std::vector<int>& facet_entities);

// The two files of the cell base in the zone folder (native form).
bool write_cell_base(const std::string& zone, const std::vector<BaseCell>& cells,
                     std::vector<std::string>& files, std::string& error);

// The reference drop of a tool (corner radius R, torus offset e) on the enabled cells; false
// when nothing lies under the tool.
bool reference_drop(const std::vector<BaseCell>& cells, double R, double e, double x, double y,
                    double& height);

struct PassRecordPlan {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  int code = 0;
};
struct PassPlan {
  std::vector<PassRecordPlan> records;
  int group = 0, type = 0;
};

// Reads a passes file; sections get their heights from the drop (R, e) on the cells.
bool parse_passes(std::string_view text, const std::vector<BaseCell>& cells, double R, double e,
                  float& header, int& flag, std::vector<PassPlan>& passes, std::string& error);
bool parse_passes(std::string_view text, const std::vector<BaseCell>& cells, double R, double e,
                  float& header, std::vector<PassPlan>& passes, std::string& error);

// The bytes of zlmfin.res and the text of zlmfin.tab.
std::string pass_point_bytes(float header, int flag, const std::vector<PassPlan>& passes);
std::string pass_table_text(const std::vector<PassPlan>& passes);

}  // namespace zonegen
