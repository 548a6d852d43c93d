// Pass ordering and links: the prepared passes of $TMP/zlmcon.res written to $TMP/outil.res
// as one continuous tool path. The passes are chosen one after the other (the nearest first
// point in the current group), the end of the last pass linked to the start of the next, and
// every marker inside a pass replaced by a link between its two pieces. A link is a direct
// link, a low link (a checked tool-height profile), a clearance link, a group change, a
// marker link or a curve link, chosen by distance, link code and tool-height queries.
#pragma once

#include <vector>

#include "passlink/cellbase.h"
#include "passlink/passfiles.h"

namespace passlink {

// trtlia: the ordering and linking phase, the end of the result file and the deletion of the
// work files.
void trtlia(PassTable& table, int count);

// The first points of the passes of the table, read once from the work file.
void cache_first_points(const PassTable& table);
// selpas: the next pass (index in the table, -1 when none is left), marked type 1.
void selpas(const PassRecord& current, PassTable& table, int count, int& chosen, int group);

void ecdeb(PassRecord& current);
void ecpas(PassRecord& current, int first, int last);
void eclia(const PassRecord& a, const PassRecord& b, int code);
void group_change(const PassRecord& a, const PassRecord& b);
void eclmk(const PassRecord& a, const PassRecord& q, const PassRecord& b, float lift, int code);
// eccrb: the curve link at the marker of record r (r advanced past it).
void eccrb(int& r);

float hauapp(const PassRecord& p);
float calhsg(const PassRecord& a, const PassRecord& b);
// calbas: the low-link profile from a to b in low_link_profile(); true when accepted.
bool calbas(const PassRecord& a, const PassRecord& b);
std::vector<Point3>& low_link_profile();
// redpol: reduces the first n points of the list (n updated).
void redpol(std::vector<Point3>& points, int& n, float tolerance);
float dstdrt(const Point3& p, const Point3& a, const Point3& b);
float dstpts(float x1, float y1, float z1, float x2, float y2, float z2);

}  // namespace passlink
