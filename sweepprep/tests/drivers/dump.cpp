// A short human-readable dump of the sweep input files in a folder (the zone temporary
// directory after a sweepprep run): sweepprep_dump <folder> [count]
// Per file: its size, then what it holds (element count and the first `count` elements,
// 3 by default; points; curve blocks with their boxes; the window; limit edges; outline
// lines). Exit code 0, or 1 when a file breaks its layout.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/fileunits.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "sweepprep/sweepfiles.h"

using namespace sweepprep;

namespace {

// Walks a folder's sweep files in a fixed order and prints what each holds, using the same readers
// as the sweep. Each dump function first asks for the file's size and stops quietly if the file is
// absent. A reader's failure goes through broken(), which prints it and raises this count, the
// only state the functions share here. A failure ends at most the dump function it occurs in, so
// later ones still run, and main turns a non-zero count into exit code 1.
int g_failures = 0;

void say(const std::string& s) { platform::write_stdout(s + "\n"); }

std::string g(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.6g", v);
  return b;
}

// Sets present as well as the text, so the caller can print "absent" and then skip the file.
std::string size_of(const std::string& path, bool& present) {
  auto info = platform::stat_path(path);
  present = bool(info);
  return info ? std::to_string(info->size) + " bytes" : "absent";
}

// Call it right after the failing read: sweep_file_error() holds only the last failure. It returns
// void, so callers can report and leave in one statement.
void broken(const std::string& what, FileStatus st) {
  say("  " + what + ": " + std::to_string(st) + " " + sweep_file_error());
  ++g_failures;
}

std::string box_text(float x0, float x1, float y0, float y1, float z0, float z1) {
  return "x " + g(x0) + " .. " + g(x1) + ", y " + g(y0) + " .. " + g(y1) + ", z " + g(z0) + " .. " + g(z1);
}

void dump_elements(const std::string& dir, int show) {
  const std::string name = dir + "/zlm1.tmp", points = dir + "/zlm2.tmp";
  bool present = false, ppresent = false;
  say("zlm1.tmp    " + size_of(name, present));
  // An absent file is no failure. Stopping here also matters because open_sweep_file would create
  // the missing file empty in the inspected folder.
  if (!present) return;
  FileStatus st = 0;
  if (open_sweep_file(20, SweepFile::elements, name, st) < 0) return broken("open", st);
  int n = 0;
  long long pts = 0;
  for (;;) {
    SweepElementRecord e;
    if (read_element(20, e, st) < 0) {
      // The end of the file is the normal way out. For other failures n + 1 names the bad record,
      // since n counts only those already read, and the totals so far are still printed.
      if (st != core::ZF_EOF) broken("element " + std::to_string(n + 1), st);
      break;
    }
    ++n;
    pts += element_point_count(e);
    // Only the printing is limited; later elements are still read, checked and counted.
    if (n <= show)
      say("  element " + std::to_string(n) + ": " + std::to_string(e.nx) + " x " + std::to_string(e.ny) +
          " points from zlm2 record " + std::to_string(e.first) + ", box " +
          box_text(e.xmin, e.xmax, e.ymin, e.ymax, e.zmin, e.zmax));
  }
  core::close_unit(20);
  say("  " + std::to_string(n) + " element(s), " + std::to_string(pts) + " grid point(s)");
  say("zlm2.tmp    " + size_of(points, ppresent));
  if (!ppresent) return;
  if (open_sweep_file(21, SweepFile::grid_points, points, st) < 0) return broken("open", st);
  std::string first = "  first points:";
  for (int k = 1; k <= show; ++k) {
    SweepGridPointRecord p;
    if (read_grid_point(21, k, p, st) < 0) break;
    first += " (" + g(p.x) + ", " + g(p.y) + ", " + g(p.z) + ")";
  }
  say(first);
  core::close_unit(21);
}

void dump_curves(const std::string& dir, int show) {
  const std::string boxes = dir + "/ftp1.tmp", points = dir + "/ftp2.tmp";
  bool b = false, p = false;
  say("ftp1.tmp    " + size_of(boxes, b));
  say("ftp2.tmp    " + size_of(points, p));
  // Both files are needed, because each box's start is a record number in ftp2.
  if (!b || !p) return;
  FileStatus st = 0;
  if (open_sweep_file(41, SweepFile::curve_boxes, boxes, st) < 0) return broken("open", st);
  if (open_sweep_file(42, SweepFile::curve_points, points, st) < 0) return broken("open", st);
  CurveFiles cf;
  if (cf.open(41, 42, st) < 0) return broken("record 1", st);
  say("  " + std::to_string(cf.box_count()) + " curve block(s); last records " + std::to_string(cf.last_box()) +
      " and " + std::to_string(cf.last_point()));
  // Record 1 holds the last record number, so boxes start at 2; with show = 3, records 2, 3 and 4
  // are read. Blocks after those are not read or checked.
  for (int k = 2; k <= cf.last_box() && k < 2 + show; ++k) {
    CurveBoxRecord r;
    if (cf.read_box(k, r, st) < 0) return broken("box " + std::to_string(k), st);
    std::vector<CurvePointRecord> block;
    // The cap of 16777216 entries also keeps each run count exact in the float x that carries it.
    if (cf.read_block(r.start, block, 1u << 24, st) < 0) return broken("block after " + std::to_string(r.start), st);
    int runs = 0, pts = 0;
    for (std::size_t i = 0; i < block.size();) {
      const int m = int(block[i].x);
      if (m == 0) break;
      ++runs;
      pts += m;
      // Steps over the count entry and its m points. For runs of 3 and 2 points, i goes 0, 4, 7,
      // where the closing 0 stops the loop with 2 runs and 5 points.
      i += std::size_t(m) + 1;
    }
    say("  block " + std::to_string(k - 1) + " after record " + std::to_string(r.start) + ": " + std::to_string(runs) +
        " run(s), " + std::to_string(pts) + " point(s), box " +
        (r.xmin < -90000.0f ? std::string("always selected (flat-area outline)")
                            : box_text(r.xmin, r.xmax, r.ymin, r.ymax, r.zmin, r.zmax)));
  }
  core::close_unit(41);
  core::close_unit(42);
}

void dump_window(const std::string& dir) {
  const std::string name = dir + "/para.tmp";
  bool present = false;
  say("para.tmp    " + size_of(name, present));
  if (!present) return;
  SweepWindowFile w;
  FileStatus st = 0;
  if (read_window_file(30, name, w, st) < 0) return broken("read", st);
  say("  thickness " + g(w.tmin) + " .. " + g(w.tmax) + "; window x " + g(w.xmin) + " .. " + g(w.xmax) + ", y " +
      g(w.ymin) + " .. " + g(w.ymax));
}

void dump_limits(const std::string& dir) {
  const std::string name = dir + "/zlmlim.tmp";
  bool present = false;
  say("zlmlim.tmp  " + size_of(name, present));
  if (!present) return;
  FileStatus st = 0;
  if (open_sweep_file(29, SweepFile::limits, name, st) < 0) return broken("open", st);
  std::vector<LimitEdgeRecord> edges;
  // No return here: the edges read before a failure are kept, so their number is still printed.
  if (read_limit_edges(29, edges, st) < 0) broken("edges", st);
  say("  " + std::to_string(edges.size()) + " limit edge(s)");
  core::close_unit(29);
}

void dump_text(const std::string& dir, const char* file) {
  const std::string name = dir + "/" + file;
  bool present = false;
  std::string line = std::string(file) + "   ";
  // Pads or cuts the label to the 12-column width of the others: "u45.tmp" plus blanks grows from
  // 10, "sweep2.tmp" plus blanks shrinks from 13.
  line.resize(12, ' ');
  say(line + size_of(name, present));
  if (!present) return;
  auto text = platform::read_file(name);
  if (!text) return;
  int lines = 0;
  for (char c : *text) lines += c == '\n';
  // Without a newline, find gives npos and substr takes the whole text; an empty file gives an
  // empty string.
  std::string first = text->substr(0, text->find('\n'));
  if (!first.empty() && first.back() == '\r') first.pop_back();
  say("  " + std::to_string(lines) + " line(s), first: \"" + first + "\"");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    say("usage: sweepprep_dump <folder> [count]");
    platform::exit_process(2);
  }
  const std::string dir = argv[1];
  // atoi gives 0 for text that is not a number, which leaves only sizes and totals for elements
  // and curves.
  const int show = argc > 2 ? std::atoi(argv[2]) : 3;
  dump_elements(dir, show);
  dump_curves(dir, show);
  dump_window(dir);
  dump_limits(dir);
  for (const char* f : {"u45.tmp", "u46.tmp", "sweep2.tmp"}) dump_text(dir, f);
  platform::exit_process(g_failures ? 1 : 0);
}
