// Surface evaluation (ruled surfaces and surfaces of revolution in the block store), their
// frames, the offset surface, and the small geometric routines of sampled surface
// sections: triangle and corner normals, planes, a three-point radius in the (y, z) plane,
// and the reduction and chaining of point lists.
//
// Blocks (word numbers from the block's address):
//   13 ruled: 2 identifier (32-bit integer); 3-4 range of curve 1; 5-6 range of curve 2;
//      7 reference of curve 1; 8 reference of curve 2; 9-10 two integers of the entity
//   11 revolution: 2 identifier; 3-4 generatrix range; 5-6 two reals of the entity; 7-9
//      axis point A; 10-12 unit axis direction D; 13-15 reference point Q; 16-27 the
//      world-to-axis frame; 28-39 the axis-to-world frame; 40 generatrix type (minus the
//      entity type for an external curve); 41 generatrix reference
// A positive curve reference is the curve block's offset from the surface's address; a
// non-positive one designates the external curve (type minus the reference for a ruled
// surface, minus word 40 for a surface of revolution).
//
// A frame is twelve reals, three matrix rows and a translation, applied in the row-vector
// convention (trfpt). prdfrm(A, B) applies A first, then B.
//
// Failures through core::errfat: evsurf "type % unknown"; crtmax "vector non-unitaire" (an
// axis whose length differs from 1 by more than 1e-6).
#pragma once

#include <string_view>

namespace curves {

// ---- Surfaces -------------------------------------------------------------------------------

void evsurf(int block, float u, float v, bool recompute_u, bool recompute_v, float point[3]);
// The current surface (a block address the caller sets) and its evaluation after chktpb.
void set_current_surface(int block);
int current_surface();
void evsrfc(int expected, float u, float v, bool recompute_u, bool recompute_v, float point[3]);
// (1 - v) C1(t1(u)) + v C2(t2(u)), t_k(u) = t0k + (t1k - t0k) u.
void evrgl(int block, float u, float v, float point[3]);
// The generatrix point at u (its own parameter) rotated by v radians about the axis. The
// generatrix point and the rotation are cached: recomputed when their flag is set, at the
// first evaluation of the run, and whenever the surface differs from the last one.
void evrev(int block, float u, float v, bool recompute_u, bool recompute_v, float point[3]);

// The frames of a surface of revolution (axis point A, unit direction D, reference point Q
// off the axis): axis-to-world rows X, Y, D with translation F, the foot of Q on the axis,
// X = (Q - F) / |Q - F|, Y = D x X; world-to-axis its inverse.
void frmrev(const float a[3], const float d[3], const float q[3], float to_axis[12], float to_world[12]);
// The frame of the rotation by the angle about the unit axis N through K; a zero angle
// writes "CRTMAX - n=" and Nx^2 + Ny^2 on the console.
void crtmax(const float k[3], const float n[3], float angle, float frame[12]);
// A then B: matrix A.B, translation tA.B + tB (out may be A or B).
void prdfrm(const float a[12], const float b[12], float out[12]);
// The name and ":" as a free-format line, then the three rows and the translation "(3f10.6)".
void ecrfrm(std::string_view name, const float frame[12]);
// Words 3-6, and word 2, of a surface block.
void parsrf(int block, float& w3, float& w4, float& w5, float& w6);
void numsrf(int block, int& identifier);
// Distance from P to the line through A of unit direction D.
float dstaxe(const float p[3], const float d[3], const float a[3]);

// ---- Normals and planes ---------------------------------------------------------------------

void prvect(const float a[3], const float b[3], float out[3]);
// The cross product of two plane records' normals (a plane record: unit normal and c, the
// plane being normal.X + c = 0).
void provpl(const float p1[4], const float p2[4], float out[3]);
// The normal of the triangle p[0..2], p[3..5], p[6..8] turned upwards; sign 0 (and normal z 0)
// for a side below 0.02 or a zero cross product. nortr2 also gives sign 0 for a z below
// 0.0001.
void nortri(const float p[9], float normal[3], int& sign);
void nortr2(const float p[9], float normal[3], int& sign);
// The corner normal at K of the planes through K normal to KP1 and KP2.
void norpln(const float k[3], const float p1[3], const float p2[3], float normal[3], int& sign);
void norpts(const float p[9], float normal[3], int& sign);
void plnorm(const float a[3], const float b[3], float plane[4]);
void plnrm2(const float a[3], const float b[3], float plane[4], int& flag);
// The radius in the (y, z) plane of the circle through three points (9999900 when the points
// are too close or too flat across, 9999999 when the centre cannot be solved).
void raycyz(const float x[3], const float y[3], const float z[3], float& r);
// The ordinate at abscissa x of the segment (x1, y1)-(x2, y2); flag 0 outside or for a
// segment narrower than the tolerance in x.
void intabs(float x1, float y1, float x2, float y2, float x, float& y, int& flag, float tolerance);

// ---- Offset surface -------------------------------------------------------------------------

struct OffsetSurfaceSettings {
  float d = 0.0f;            // offset distance
  float ur = 0.0f, vr = 0.0f;  // reference parameters
  float umin = 0.0f, umax = 0.0f, vmin = 0.0f, vmax = 0.0f;
  int nu = 0, nv = 0;        // division counts
};
OffsetSurfaceSettings& offset_surface_settings();
// The offset surface point: the base point (calpnu) moved by d along the normal estimated
// from two neighbours. Division counts below 1 or an empty domain give the base point.
void evoff(int surface, float u, float v, float point[3]);
// The normal at the reference parameters (normal[3] receives the sign); the zero vector when
// it cannot be found (with a console report) or when the domain is empty (quietly).
void noroff(int surface, float normal[4]);

// ---- Point lists ----------------------------------------------------------------------------

void cosang(const float a[3], const float b[3], const float e[3], float& c);
void dstvec(const float a[3], const float b[3], float& d);
// Point lists: x, y, z of at most 30000 points (x[0] is point 1); x above 90000 is a
// separator.
constexpr int kPointListSize = 30000;
void redpts(float x[], float y[], float z[], int& n, float tolerance);
void chnpcs(float x[], float y[], float z[], int& n, float tolerance);

}  // namespace curves
