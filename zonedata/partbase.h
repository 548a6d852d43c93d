// The part entity base: the part to be machined, kept in the work zone as typed direct record
// files written by a program outside the system and read by the computation programs.
//
// Files (each "$ZLMZONE/" followed by the file name, expanded):
//   base  file           layout  content
//   -     basepart.bas   "12R"   record 1 PartBaseHeader; records 2 to 9 reserved (zero);
//                                records 10 to N EntityRecords (record n describes entity n)
//   8     basevisu.bas   "3R"    PointLists (entity field 8)
//   9     baseusib.bas   "3R"    PointLists (entity field 9)
//   10    baseusis.bas   "3R"    NormalFaceLists of kind-1 entities (entity fields 10 and 12)
//   11    baseface.bas   "3R"    FaceLists (entity field 11)
//   12    basedim.bas    "6R"    record n = the Box6 of entity n
// Integers kept in the floats of these records (counts, record numbers, kinds) are read back
// rounded to the nearest integer (halves away from zero).
//
// PartBaseHeader (record 1 of basepart.bas): field 1 N, the number of records of the file
// including records 1 to 9; field 2 the number of kind-1 entities; field 3 that of kind-2
// entities; fields 8, 9 and 11 the last used record number of point bases 8, 9 and 11;
// fields 10 and 12 that of point base 10 as a PackedRecordNumber; fields 4 to 7 unused (0).
//
// EntityRecord (record n >= 10):
//    1 kind, 1 or 2                    7 thickness (a length)
//    2 carried, not interpreted        8 first record of the PointList in basevisu.bas (0 none)
//    3 state: the box computations     9 first record of the PointList in baseusib.bas
//      take state 1; 2 marks an       10, 12 first record of the NormalFaceList in
//      empty box                          baseusis.bas, as a PackedRecordNumber
//    4 carried, not interpreted       11 first record of the FaceList in baseface.bas
//    5 group code (group = code div 1000)
//    6 3 marks an entity that the box computations in mode 1 leave out
//
// PackedRecordNumber: a record number n in two floats (high, low): n <= 4999999 gives (n, 0),
// a larger n (-(n div 1000), n mod 1000). A high value >= 0 is the number itself; a negative
// one gives (-high) x 1000 + low.
//
// List conventions of the point bases. END_OF_LIST (99998 in all three coordinates) is the
// terminator record; a record whose x rounds to 99998 ends a list. A new point base starts
// with one terminator; each entity's list is started by appending a terminator and taking the
// next record as the list's first, so every list lies between two terminators. Inside a list
// a point whose x or z is at or above MARKER_LIMIT (90000) is a break, not a point.
//   PointList       the points, then the terminator.
//   FaceList        face sections until a header whose x is 99998: a header (kind, 0, 0);
//                   for kind 1 a record (nu, nv, 0) and nv rows of nu grid points; for any
//                   other kind polylines, each a record (count, 0, 0) and count points, the
//                   section ended by a record (0, 0, 0).
//   NormalFaceList  sections until a header (99998, ...): a header (kind, 0, 0), kind the
//                   integer part; kind 1: (nu, nv, 0) then nv rows of nu (point, normal)
//                   record pairs; kinds 2 and 3: runs, each a record (m, 0, 0) (m the integer
//                   part), for kind 2 m (point, normal) pairs, for kind 3 one normal for the
//                   whole run and then m points; a run header 0 ends the section.
//
// State, process-wide: the open mode of the part base files (1 read only, the initial value;
// 3 update); for basepart.bas its unit, an open flag and N with the two entity counts; for
// every base 8 to 12 its unit and an open flag, for bases 8 to 11 the last used record
// number; the running box. A program opens each file on first use and closes them at the end.
//
// Statuses: 0 success; 1 something not available at this level (basepart.bas or a base
// missing in open mode 1, a record number outside 1 to N); ZF_BADUNIT for a base number
// outside 8 to 12 (8 to 11 for the point operations); ZF_NOTOPEN for a point base that is not
// open; ZF_OVERFLOW for a field number outside 1 to 12; ZF_EOF for a point-base or box record
// outside the file's records (also a list walk that reaches the end of the file without its
// terminator); ZF_READ for a count or record number in a file that cannot be right (N outside
// 9 to the file's record count, a negative grid size or polyline count); ZF_BADMODE for a
// write to a file open for reading; the other codes come from the record files. A read
// beyond a file's records and a write to a file open for reading are refused here, before
// the record files see them, so that they never leave a sticky error on the base's unit.
//
// Files that fail to open are never taken as open: a base whose open fails keeps no unit, so
// no later read of it can come from another base that takes the same unit number.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/status.h"
#include "zonedata/frames.h"

namespace zonedata {

using core::FileStatus;

// End of a pass, separator, no value.
constexpr float MARKER_VALUE = 99999.0f;
// The terminator of a point list (in all three coordinates).
constexpr float END_OF_LIST = 99998.0f;

// Base numbers.
constexpr int kBaseVisu = 8;   // basevisu.bas
constexpr int kBaseUsib = 9;   // baseusib.bas
constexpr int kBaseUsis = 10;  // baseusis.bas
constexpr int kBaseFace = 11;  // baseface.bas
constexpr int kBaseDim = 12;   // basedim.bas

// The files of the PartBase: the entity file, and each base's file and layout by its number
// (8 to 12).
struct PartBase {
  static constexpr const char* kEntityFile = "basepart.bas";
  static constexpr const char* kEntityLayout = "12R";
  static const char* file(int base);
  static const char* layout(int base);
};

constexpr int kEntityFields = 12;
constexpr int kFirstEntity = 10;    // records 1 to 9 are the header and the reserved records
constexpr int kHeaderRecords = 9;

struct Point3 {
  float x, y, z;
};

// Record 1 of basepart.bas, field k being field[k - 1].
struct PartBaseHeader {
  float field[kEntityFields];

  int record_count() const;                 // N
  int kind1_count() const;
  int kind2_count() const;
  std::int64_t last_used(int base) const;   // bases 8 to 11 (10 unpacked); -1 otherwise
};

// Record n >= 10 of basepart.bas, field k being field[k - 1].
struct EntityRecord {
  float field[kEntityFields];

  int kind() const;
  int state() const;
  int group_code() const;
  int group() const;            // the group code div 1000
  int flag6() const;
  float thickness() const;
  int visu_start() const;       // field 8
  int usib_start() const;       // field 9
  std::int64_t usis_start() const;  // fields 10 and 12 unpacked
  int face_start() const;       // field 11
};

// A float read as an integer: rounded to the nearest, halves away from zero; values beyond
// the 32-bit range are held at its ends, and a value that is no number gives the lowest one.
int field_int(float value);

// ---- PackedRecordNumber ------------------------------------------------------------------

void codrec(std::int64_t n, float& high, float& low);
void decrec(float high, float low, std::int64_t& n);

// ---- Opening and closing -----------------------------------------------------------------

// The open mode for the next openings: 1 read only, 3 update (other values are ignored).
void modbas(int mode);
int open_mode();

// Opens basepart.bas once. An existing file is opened in the current open mode, N taken from
// field 1 of record 1. A missing file: in open mode 1 status 1 and nothing created; otherwise
// it is created with records 1 to 9 zero and field 1 of record 1 = 9. The entities of kind 1
// and 2 among records 10 to N are counted.
void openbas(FileStatus& status);
// Makes sure basepart.bas is open and gives the record number of entity n (n itself).
void ouvbas(int n, int& record, FileStatus& status);

// Opens base k (8 to 12) once. An existing file is opened in the current open mode; for a
// point base its last used record number is taken from record 1 of basepart.bas and, when
// that record is not a terminator and the mode is not 1, a terminator is appended and the new
// number stored. A missing file: in open mode 1 status 1; otherwise created, a point base
// with one terminator as record 1 (its last used record number stored).
void openb(int k, FileStatus& status);
void openbv(FileStatus& status);
void openbb(FileStatus& status);
void openbs(FileStatus& status);
void openbf(FileStatus& status);
void openbd(FileStatus& status);

// Close base 8, 9, 10, 11 or 12 when it is open (status 0 when it is not).
void ferbv(FileStatus& status);
void ferbb(FileStatus& status);
void ferbs(FileStatus& status);
void ferbf(FileStatus& status);
void ferbd(FileStatus& status);
// Closes basepart.bas when it is open; the close's status.
FileStatus ferbas();
// Closes all six; the first failing close's status.
FileStatus ferall();

// ---- Entity records ----------------------------------------------------------------------

// Record n (1 to N) of basepart.bas, opening it when needed.
void lirbas(int n, float values[kEntityFields], FileStatus& status);
// Writes record n (1 to N); the record is stored by the next record operation or the close.
void ecrbas(int n, const float values[kEntityFields], FileStatus& status);

// Field k of entity n as a rounded integer and as a real; for k = 10 the unpacked record
// number of fields 10 and 12 (real 0; held at the 32-bit range).
void lichp(int n, int k, int& ivalue, float& rvalue, FileStatus& status);
// Sets field k of entity n (read, change, write back); ecchp10 sets fields 10 and 12.
void ecchp(int n, int k, float value, FileStatus& status);
void ecchp10(int n, float high, float low, FileStatus& status);

void lichp3(int n, int& value, FileStatus& status);
void lichp4(int n, int& value, FileStatus& status);
void lichp5(int n, int& value, FileStatus& status);
void lichp6(int n, int& value, FileStatus& status);
void lichp7(int n, float& value, FileStatus& status);
void lichp8(int n, int& value, FileStatus& status);
void lichp9(int n, int& value, FileStatus& status);
void lichp10(int n, int& value, FileStatus& status);
void lichp11(int n, int& value, FileStatus& status);
void ecchp3(int n, int value, FileStatus& status);
void ecchp4(int n, int value, FileStatus& status);
void ecchp5(int n, int value, FileStatus& status);
void ecchp6(int n, int value, FileStatus& status);
void ecchp7(int n, float value, FileStatus& status);

// Field k of record 1 (for k = 10 the unpacked number).
void licpt(int k, int& value, FileStatus& status);

// Appends an entity of kind 1 or 2 (opening basepart.bas in open mode 3 when it is not
// open): its number N + 1 is returned, its record written with field 1 = the kind and the
// other fields 0, and record 1 rewritten with N and the two counts. Another kind prints
// "Unknown entity type " on the console and gives status 1, changing nothing.
void crent(int kind, int& entity, FileStatus& status);

// Set the thickness (ecgrp7) or the state (ecgrp3) of every entity of group g, in open mode
// 3, then close basepart.bas and basedim.bas. etgrp3 and etgrp1 set state 3 and 1. The first
// failure is returned.
FileStatus ecgrp7(int g, float value);
FileStatus ecgrp3(int g, int state);
FileStatus etgrp3(int g);
FileStatus etgrp1(int g);

// ---- Point bases -------------------------------------------------------------------------

// The last used record number of base k (8 to 11) as held, and its increment (the new value
// returned and kept); 0 for another k.
void lidern(int k, int& value);
void incder(int k, int& value);
// The unit of base k (8 to 12), 0 while it is not open.
void unibas(int k, int& unit);

// Record r of base k (8 to 11).
void lipt(int k, int r, float& x, float& y, float& z, FileStatus& status);
void liptv(int r, float& x, float& y, float& z, FileStatus& status);
void liptb(int r, float& x, float& y, float& z, FileStatus& status);
void lipts(int r, float& x, float& y, float& z, FileStatus& status);
void liptf(int r, float& x, float& y, float& z, FileStatus& status);

// Appends a point record to base k (8 to 11) after its last used record, which it becomes;
// the status of starting the record (the record is stored by the next record operation or
// the close). A base that is not open: ZF_NOTOPEN, nothing changes.
FileStatus ajpt(int k, float x, float y, float z);
FileStatus ajptv(float x, float y, float z);
FileStatus ajptb(float x, float y, float z);
FileStatus ajpts(float x, float y, float z);
FileStatus ajptf(float x, float y, float z);

// Starts a new list of entity n in base k: a terminator is appended, and the record after it
// becomes the list's first, stored in field k of entity n (for k = 10 fields 10 and 12,
// packed).
void debls(int n, int k, FileStatus& status);
void deblsv(int n, FileStatus& status);
void deblsb(int n, FileStatus& status);
void deblss(int n, FileStatus& status);
void deblsf(int n, FileStatus& status);

// Stores the last used record number of base k into record 1 of basepart.bas (for k = 10
// fields 10 and 12, packed).
FileStatus eccpt(int k);
FileStatus eccptv();
FileStatus eccptb();
FileStatus eccpts();
FileStatus eccptf();

// The box of entity n in basedim.bas (opened when needed). ecdim first sets the entity's
// state to 2 when the box's xmin exceeds 90000 in magnitude (an empty box).
void lidim(int n, Box6& box, FileStatus& status);
void ecdim(int n, const Box6& box, FileStatus& status);

// ---- Boxes over the part -----------------------------------------------------------------

// The union, in the computation frame, of the boxes of the entities with state 1, a
// basevisu.bas list and, in mode 1, field 6 other than 3; boxes whose xmin exceeds 90000 in
// magnitude are left out. Starts from (999999, -999999, ...); closes basepart.bas and
// basedim.bas.
void encsel(int mode, Box6& box);
// The range of the thicknesses of the entities with state 1, field 6 other than 3 and a
// basevisu.bas list; starts from (99999, -99999).
void mmepai(float& min, float& max);
// The box, in the computation frame, of the basevisu.bas and baseface.bas lists of the
// entities with state 1 (in mode 1 field 6 other than 3); closes bases 8 to 12 and
// basepart.bas.
void encpts(int mode, Box6& box);
// The box of entity n's lists in the computation frame (nothing closed); the first failure
// of the two walks.
FileStatus encent(int n, Box6& box);

// The running box: encini resets it to (9999999, -9999999, 9999999, -9999999, 9999999,
// -9999999), encadd widens it, encget copies it.
void encini();
void encadd(float x, float y, float z);
void encget(Box6& box);
// Widen the running box by entity n's basevisu.bas list (encvis) or baseface.bas face list
// (encfac), every point carried from frame slot `slot` to the computation frame. Breaks are
// skipped. 0, also for an entity without that list; ZF_EOF when the walk reaches the end of
// the file without meeting the list's end; the failing read's status otherwise.
FileStatus encvis(int n, int slot);
FileStatus encfac(int n, int slot);

// ---- Lists as a whole --------------------------------------------------------------------
// Readers walk a list from its first record (the record that the entity's field names);
// they open the base when needed. Writers append to the list of base k started last by
// debls (the base must be open, as create_part_base leaves it).

struct FaceSection {
  int kind = 1;
  int nu = 0, nv = 0;                        // kind 1
  std::vector<Point3> points;                // kind 1: nv rows of nu points
  std::vector<std::vector<Point3>> polylines;  // other kinds
};

struct NormalRun {
  std::vector<Point3> points;
  std::vector<Point3> normals;  // kind 2: one per point; kind 3: one for the run
};

struct NormalSection {
  int kind = 1;  // 1 grid, 2 or 3 runs
  int nu = 0, nv = 0;
  std::vector<Point3> points;   // kind 1: nv rows of nu points
  std::vector<Point3> normals;  // kind 1: the normal of each point
  std::vector<NormalRun> runs;  // kinds 2 and 3
};

// A PointList of base k (8 to 11) from record `start`: every record up to the terminator,
// breaks as they are stored.
FileStatus read_point_list(int k, int start, std::vector<Point3>& points);
// A FaceList of baseface.bas.
FileStatus read_face_list(int start, std::vector<FaceSection>& sections);
// A NormalFaceList of baseusis.bas; kinds other than 1, 2 and 3 give ZF_READ.
FileStatus read_normal_face_list(std::int64_t start, std::vector<NormalSection>& sections);

// ---- Writing a part base -----------------------------------------------------------------
// What a program that fabricates a work zone calls, in this order:
//   create_part_base();                         a fresh, empty base in $ZLMZONE
//   add_entity(fields, n);                      for every entity
//   write_point_list(n, kBaseVisu, points);     its lists (any that it has)
//   write_face_list(n, sections) or write_face_grid(n, nu, nv, points);
//   write_normal_face_list(n, sections) or write_normal_grid(n, nu, nv, points, normals);
//   write_entity_box(n) or ecdim(n, box, status);
//   finish_part_base();                         closes the last lists, stores the last used
//                                               record numbers and closes every file
// The lists of one base follow one another: write an entity's list of a base in one go
// before starting another list of that base. Each writer returns its first failure (0 when
// all went well); malformed arguments (a grid whose point count is not nu x nv, an empty
// polyline or run, a kind that cannot be stored) give ZF_SYNTAX and write nothing.

struct EntityFields {
  int kind = 1;           // field 1
  int state = 1;          // field 3
  int group_code = 0;     // field 5
  int flag6 = 0;          // field 6
  float thickness = 0.0f; // field 7
  float field2 = 0.0f;    // carried
  float field4 = 0.0f;    // carried
};

// Closes the part base files, deletes the six files, sets open mode 3 and creates
// basepart.bas (nine header records) and the five bases (a point base holding one
// terminator).
FileStatus create_part_base();
// Appends an entity (crent) and sets its fields 2 to 7.
FileStatus add_entity(const EntityFields& fields, int& n);

// Starts entity n's list in base k (8 to 11, debls) and appends the records.
FileStatus write_point_list(int n, int k, std::span<const Point3> points);
FileStatus write_face_list(int n, std::span<const FaceSection> sections);
FileStatus write_face_grid(int n, int nu, int nv, std::span<const Point3> points);
FileStatus write_normal_face_list(int n, std::span<const NormalSection> sections);
FileStatus write_normal_grid(int n, int nu, int nv, std::span<const Point3> points,
                             std::span<const Point3> normals);

// Appending sections to the list started last in baseface.bas or baseusis.bas.
FileStatus append_points(int k, std::span<const Point3> points);
FileStatus append_face_section(const FaceSection& section);
FileStatus append_normal_section(const NormalSection& section);

// The box, in the frame of the lists (no frame transfer), of entity n's basevisu.bas and
// baseface.bas points; (9999999, -9999999, ...) when it has none. A list that runs to the
// end of its base's records (the last list of a base being written, not yet closed by
// finish_part_base) ends there. The running box is left as it was.
FileStatus entity_list_box(int n, Box6& box);
// Writes that box as the entity's box (ecdim; an entity without points gets state 2).
FileStatus write_entity_box(int n);

// Appends a terminator to every open point base whose last record is not one, stores the
// last used record numbers in record 1 and closes the six files.
FileStatus finish_part_base();

}  // namespace zonedata
