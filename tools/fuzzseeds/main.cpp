// fuzzseeds DIR: writes the seed corpora of the fuzz targets (fuzz/), one folder per target
// under DIR, each input a small valid (or nearly valid) instance of what its reader takes,
// spelled out here from the file and wire layouts with the test kits' byte builders. The
// first byte of most inputs is the target's mode byte (which reading it does).
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "tools/testkit/bytes.h"
#include "zonedata/tests/records_fixtures.h"
#include "zonedata/tests/store_fixtures.h"

namespace {

// ---- Byte builders (little-endian) ----

std::string i32(std::int32_t v) { return testkit::le_int(v); }
std::string f32(float v) { return testkit::le_real(v); }
std::string rec(std::initializer_list<float> values) { return testkit::le_reals(values); }
// The segmented layout (tools/testkit/bytes.h).
std::string segmented(const std::vector<std::string>& records) { return testkit::segmented_file(records); }
// The file without its last `n` bytes: cut short of its end mark (n = 1), before a closing
// length byte (2), inside a segment.
std::string cut(const std::string& file, std::size_t n) { return file.substr(0, file.size() > n ? file.size() - n : 0); }
// The file of the records with the opening length byte of record k (from 0) turned into
// the end mark, the records from there on left behind it.
std::string mark_at_record(const std::vector<std::string>& records, std::size_t k) {
  std::string file = segmented(records);
  std::size_t at = 1;
  for (std::size_t i = 0; i < k; ++i) at += testkit::segmented_record(records[i]).size();
  file[at] = char(0x82);
  return file;
}
// A record image: `size` zero bytes with texts or integers at their offsets.
std::string image(std::size_t size, const std::vector<std::pair<std::size_t, std::string>>& spans) {
  std::string s(size, '\0');
  for (const auto& [off, bytes] : spans) s.replace(off, bytes.size(), bytes);
  return s;
}

// ---- The batch wire layouts: a 52-byte header (magic "ZLMR" in the sender's order, type,
// count, version "002", host, time) and the records of each kind.
constexpr std::size_t kExecute = 1256, kTask = 1172, kHostZone = 1076, kHostTask = 1192, kZoneTask = 156;
std::string header(std::int32_t type, std::int32_t count) {
  return image(52, {{0, "ZLMR"}, {4, i32(type)}, {8, i32(count)}, {12, std::string("002\0", 4)}, {16, "seed"}});
}
std::string task_record(std::int32_t type, std::int32_t value, const std::string& cmd, const std::string& zone,
                        const std::string& id) {
  return image(kTask, {{0, i32(type)}, {4, i32(value)}, {8, cmd}, {136, zone}, {1160, id}});
}
std::string host_zone_record(const std::string& host, const std::string& zone, const std::string& id) {
  return image(kHostZone, {{0, host}, {32, zone}, {1056, id}});
}

std::string g_root;
int g_failures = 0;

void put(const std::string& target, const std::string& name, const std::string& bytes) {
  const std::string dir = g_root + "/" + target;
  platform::make_directory(dir);
  if (!platform::write_file(dir + "/seed-" + name, bytes)) {
    std::fprintf(stderr, "fuzzseeds: cannot write %s/seed-%s\n", dir.c_str(), name.c_str());
    ++g_failures;
  }
}

std::string mode(int m) { return std::string(1, char(m)); }

// Bytes after their length (two bytes, little-endian).
std::string sized(const std::string& bytes) {
  return std::string{char(bytes.size() & 0xFF), char((bytes.size() >> 8) & 0xFF)} + bytes;
}

// Two files after a mode byte: the length of the first (two bytes, little-endian) first.
std::string two_files(int m, const std::string& a, const std::string& b) { return mode(m) + sized(a) + b; }

std::string crlf(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

void segmented_seeds() {
  const std::string file = segmented({i32(7) + rec({1.5f, 2.5f, 3.5f}), std::string(200, 'x'), "", rec({2.0f})});
  for (int m = 0; m < 4; ++m) put("segmented", "records-" + std::to_string(m), mode(m) + file);
  put("segmented", "double-int", mode(1) + segmented({f32(0) + f32(1.875f) + i32(3)}));
  put("segmented", "text", mode(2) + segmented({"abcdefghijkl" + i32(-1)}));
  // Cut files: only the end mark ends a file.
  for (int m = 0; m < 4; ++m) {
    put("segmented", "cut-end-mark-" + std::to_string(m), mode(m) + cut(file, 1));
    put("segmented", "cut-closing-byte-" + std::to_string(m), mode(m) + cut(file, 2));
    put("segmented", "cut-in-segment-" + std::to_string(m), mode(m) + cut(file, 100));
  }
  put("segmented", "cut-lead-only", mode(0) + file.substr(0, 1));
  // The end mark is the file's last byte: a mark with bytes behind it is damage.
  const std::vector<std::string> records{i32(7) + rec({1.5f, 2.5f, 3.5f}), std::string(200, 'x'), "", rec({2.0f})};
  for (int m = 0; m < 4; ++m) {
    put("segmented", "end-mark-inside-" + std::to_string(m), mode(m) + mark_at_record(records, 3));
    put("segmented", "after-end-mark-" + std::to_string(m), mode(m) + file + segmented({rec({1.0f})}));
  }
  // Bounded units (mode bit 2): records within the bound of a 17-byte layout, one beyond.
  put("segmented", "bounded-within", mode(4 | 1 << 3) + segmented({i32(7) + rec({1.5f, 2.5f, 3.5f}), ""}));
  put("segmented", "bounded-beyond", mode(4 | 1 << 3) + file);
  put("segmented", "bounded-chain", mode(5 | 9 << 3) + segmented({std::string(1000, 'y'), rec({2.0f})}));
}

void text_units_seeds() {
  const std::string text = crlf({"first", "     1.000     2.000     3.000     4", " 0.1234568E+09",
                                 "  12  3.5 abc", "1, 2.5, 3d0, 'txt', 7", "  42 abcdefgh", ""});
  for (int m : {0, 2, 8, 10, 16, 19, 24, 29}) put("text_units", "lines-" + std::to_string(m), mode(m) + text);
}

void messages_seeds() {
  const std::string messages = crlf({"# a message file", "[first]", "A = 1", "B = +(A)+ and ++", "/if MSG_DEF",
                                     "C = set", "/else", "C = unset", "/endif", "[second]", "plain line",
                                     "K=  value with blanks  "});
  put("messages", "set", mode(0) + messages);
  put("messages", "over", mode(2) + messages);
  put("messages", "config", mode(1) + crlf({"[var]", "A = 1", "/if A == 1", "B = yes", "/endif", "[path]",
                                           "ENV = $ZLMHOME/env1 ; x,y"}));
}

void views_seeds() {
  const std::vector<std::string> matrix = {"  1.000000  0.000000  0.000000  0.000000", "  0.000000  1.000000  0.000000  0.000000",
                                           "  0.000000  0.000000  1.000000  0.000000", "  0.000000  0.000000  0.000000  1.000000"};
  std::vector<std::string> view = {"  0"};
  view.insert(view.end(), matrix.begin(), matrix.end());
  view.insert(view.end(), matrix.begin(), matrix.end());
  std::vector<std::string> axes = view;
  for (const char* w : {"  -10.000000  10.000000", "  -5.000000  5.000000", "  0.000000  0.000000"}) view.push_back(w);
  std::string lf;
  for (const std::string& l : view) lf += l + "\n";
  put("views", "view", mode(0) + lf);
  put("views", "axes", mode(1) + crlf(axes));
  put("views", "frame3", mode(2) + crlf({"1 0 0", "0 1 0", "0 0 1", "10 20 30"}));
  put("views", "frame4", mode(3) + crlf(matrix));
}

void toolpath_seeds() {
  put("toolpath", "path", crlf({"      5.00         0         0     0", "     1.000     2.000     3.000     1",
                               "    -0.250     0.500 99999.00     2", "  1234567.5     0.000    -0.000     3"}));
  put("toolpath", "exchanged", crlf({"      2.50         1         0     0", "1,2,3,4"}));
}

void params_seeds() {
  std::vector<std::string> lines;
  for (int i = 1; i <= 140; ++i) {
    char line[100];
    if ((i >= 61 && i <= 69) || (i >= 81 && i <= 90) || i >= 131) {
      std::snprintf(line, sizeof line, "%3d :TEXT %d", i, i);
    } else if (i == 3) {
      std::snprintf(line, sizeof line, "       1.50000   :   3 Diameter .");
    } else if (i == 4) {
      std::snprintf(line, sizeof line, " 0.1234568E+09   :   4");
    } else {
      std::snprintf(line, sizeof line, "%14.5f   : %3d", double(i) / 4.0, i);
    }
    lines.push_back(line);
  }
  const std::string file = crlf(lines);
  for (int m = 0; m < 4; ++m) put("params", "set-" + std::to_string(m), mode(m) + file);
  put("params", "short", mode(0) + crlf({"       1.00000   :   1", "  x"}));
}

void records_seeds() {
  // Sequential: records of an int, a real, a string (length byte, characters).
  for (bool be : {false, true}) {
    recfix::Bytes data(be);
    recfix::Bytes r1(be);
    r1.i32(42).f32(1.5f).u8(5).text("hello");
    recfix::Bytes r2(be);
    r2.f32(1).f32(2).f32(3).f32(4).f64(2.5).f64(-1);
    data.rh(int(r1.s.size()), 0).add(r1.s);
    const long long second = 160 + (long long)data.s.size();
    data.rh(int(r2.s.size()), int(r1.s.size())).add(r2.s);
    recfix::Header h;
    h.be = be;
    h.count = 2;
    h.last = second;
    const std::string file = recfix::file_header(h) + data.s;
    for (int m : {0, 1, 3}) put("records", std::string(be ? "seq-be-" : "seq-le-") + std::to_string(m), mode(m) + file);
  }
  // Direct: the layout descriptor "003R " and its NUL after the header, the 128-byte
  // template record 0, then the records of three reals.
  for (bool be : {false, true}) {
    recfix::Header h;
    h.be = be;
    h.kind = 0;
    h.count = 3;
    h.data_start = 166;
    h.last = 294 + 3 * 12;
    recfix::Bytes e(be);
    e.add(recfix::file_header(h)).text("003R ").nul().zeros(128);
    for (int i = 1; i <= 3; ++i) e.f32(float(i)).f32(float(i) * 2).f32(float(i) * 3);
    put("records", std::string(be ? "direct-be" : "direct-le"), mode(0x80) + e.s);
  }
}

void stores_seeds() {
  storefix::StoreFile zone;
  zone.add(storefix::text_body('A', "PJ", "project one"))
      .add(storefix::int_body('A', "CN", 12))
      .add(storefix::real_body('A', "EC", 25.4f))
      .add(storefix::pair_body('A', "CB", 3, 4))
      .add(storefix::text_body('A', "31", "user record"))
      .add(storefix::text_body('D', "PG", "deleted"));
  for (int m : {0, 2, 0x1E, 0x22, 0x40, 0x80}) put("stores", "zone-" + std::to_string(m), mode(m) + zone.bytes());
  storefix::StoreFile tool;
  tool.add(storefix::point_body('A', 2, 1.5f, 2.5f, 10, -10))
      .add(storefix::text_body('A', "IP", "tool text"))
      .add(storefix::pair_body('A', "CO", 1, 2))
      .add(storefix::text_body('A', "31", "user"));
  for (int m : {1, 3, 0x0F, 0x21, 0x41, 0x81}) put("stores", "tool-" + std::to_string(m), mode(m) + tool.bytes());
}

void pass_files_seeds() {
  const std::string file = segmented({rec({5.0f}) + i32(1), rec({10.0f}), rec({0.0f, 1.0f}), rec({1.0f, 1.5f}),
                                      rec({99999.0f, 99999.0f}) + i32(99999), rec({95000.0f, 0, 0}), rec({20.0f}),
                                      rec({0.5f, 2.0f}), rec({99999.0f, 99999.0f}) + i32(99999)});
  for (int m = 0; m < 4; ++m) put("pass_files", "sections-" + std::to_string(m), mode(m) + file);
  for (int m = 0; m < 4; ++m) {
    put("pass_files", "cut-end-mark-" + std::to_string(m), mode(m) + cut(file, 1));
    put("pass_files", "cut-in-section-" + std::to_string(m), mode(m) + cut(file, 15));
  }
  const std::vector<std::string> records{rec({5.0f}) + i32(1), rec({10.0f}), rec({0.0f, 1.0f}),
                                         rec({99999.0f, 99999.0f}) + i32(99999), rec({20.0f}), rec({0.5f, 2.0f}),
                                         rec({99999.0f, 99999.0f}) + i32(99999)};
  put("pass_files", "end-mark-inside", mode(0) + mark_at_record(records, 4));
  put("pass_files", "after-end-mark", mode(1) + segmented(records) + std::string(1, '\0'));
  std::vector<std::string> long_point = records;
  long_point[2] += std::string(121, '\0');
  put("pass_files", "long-record", mode(0) + segmented(long_point));
}

void sweep_files_seeds() {
  // zlm1: one element of 2 x 2 points from zlm2 record 1; zlm2: the four points.
  const std::string element = i32(2) + i32(2) + i32(1) + i32(0) + rec({-1, 2, -1, 2, -1, 2}) + i32(0) + i32(0);
  std::string grid;
  for (int i = 0; i < 4; ++i) grid += rec({float(i % 2), float(i / 2), 0.5f});
  put("sweep_files", "elements", two_files(0, segmented({element, element}), grid));
  // zlm1 damaged: the end mark before the second element, a byte after the end mark, a
  // short, an empty and an over-long record.
  put("sweep_files", "elements-end-mark-inside", two_files(0, mark_at_record({element, element}, 1), grid));
  put("sweep_files", "elements-after-end-mark", two_files(0, segmented({element, element}) + "\x4B", grid));
  put("sweep_files", "elements-short", two_files(0, segmented({element.substr(0, 44), element}), grid));
  put("sweep_files", "elements-empty-record", two_files(0, segmented({"", element}), grid));
  put("sweep_files", "elements-long", two_files(0, segmented({element + std::string(81, '\0'), element}), grid));
  // ftp1: record 1 the last record (2), record 2 one box whose block starts after ftp2
  // record 1; ftp2: record 1 the last record (5), a run of 2 points, the closing count 0.
  std::string boxes = i32(2) + std::string(26, '\0');
  boxes += rec({0, 1, 0, 1, 0, 1}) + i32(1) + std::string(2, '\0');
  std::string points = i32(5) + std::string(8, '\0');
  points += i32(2) + std::string(8, '\0');
  points += rec({0, 0, 0}) + rec({1, 1, 1});
  points += i32(0) + std::string(8, '\0');
  put("sweep_files", "curves", two_files(1, boxes, points));
  put("sweep_files", "limits", two_files(2, segmented({rec({0, 0, 1, 0}), rec({1, 0, 1, 1}), rec({1})}), ""));
  put("sweep_files", "window", two_files(3, crlf({" 0.5 99999", " -10, 10, -5, 5"}), ""));
}

void contours_seeds() {
  std::vector<std::string> c0{i32(1)};
  for (auto p : {std::array<float, 3>{12, 12, 1}, {18, 12, 2}, {18, 18, 3}, {12, 18, 4}, {12, 12, 5}})
    c0.push_back(rec({p[0], p[1], p[2]}));
  c0.push_back(rec({99999.0f, 99999.0f, 0}));
  c0.push_back(rec({5, 5, 1}));
  c0.push_back(rec({25, 25, 2}));
  c0.push_back(rec({99999.0f, 99999.0f, 0}));
  std::vector<std::string> mini{rec({0, 0})};
  for (auto p : {std::array<float, 2>{10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 10}}) mini.push_back(rec({p[0], p[1]}));
  mini.push_back(rec({99998.0f, 0}));
  for (int m = 0; m < 4; ++m) {
    std::vector<std::string> limits = mini;
    if (m & 2) limits.insert(limits.begin(), i32(0));
    put("contours", "run-" + std::to_string(m), two_files(m, segmented(c0), segmented(limits)));
  }
  // Cut files: c0 without its last 2 bytes or its end mark, mini.tmp without 9 bytes.
  put("contours", "cut-c0-closing-byte", two_files(0, cut(segmented(c0), 2), segmented(mini)));
  put("contours", "cut-c0-end-mark", two_files(1, cut(segmented(c0), 1), segmented(mini)));
  put("contours", "cut-mini", two_files(0, segmented(c0), cut(segmented(mini), 9)));
  // The end mark inside (before the second contour, before mini.tmp's closing record),
  // bytes after it, a record of more than one segment.
  put("contours", "c0-end-mark-inside", two_files(0, mark_at_record(c0, 7), segmented(mini)));
  put("contours", "c0-after-end-mark", two_files(1, segmented(c0) + "\x82", segmented(mini)));
  put("contours", "mini-end-mark-inside", two_files(0, segmented(c0), mark_at_record(mini, 6)));
  put("contours", "mini-after-end-mark", two_files(2, segmented(c0), segmented(mini) + segmented({rec({1, 1})})));
  std::vector<std::string> long_c0 = c0;
  long_c0[3] += std::string(117, '\0');
  put("contours", "c0-long-record", two_files(0, segmented(long_c0), segmented(mini)));
}

void batch_seeds() {
  // Every record kind, little-endian, and each in the other order.
  const std::vector<std::pair<std::string, std::string>> messages = {
      {"ok", header(102, 0)},
      {"error", header(100, -13)},
      {"endtask", header(205, 1) + task_record(205, 1, "contoursel", "/zones//z1/", "0000002a")},
      {"register", header(210, 2) + task_record(210, 0, "c0", "z", "") + task_record(210, 0, "c1", "z", "")},
      {"listhosts", header(107, 1) + host_zone_record("host", "\\zones\\z1", "0000002a")},
      {"execute", header(1, 1) + std::string(kExecute, '\0')},
      {"listbyhost", header(103, 1) + std::string(kHostTask, '\0')},
      {"listbyzone", header(104, 1) + std::string(kHostZone + kZoneTask, '\0')},
      {"ping", header(208, 0)},
  };
  for (const auto& [name, bytes] : messages) {
    put("batch_messages", name, bytes);
    // The same in the other byte order: every 4-byte integer of the header reversed, and
    // the record integers left for the mutations to find.
    std::string be = bytes;
    for (std::size_t off : {0u, 4u, 8u, 48u})
      for (int i = 0; i < 2; ++i) std::swap(be[off + std::size_t(i)], be[off + 3 - std::size_t(i)]);
    put("batch_messages", name + "-be", be);
  }
}

std::string lf(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// Curve entity files: a header line "n m type value", then the body of the type.
void curves_seeds() {
  const std::vector<std::string> bezier = {"4 1 1 0.0", "0 0 0", "1 2 0", "3, 2, 0", "4 0 0"};
  const std::vector<std::string> power = {"3 1 4 0.0", "1 1 0", "2 0 0", "0 1 0.5"};
  const std::vector<std::string> ranged = {"2 1 5 0.0", "0.0 2.0", "0 0 0", "1.5D+00 1 0"};
  const std::vector<std::string> spline = {"5 1 9 0.0", "0 0 0 1", "1 1 0 1", "2 0 0 2", "3 1 0 1", "4 0 0 1",
                                           "3", "1", "0.0 1.0", "knots follow", "9", "0", "0", "0", "0", "0.5",
                                           "1", "1", "1", "1", "end"};
  const std::vector<std::string> uniform = {"4 1 9 0.0", "0 0 0 1", "1 1 0 1", "2 1 0 1", "3 0 0 1", "2", "0",
                                            "0 30", "none", "0", "end"};
  const std::vector<std::string> polyline = {"5 1 22 0.0", "0 0 0", "1 0 0", "2 0.0005 0", "3 0 0", "3 1 1"};
  const std::vector<std::string> plane = {"4 1 2 0.0", "0 0", "1 0", "1 1", "0 1"};
  const std::vector<std::string> arc = {"1 1 14 0.0", "0.0 1.5707963", "2.0", "1 1 0",
                                        "1 0 0", "0 1 0", "0 0 1", "0 0 0"};
  const std::vector<std::string> segment = {"1 1 27 0.0", "0 1", "0 0 0", "5 5 0"};
  std::vector<std::string> disc = {"1 1 100 0.0", "2.0"};
  for (const auto* body : {&bezier, &power, &ranged, &spline, &uniform, &polyline, &arc})
    disc.insert(disc.end(), body->begin(), body->end());
  put("curves", "disc", mode(0) + crlf(disc));
  put("curves", "disc-lf", mode(12) + lf(bezier) + lf(polyline));
  // The block-store road: simple curves, an external one alone, and a composite of three.
  std::vector<std::string> block = arc;
  block.insert(block.end(), segment.begin(), segment.end());
  block.insert(block.end(), plane.begin(), plane.end());
  block.push_back("3 1 15 0.0");
  block.insert(block.end(), arc.begin(), arc.end());
  block.insert(block.end(), segment.begin(), segment.end());
  block.insert(block.end(), power.begin(), power.end());
  put("curves", "block", mode(1) + crlf(block));
  put("curves", "block-spline", mode(1) + crlf(spline));
  // Surfaces: a revolution of a segment, a ruled surface between an arc and a segment.
  std::vector<std::string> surfaces = {"1 1 11 0.0", "0.0 6.2831853", "0 0 0", "0 0 1", "1 0 0"};
  surfaces.insert(surfaces.end(), segment.begin(), segment.end());
  surfaces.insert(surfaces.end(), {"1 1 13 0.0", "1", "2", "0 1.5707963"});
  surfaces.insert(surfaces.end(), arc.begin(), arc.end());
  surfaces.push_back("0 1");
  surfaces.insert(surfaces.end(), segment.begin(), segment.end());
  surfaces.insert(surfaces.end(), {"1 1 11 0.0", "0 1", "0 0 0", "0 0 1", "1 0 0"});
  surfaces.insert(surfaces.end(), bezier.begin(), bezier.end());
  put("curves", "surfaces", mode(2) + crlf(surfaces));
  put("curves", "spline-plain", mode(7) + crlf(spline));
  put("curves", "spline-uniform", mode(11) + lf(uniform));
}

// A typed direct record file: the header, the layout descriptor ("015R " for "15R") and its
// zero byte, the 128-byte record 0, then the records of `size` bytes each.
std::string direct_file(bool be, const std::string& descriptor, std::size_t size, const std::vector<std::string>& records) {
  recfix::Header h;
  h.be = be;
  h.kind = 0;
  h.count = (long long)records.size();
  h.data_start = 160 + (long long)descriptor.size() + 1;
  h.last = h.data_start + 128 + (long long)(records.size() * size);
  recfix::Bytes b(be);
  b.add(recfix::file_header(h)).text(descriptor).nul().zeros(128);
  for (const std::string& r : records) b.add(r);
  return b.s;
}
std::string reals(bool be, std::initializer_list<float> values, std::size_t count) {
  recfix::Bytes b(be);
  for (float v : values) b.f32(v);
  while (b.s.size() < 4 * count) b.f32(0);
  return b.s;
}
// Three files after a mode byte, the lengths of the first two before each.
std::string three_files(int m, const std::string& a, const std::string& b, const std::string& c) {
  return mode(m) + sized(a) + sized(b) + c;
}

// The cell base: two cells of one facet each (a triangle, its ring closed, and a square),
// both of entity 10, which is enabled: base.dim, base.res and basepart.bas.
std::array<std::string, 3> cell_base_files(bool be) {
  const std::vector<float> values = {4, 0, 0, 1, 0, 0, 1, 10, 0, 1, 0, 10, 1, 0, 0, 1,
                                     5, 0, 0, 1, 0, 0, 2, 5, 0, 2, 5, 5, 2, 0, 5, 2, 0, 0, 2};
  std::vector<std::string> res;
  for (float v : values) res.push_back(reals(be, {v}, 1));
  const std::vector<std::string> dim = {
      reals(be, {3}, 15),
      reals(be, {1, 17, 0, 10, 0, 10, 1, 1, 0.5f, 7, 10}, 15),
      reals(be, {17, 36, 0, 5, 0, 5, 2, 2, 0, 7, 10}, 15),
  };
  std::vector<std::string> part = {reals(be, {10, 1, 0}, 12)};
  for (int i = 2; i <= 9; ++i) part.push_back(reals(be, {}, 12));
  part.push_back(reals(be, {1, 0, 1, 0, 1000, 0, 0.25f}, 12));
  return {direct_file(be, "015R ", 60, dim), direct_file(be, "001R ", 4, res), direct_file(be, "012R ", 48, part)};
}

void cellbase_seeds() {
  for (bool be : {false, true}) {
    const auto files = cell_base_files(be);
    const std::string name = be ? "be" : "le";
    for (int m : {0, 0x23}) put("cellbase", name + "-" + std::to_string(m), three_files(m, files[0], files[1], files[2]));
  }
}

// passlink's pass points (16-byte records: x, y, z, code; record 1 the header value and the
// orientation flag) and pass table (first, last, group, type a line): two passes of a run,
// the second with a marker inside, and a pass of a run of its own.
std::string passlink_points(int flag) {
  constexpr std::int32_t kCut = -1003;
  std::string points = rec({5.0f}) + i32(flag) + i32(0) + i32(0);
  for (int i = 0; i < 5; ++i) points += rec({float(i), 0.0f, 1.0f}) + i32(kCut);
  points += rec({0.0f, 2.0f, 1.0f}) + i32(kCut) + rec({1.0f, 2.0f, 1.0f}) + i32(kCut);
  points += rec({99999.0f, 0.0f, 20.0f}) + i32(0);
  points += rec({2.0f, 2.0f, 1.0f}) + i32(kCut) + rec({3.0f, 2.0f, 1.0f}) + i32(kCut);
  for (int i = 0; i < 4; ++i) points += rec({float(i), 10.0f, 0.5f}) + i32(kCut);
  return points;
}
const char kPasslinkTable[] = "2 6 1 0\r\n7, 11, 1, 2\r\n12 15 2 0\r\n";

void passlink_passes_seeds() {
  const std::string points = passlink_points(1);
  for (int m : {0, 1, 3, 5, 8}) put("passlink_passes", "run-" + std::to_string(m), two_files(m, points, kPasslinkTable));
  // A table cut inside its last line, and one with a line of three values.
  const std::string table = kPasslinkTable;
  put("passlink_passes", "cut-table", two_files(0, points, cut(table, 4)));
  put("passlink_passes", "short-line", two_files(1, points, "2 6 1 0\r\n7 11 1\r\n12 15 2 0\r\n"));
}

// passlink whole: a parameter set of operation 7 (a ball of radius 1, lead mode 3 or 99, link
// mode 1 or 2), the passes and the cell base above.
void passlink_seeds() {
  for (int variant = 0; variant < 4; ++variant) {
    std::vector<std::string> lines;
    for (int i = 1; i <= 100; ++i) {
      double v = 0.0;
      switch (i) {
        case 1: v = 1; break;
        case 2: v = 7; break;
        case 3: v = 1; break;
        case 7: v = 1.5; break;
        case 9: v = 0.2; break;
        case 18: v = 5; break;
        case 19: v = 2; break;
        case 20: v = 1; break;
        case 27: v = variant & 1 ? 2 : 1; break;
        case 28: v = 201; break;
        case 36: v = 1.5; break;
        case 47: v = variant & 2 ? 99 : 3; break;
        default: break;
      }
      char line[100];
      std::snprintf(line, sizeof line, "%14.5f   : %3d", v, i);
      lines.push_back(line);
    }
    const auto base = cell_base_files(false);
    const std::string files = sized(crlf(lines)) + sized(passlink_points(variant == 3 ? 1 : 0)) +
                              sized(kPasslinkTable) + sized(base[0]) + sized(base[1]) + base[2];
    for (int m : {0, 1, 2}) put("passlink", "zone-" + std::to_string(variant) + "-" + std::to_string(m), mode(m) + files);
  }
}

// The batch server: saved task files (1292-byte SavedTaskRecords) and message sequences, each
// message after its length (two bytes, little-endian).
std::string saved_task(const std::string& cmd, const std::string& zone, const std::string& id, std::int32_t priority,
                       std::int32_t state, std::int32_t delayed) {
  return image(1292, {{0, cmd}, {128, zone}, {1152, id}, {1161, "log"}, {1197, "client"}, {1229, "demon"},
                      {1264, i32(priority)}, {1268, i32(state)}, {1272, i32(0)}, {1284, i32(1000)},
                      {1288, i32(delayed)}});
}
std::string execute_record(const std::string& cmd, const std::string& zone, std::int32_t priority) {
  return image(1256, {{0, i32(priority)}, {24, cmd}, {152, zone}, {1176, "0000002a"}, {1185, "client"}, {1217, "log"}});
}
std::string demon_header(std::int32_t type, std::int32_t count, const std::string& host) {
  std::string h = header(type, count);
  h.replace(16, 32, std::string(32, '\0'));
  h.replace(16, host.size(), host);
  return h;
}
std::string sequence(int m, const std::vector<std::string>& messages) {
  std::string s = mode(m);
  for (const std::string& msg : messages) s += sized(msg);
  return s;
}

void batch_server_seeds() {
  const std::string tasks = saved_task("sweepprep", "/zones/z1", "0000002a", 5, 1, 0) +
                            saved_task("slopesel", "/zones/z1", "0000002a", 5, 2, 0) +
                            saved_task("contoursel", "/zones/z2", "", 1, 5, 0) +
                            saved_task("passlink", "/zones/z3", "00000007", 9, 6, 3600);
  put("batch_server", "tasks", mode(1) + tasks);
  const std::string submit = header(1, 2) + execute_record("sweepprep", "/zones/z1", 5) +
                             execute_record("slopesel", "/zones/z2", 1);
  const std::string reg = demon_header(210, 0, "demon1");
  const std::string ask = demon_header(201, 0, "demon1");
  const std::string ack = demon_header(206, 1, "demon1") + task_record(206, 0, "sweepprep", "/zones/z1", "0000002a");
  const std::string end = demon_header(205, 1, "demon1") + task_record(205, 0, "sweepprep", "/zones/z1", "0000002a");
  const std::string by_host = header(8, 1) + host_zone_record("demon1", "", "");
  const std::string by_zone = header(9, 1) + host_zone_record("", "/zones/z2", "");
  const std::string hosts = header(14, 0);
  const std::string on_top = header(16, 1) + host_zone_record("", "/zones/z2", "");
  const std::string kill_zone = header(10, 1) + host_zone_record("", "/zones/z2", "");
  const std::string kill_server = header(12, 0);
  put("batch_server", "run", sequence(2, {submit, reg, ask, ack, end, ask, by_host, by_zone, hosts}));
  put("batch_server", "control", sequence(2, {submit, reg, on_top, ask, kill_zone, hosts, kill_server}));
  put("batch_server", "remote", sequence(0, {reg, submit, ask, kill_server, by_zone}));
  // The run from a peer of the other byte order: every header integer reversed, and the
  // integers of the records too (priorities, types and values at their offsets).
  auto reversed = [](std::string m, std::initializer_list<std::size_t> record_ints, std::size_t record_size) {
    auto swap4 = [&](std::size_t off) {
      for (int i = 0; i < 2; ++i) std::swap(m[off + std::size_t(i)], m[off + 3 - std::size_t(i)]);
    };
    for (std::size_t off : {0u, 4u, 8u, 48u}) swap4(off);
    for (std::size_t at = 52; at + record_size <= m.size(); at += record_size)
      for (std::size_t off : record_ints) swap4(at + off);
    return m;
  };
  put("batch_server", "run-be",
      sequence(2, {reversed(submit, {0, 4, 8, 12, 16, 20}, 1256), reversed(reg, {}, 1), reversed(ask, {}, 1),
                   reversed(ack, {0, 4}, 1172), reversed(end, {0, 4}, 1172), reversed(by_host, {1068, 1072}, 1076),
                   reversed(hosts, {}, 1)}));
  // The registry: two used records and a free one between them.
  auto demon = [](const std::string& host, const std::string& port, const std::string& pid, const std::string& state) {
    return image(249, {{0, host}, {33, " - "}, {37, port}, {42, " - "}, {46, pid}, {174, " - "}, {178, "1766600000"},
                       {198, " - "}, {202, "1766600100"}, {222, " - "}, {226, state}, {234, " - "}, {238, "Windows"},
                       {246, "\n"}});
  };
  put("batch_server", "registry",
      mode(3) + demon("demon1", "3602", "4242", "Running") + std::string(249, '\0') +
          demon("demon2", "36030", "77", "Hanging"));
}

// The part base walked for its curves and faces: two entities, a kind-1 face with a point
// list of a vertical face, a face list and a normal face list, and a kind-2 curve whose point
// list has a break.
void partbase_seeds() {
  for (bool be : {false, true}) {
    auto points = [&](const std::vector<std::array<float, 3>>& ps) {
      std::vector<std::string> r;
      for (const auto& p : ps) r.push_back(reals(be, {p[0], p[1], p[2]}, 3));
      return direct_file(be, "003R ", 12, r);
    };
    const float t = 99998.0f;
    std::vector<std::string> part = {reals(be, {11, 1, 1, 0, 0, 0, 0, 7, 7, 7, 9, 0}, 12)};
    for (int i = 2; i <= 9; ++i) part.push_back(reals(be, {}, 12));
    part.push_back(reals(be, {1, 0, 1, 0, 1000, 0, 0.5f, 0, 2, 2, 2, 0}, 12));
    part.push_back(reals(be, {2, 0, 1, 0, 2000, 0, 0, 2, 0, 0, 0, 0}, 12));
    const std::string visu = points({{t, t, t}, {0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {90000, 0, 0}, {0, 10, 1}, {t, t, t}});
    const std::string usib = points({{t, t, t}, {1, 0, 0}, {2, 0, 0}, {0, 0, 5}, {0, 10, 5}, {0, 10, 0}, {t, t, t}});
    const std::string face = points({{t, t, t}, {2, 0, 0}, {3, 0, 0}, {0, 0, 0}, {5, 0, 0}, {5, 5, 0}, {0, 0, 0},
                                     {t, 0, 0}, {t, t, t}});
    const std::string basepart = direct_file(be, "012R ", 48, part);
    put("partbase", be ? "be" : "le", mode(be ? 2 : 0) + sized(basepart) + sized(visu) + sized(usib) + face);
  }
}

void whatscan_seeds() {
  put("whatscan", "idents", mode(0) + std::string("\x01\x02@(#)units.cpp 1.1 21/12/26 ZLM\0junk@(#)x\0", 40));
  put("whatscan", "filtered", mode(1) + std::string("@(#)ZLM one\n@(#)other\n"));
}

// The sweep zone (fuzz/fuzz_sweep_zone.cpp): two flag bytes, the strategy byte, parameter
// overrides (number, float), grid point overrides (point, coordinate, float), the gap values
// of the gap flags, then whole files (file byte, length, bytes).
struct SweepZoneSeed {
  const char* name;
  int flags, more, strategy;
  std::vector<std::pair<int, float>> params;
  std::vector<std::pair<int, float>> grid_z;  // point, its z
  std::vector<float> gaps;
  std::string files;
};

std::string sweep_zone_input(const SweepZoneSeed& s) {
  std::string b = {char(s.flags), char(s.more), char(s.strategy), char(s.params.size())};
  for (const auto& [k, v] : s.params) b += std::string(1, char(k - 1)) + f32(v);
  b += char(s.grid_z.size());
  for (const auto& [point, z] : s.grid_z) b += std::string{char(point & 0xFF), char(point >> 8), 2} + f32(z);
  for (float g : s.gaps) b += f32(g);
  return b + s.files;
}

void sweep_zone_seeds() {
  constexpr int kPlat = 1, kNobord = 2, kEbv = 4, kSection = 8, kApr = 16, kDega = 32, kCon3d = 64, kUsibrut = 128;
  constexpr int kDebug = 1, kGap = 2, kGap2 = 4, kNoSegments = 8, kNoWindow = 16, kLeftOver = 32, kFin1 = 64,
                kTiny = 128;
  // Strategy bytes: 1 + the index in 201 202 203 204 207 401 402 601.
  const SweepZoneSeed seeds[] = {
      {"plain", 0, 0, 0, {}, {}, {}, ""},
      {"fin1", 0, kFin1, 0, {}, {}, {}, ""},
      {"tiny", 0, kTiny, 0, {}, {}, {}, ""},
      {"fin1-tiny-debug", 0, kFin1 | kTiny | kDebug, 0, {}, {}, {}, ""},
      {"flat-gaps", kPlat | kNobord, kGap | kGap2, 0, {}, {}, {0.2f, 0.1f}, ""},
      {"section-ebv", kSection | kEbv, 0, 3, {{9, 1.5f}}, {}, {}, ""},
      {"corners", kCon3d, kTiny, 8, {}, {}, {}, ""},
      {"corners-left-over", kCon3d, kLeftOver, 8, {}, {}, {}, ""},
      {"apr-no-map", kApr | kDega, 0, 2, {}, {}, {}, ""},
      {"stock", kUsibrut, kNoSegments, 1, {}, {}, {}, ""},
      {"mode-opt", 0, 0, 7, {{113, 1.0f}, {52, 1.0f}}, {}, {}, ""},
      {"direction-y-sweep-mode-2", 0, 0, 3, {{8, 1.0f}, {21, 2.0f}, {7, 0.7f}}, {}, {}, ""},
      {"sweep-modes-3-4", 0, kFin1, 4, {{21, 3.0f}, {17, -0.5f}, {10, 0.2f}}, {}, {}, ""},
      {"bull-nose", 0, 0, 5, {{3, 0.5f}, {4, 1.5f}, {12, 0.3f}}, {}, {}, ""},
      {"spike", 0, 0, 3, {}, {{40, 3.0f}, {41, -2.0f}, {200, 9.0f}}, {}, ""},
      {"no-window", 0, kNoWindow, 0, {}, {}, {}, ""},
      {"bad-step", 0, 0, 0, {{7, 0.00001f}}, {}, {}, ""},
      {"own-window", 0, 0, 3, {}, {}, {}, std::string(1, '\0') + sized(" 1.0 2.0\r\n")},
      {"own-segments", 0, kTiny, 3, {}, {}, {}, std::string(1, '\5') + sized(segmented({rec({0, 3, 5, 6, 3, 5})}))},
      {"own-segments-cut", 0, kTiny, 3, {}, {}, {},
       std::string(1, '\5') + sized(cut(segmented({rec({0, 3, 5, 6, 3, 5}), rec({6, 3, 5, 9, 3, 6})}), 1))},
      {"own-segments-cut-inside", 0, kFin1 | kTiny, 3, {}, {}, {},
       std::string(1, '\5') + sized(cut(segmented({rec({0, 3, 5, 6, 3, 5}), rec({6, 3, 5, 9, 3, 6})}), 10))},
      {"own-segments-end-mark-inside", 0, kTiny, 3, {}, {}, {},
       std::string(1, '\5') + sized(mark_at_record({rec({0, 3, 5, 6, 3, 5}), rec({6, 3, 5, 9, 3, 6})}, 1))},
      {"own-segments-after-end-mark", 0, kFin1, 3, {}, {}, {},
       std::string(1, '\5') + sized(segmented({rec({0, 3, 5, 6, 3, 5})}) + std::string(1, '\0'))},
  };
  for (const SweepZoneSeed& s : seeds) put("sweep_zone", s.name, sweep_zone_input(s));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzzseeds DIR\n");
    return 2;
  }
  g_root = argv[1];
  platform::make_directory(g_root);
  segmented_seeds();
  text_units_seeds();
  messages_seeds();
  views_seeds();
  toolpath_seeds();
  params_seeds();
  records_seeds();
  stores_seeds();
  pass_files_seeds();
  sweep_files_seeds();
  contours_seeds();
  batch_seeds();
  whatscan_seeds();
  curves_seeds();
  cellbase_seeds();
  passlink_passes_seeds();
  passlink_seeds();
  batch_server_seeds();
  partbase_seeds();
  sweep_zone_seeds();
  return g_failures ? 1 : 0;
}
