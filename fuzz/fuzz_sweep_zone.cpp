// A whole small sweep zone: the section sweep's main routine (sweepfin2, or the
// first-generation sweepfin1) run in process on a zone whose parameter set, prepared input
// files, flag files and window are the input's. Unlike the other targets this one works in
// a work zone (a folder under /dev/shm of this process). The run's end (the trail's stop,
// a run-time or fatal error, the normal end) comes back as an exception from the exit
// hook; before each run the process-wide state of the sweep is put back as at the start of
// a process (the options, the tool table, the error trail, the part base and the units;
// the band and the kernel of a run are deleted after it). With ZLM_FUZZ_TWICE set each
// input runs twice and the two runs must leave the same files: a check that no state of one
// run reaches the next.
//
// The zone is made once per process by zonegen and sweepprep of the same build: two
// stacked waves of 13 x 13 points under a 6 x 6 window, two part-base lists and two
// segments of section.int. Each input changes a copy of it:
//
//   byte 0    flag files in $TMP: 1 plat.tmp, 2 nobordpiece.tmp, 4 ebv.tmp, 8 section.tmp,
//             16 apr.tmp, 32 dega.tmp, 64 con3d.tmp, 128 usibrut.tmp
//   byte 1    1 dbug.tmp in the zone, 2 gap.tmp, 4 gap2.tmp, 8 no section.int, 16 no
//             para.tmp, 32 a left-over outil1.usiNEW, 64 sweepfin1 (else sweepfin2), 128
//             tiny capacities (every table spills to its file; else small ones)
//   byte 2    the strategy P(28): 0 kept, else one of 201 202 203 204 207 401 402 601
//   byte 3    k (modulo 17), then k times: a parameter number (1 + byte % 140) and its value
//             (a little-endian float) written into $TMP/outil.par
//   byte      m (modulo 33), then m times: a zlm2.tmp point (two bytes, modulo the count),
//             a coordinate (byte % 3) and its value (a float)
//   4 bytes   each: the value of gap.tmp and of gap2.tmp (a float) when their flag is set
//   then      whole files until the input ends: a file byte (modulo the count of the table
//             below), a length (two bytes, little-endian, cut to what there is), the bytes.
//
// A run that ends with exit code 0 and no trail must not have written a number that is no
// finite number into a pass file or the clearance map.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "core/ident.h"
#include "core/profile.h"
#include "core/status.h"
#include "core/trail.h"
#include "fuzz/fuzzkit.h"
#include "core/fileunits.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process.h"
#include "sweep/band.h"
#include "sweep/options.h"
#include "sweep/tooltable.h"
#include "sweepprep/sweepfiles.h"
#include "zonedata/params.h"
#include "zonedata/partbase.h"
#include "sweep/finmain.h"
#include "sweep/fin1/finmain1.h"
#include "sweep/passfiles.h"

ZLM_PROGRAM_IDENT("fuzz_sweep_zone.cpp ZLM")

namespace {

using Files = std::map<std::string, std::string>;  // by path under the run folder

std::string g_self_dir;  // the folder of this executable
std::string g_base;      // /dev/shm/zlmsweepfuzz-<pid>
std::string g_run;       // g_base + "/run": the zone of one input
std::string g_start_dir;  // the working directory of the fuzzer, given back after each run
bool g_twice = false;   // ZLM_FUZZ_TWICE: every input twice
std::string g_tmp_rel;   // $TMP under the run folder ("zlmhome/tmp/00000001")
Files* g_template = nullptr;

void remove_tree(const std::string& path) {
  if (platform::is_directory(path)) {
    if (const auto names = platform::list_directory(path))
      for (const std::string& n : *names)
        if (n != "." && n != "..") remove_tree(path + "/" + n);
    platform::remove_directory(path);
  } else {
    platform::remove_file(path);
  }
}

void read_tree(const std::string& dir, const std::string& prefix, Files& out) {
  const auto names = platform::list_directory(dir);
  if (!names) return;
  for (const std::string& n : *names) {
    if (n == "." || n == "..") continue;
    const std::string path = dir + "/" + n;
    if (platform::is_directory(path))
      read_tree(path, prefix + n + "/", out);
    else
      out[prefix + n] = platform::read_file(path).value_or("");
  }
}

bool make_dirs(const std::string& path) {
  if (path.empty() || platform::is_directory(path)) return true;
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !make_dirs(path.substr(0, slash))) return false;
  return platform::make_directory(path) || platform::is_directory(path);
}

[[noreturn]] void give_up(const std::string& why) {
  std::fprintf(stderr, "fuzz_sweep_zone: %s\n", why.c_str());
  std::abort();
}

// A program of the build: beside this executable or in the folder above it (the programs'
// folder, when the fuzz targets are kept with the tests).
std::string program(const char* name) {
  const std::string beside = g_self_dir + "/" + name;
  if (platform::read_file(beside)) return beside;
  return g_self_dir + "/../" + name;
}

// The zone of every input: zonegen's installation and zone, prepared by sweepprep, kept in
// memory; the environment the programs run with, pointed at the run folder.
void make_template() {
  const std::string made = g_base + "/t";
  const std::vector<std::string> args = {
      program("zonegen"), "--root", made, "--radius", "1", "--step", "1", "--strategy", "203", "--window",
      "0,6,0,6", "--surface", "wave,x=0,y=0,lx=6,ly=6,z=0,amp=1,wx=3,wy=3,step=0.5", "--stack", "2,0.5",
      "--polyline", "1:0,0,3/3,3,3/6,0,3/6,6,3", "--polyline", "2:0,6,1/3,3,1/6,6,1", "--segment",
      "0,1,4,6,1,4", "--segment", "1,0,4,1,6,4"};
  const platform::RunResult g = platform::run_capture(args);
  if (g.exit_code != 0) give_up("zonegen failed: " + g.err);
  std::vector<std::string> env;
  std::string zone;
  std::size_t at = 0;
  while (at < g.out.size()) {
    std::size_t end = g.out.find('\n', at);
    if (end == std::string::npos) end = g.out.size();
    const std::string line = g.out.substr(at, end - at);
    at = end + 1;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    env.push_back(line);
    if (line.compare(0, eq, "ZLMZONE") == 0) zone = line.substr(eq + 1);
  }
  const platform::RunResult p = platform::run_capture({program("sweepprep")}, env, zone);
  if (p.exit_code != 0) give_up("sweepprep failed: " + p.out + p.err);
  g_template = new Files;
  read_tree(made, "", *g_template);
  for (const auto& [path, bytes] : *g_template)
    if (path.ends_with("/erreur.tmp")) give_up("sweepprep left its trail");
  // The process environment of the runs: the same names, the run folder for the template's.
  for (const std::string& e : env) {
    const std::size_t eq = e.find('=');
    std::string value = e.substr(eq + 1);
    if (value.compare(0, made.size(), made) == 0) value = g_run + value.substr(made.size());
    platform::set_env(e.substr(0, eq), value);
  }
  for (const auto& [path, bytes] : *g_template)
    if (path.ends_with("/para.tmp")) g_tmp_rel = path.substr(0, path.size() - 9);
  if (g_tmp_rel.empty()) give_up("sweepprep wrote no para.tmp");
  remove_tree(made);
}

void initialise() {
  static bool done = false;
  if (done) return;
  done = true;
  g_base = "/dev/shm/zsz" + std::to_string(platform::process_id());  // short: every name is resolved
  g_run = g_base + "/r";
  remove_tree(g_base);
  if (!platform::make_directory(g_base)) give_up("cannot make " + g_base);
  make_template();
  g_twice = std::getenv("ZLM_FUZZ_TWICE") != nullptr;
  g_start_dir = platform::to_native(platform::current_directory());
  fuzzkit::initialise();
  std::atexit([] { remove_tree(g_base); });
}

// ---- The input ----------------------------------------------------------------------------

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
  bool more() const { return p_ < end_; }
  std::uint8_t byte() { return more() ? *p_++ : 0; }
  unsigned u16() {
    const unsigned lo = byte();
    return lo | unsigned(byte()) << 8;
  }
  float real() {
    std::uint8_t b[4] = {byte(), byte(), byte(), byte()};
    float v;
    std::memcpy(&v, b, 4);
    return v;
  }
  std::string bytes(std::size_t n) {
    n = std::min<std::size_t>(n, std::size_t(end_ - p_));
    std::string s(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return s;
  }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

constexpr int kStrategies[] = {201, 202, 203, 204, 207, 401, 402, 601};
// The files an input may give whole ($TMP unless "zone/").
constexpr const char* kWholeFiles[] = {"para.tmp", "zlm1.tmp",    "zlm2.tmp",    "ftp1.tmp",      "ftp2.tmp",
                                       "section.int", "zlmlim.tmp", "outil.par", "zone/outil1.mul", "gap.tmp",
                                       "zone/basepart.bas", "zone/basedim.bas", "zone/baseusib.bas",
                                       "zone/basevisu.bas"};

struct Run {
  Files files;
  bool fin1 = false;
  bool tiny = false;
};

std::string number_text(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%14.7g", double(v));
  return text;
}

// Sets line k (from 1) of a parameter file to the value, the rest of the line kept.
void set_parameter(std::string& par, int k, float v) {
  std::size_t at = 0;
  for (int line = 1; line < k; ++line) {
    at = par.find("\r\n", at);
    if (at == std::string::npos) return;
    at += 2;
  }
  const std::size_t end = par.find("\r\n", at);
  if (end == std::string::npos) return;
  const std::size_t width = std::min<std::size_t>(14, end - at);
  par.replace(at, width, number_text(v).substr(0, 14));
}

Run decode(const std::uint8_t* data, std::size_t size) {
  Run r;
  r.files = *g_template;
  Files& f = r.files;
  const std::string tmp = g_tmp_rel + "/";
  Input in(data, size);
  const std::uint8_t flags = in.byte(), more = in.byte();
  const char* tmp_flags[] = {"plat.tmp", "nobordpiece.tmp", "ebv.tmp", "section.tmp",
                             "apr.tmp",  "dega.tmp",        "con3d.tmp", "usibrut.tmp"};
  for (int b = 0; b < 8; ++b)
    if (flags & (1 << b)) f[tmp + tmp_flags[b]] = "\r\n";
  if (more & 1) f["zone/dbug.tmp"] = "";
  if (more & 8) f.erase(tmp + "section.int");
  if (more & 16) f.erase(tmp + "para.tmp");
  if (more & 32) f["zone/outil1.usiNEW"] = "old";
  r.fin1 = (more & 64) != 0;
  r.tiny = (more & 128) != 0;

  std::string& par = f[tmp + "outil.par"];
  if (const std::uint8_t s = in.byte()) set_parameter(par, 28, float(kStrategies[(s - 1) % 8]));
  for (int k = in.byte() % 17; k > 0; --k) {
    const int n = 1 + in.byte() % 140;
    set_parameter(par, n, in.real());
  }
  std::string& zlm2 = f[tmp + "zlm2.tmp"];
  const std::size_t points = zlm2.size() / 12;
  for (int m = in.byte() % 33; m > 0; --m) {
    const std::size_t point = points ? in.u16() % points : 0;
    const int c = in.byte() % 3;
    const float v = in.real();
    if (points) std::memcpy(zlm2.data() + point * 12 + std::size_t(c) * 4, &v, 4);
  }
  if (more & 2) f[tmp + "gap.tmp"] = number_text(in.real()) + "\r\n";
  if (more & 4) f[tmp + "gap2.tmp"] = number_text(in.real()) + "\r\n";
  while (in.more()) {
    const char* name = kWholeFiles[in.byte() % (sizeof kWholeFiles / sizeof kWholeFiles[0])];
    const std::string bytes = in.bytes(in.u16());
    const std::string_view n(name);
    f[n.starts_with("zone/") ? std::string(n) : tmp + std::string(n)] = bytes;
  }
  return r;
}

// ---- The run in the child ------------------------------------------------------------------

bool exists(const std::string& path) { return platform::read_file(path).has_value(); }

// Every number of a pass file or a clearance map that the run wrote is finite (a file that
// is not there or does not read to its end is left to the readers' own target).
void check_finite(const std::string& path) {
  if (!exists(path)) return;
  constexpr int kUnit = 90;
  core::FileStatus st = 0;
  if (core::open_unit(kUnit, path, core::segmented_input(sweep::kPathRecordMaxBytes), st) < 0) return;
  sweep::PathFileReader reader(kUnit);
  sweep::PathRecord rec;
  for (int guard = 0; guard < 10000000 && reader.next_record(rec, st) >= 0; ++guard) {
    const bool finite = rec.kind == sweep::PathRecordKind::header   ? std::isfinite(rec.header.tool_value)
                        : rec.kind == sweep::PathRecordKind::start ? std::isfinite(rec.position)
                        : rec.kind == sweep::PathRecordKind::point
                            ? std::isfinite(rec.point.u) && std::isfinite(rec.point.value)
                            : true;
    if (!finite) {
      std::fprintf(stderr, "fuzz_sweep_zone: the run ended well and %s holds a number that is not finite\n",
                   path.c_str());
      std::abort();
    }
  }
  core::close_unit(kUnit);
}

// Puts back the process-wide state that a run of the sweep changes, as at the start of a
// process.
void reset_state() {
  if (sweep::Band* band = sweep::current_band()) {
    sweep::ProjectionKernel* kernel = &band->kernel();
    delete band;
    delete kernel;  // made for the run (capacities other than the program's)
    sweep::current_band() = nullptr;
  }
  zonedata::ferall();
  fuzzkit::close_everything();
  sweep::sweep_options() = sweep::SweepOptions{};
  sweep::ToolTable& tools = sweep::tool_table();
  tools.~ToolTable();
  new (&tools) sweep::ToolTable();
  core::reset_trail();
}

// The installation (zlmhome, but for $TMP) is written once: no run changes it; the zone's
// folder and $TMP are written anew for every run.
bool installation_file(const std::string& path) {
  return path.starts_with("zlmhome/") && !path.starts_with(g_tmp_rel + "/");
}

void write_file_at(const std::string& path, const std::string& bytes) {
  const std::string full = g_run + "/" + path;
  if (platform::write_file(full, bytes)) return;
  make_dirs(full.substr(0, full.rfind('/')));
  if (!platform::write_file(full, bytes)) give_up("cannot write " + full);
}

void write_zone(const Run& r) {
  static bool installed = false;
  if (!installed) {
    installed = true;
    remove_tree(g_run);
    for (const auto& [path, bytes] : *g_template)
      if (installation_file(path)) write_file_at(path, bytes);
  }
  remove_tree(g_run + "/zone");
  remove_tree(g_run + "/" + g_tmp_rel);
  make_dirs(g_run + "/zone");
  make_dirs(g_run + "/" + g_tmp_rel);
  for (const auto& [path, bytes] : r.files)
    if (!installation_file(path)) write_file_at(path, bytes);
}

// The sections of the run, as the sweep will count them from the parameter set and
// para.tmp written: a run of many thousands of sections is a long computation, not a
// fault (the sweep takes up to ten million), and is not run. Unreadable values are left to
// the sweep to refuse.
constexpr double kMostSections = 3000;

bool too_many_sections(const Run& r) {
  bool many = false;
  fuzzkit::guarded([&] {
    static float P[140];
    static char texts[140 * 80];
    zonedata::liout(P, texts, 80);
    double step = P[6];
    if (r.files.count(g_tmp_rel + "/ebv.tmp")) step = std::max(1.0, std::floor(double(P[8])));
    sweepprep::SweepWindowFile w;
    core::FileStatus st = 0;
    if (sweepprep::read_window_file(2, "$TMP/para.tmp", w, st) < 0) return;
    const double extent = std::max(std::fabs(double(w.xmax) - w.xmin), std::fabs(double(w.ymax) - w.ymin));
    many = std::fabs(step) > 0 && std::isfinite(extent) && extent / std::fabs(step) > kMostSections;
  });
  fuzzkit::close_everything();
  return many;
}

// One run of the sweep on the zone written: the exit code.
int run_sweep(const Run& r) {
  if (!platform::change_directory(g_run + "/zone")) give_up("cannot enter the zone");
  core::select_profile(r.fin1 ? core::Program::sweepfin1 : core::Program::sweepfin2);
  zlm_fill_program_ident();
  sweep::ProgramVariant v = r.fin1 ? sweep::fin1::first_generation_variant() : sweep::ProgramVariant{};
  v.default_capacities = false;
  // Small tables (the zone fits them; nothing of the program's sizes to clear at each run)
  // or tiny ones, which spill.
  v.band.elements_in_memory = r.tiny ? 3 : 2000;
  v.band.grid_points = r.tiny ? 4300 : 20000;
  v.band.grid_load_limit = r.tiny ? 300 : 19000;
  v.band.contact_points_in_memory = r.tiny ? 7 : 5000;
  v.band.selected_curves_in_memory = r.tiny ? 1 : 500;
  v.band.curve_buffer = r.tiny ? 10 : 20000;
  v.band.base_list_points = 5000;
  v.kernel.sections = 5000;
  v.kernel.section_storage = 20000;
  v.kernel.active_sections = 5000;
  v.kernel.segments = 30000;
  v.kernel.candidate_memory = r.tiny ? 5 : 15000;
  v.kernel.active_candidates = 15000;
  v.kernel.near_candidates = 15000;
  v.kernel.examined = 30000;
  if (r.fin1 && v.kernel.fine_sections > 5000) v.kernel.fine_sections = 5000;
  int code = 0;
  reset_state();
  if (too_many_sections(r)) {
    platform::change_directory(g_start_dir);
    return 0;
  }
  if (fuzzkit::guarded(
          [&] {
            core::inierr(0);
            sweep::finmain2(v);
            platform::exit_process(0);
          },
          &code))
    code = 0;
  const std::string tmp = g_run + "/" + g_tmp_rel + "/";
  if (code == 0 && !exists(tmp + "erreur.tmp")) {
    fuzzkit::guarded([&] {
      for (const char* name : {"zone/outil1.usi", "zone/outil1.usiNEW"}) check_finite(g_run + "/" + name);
      for (const char* name : {"dega.res", "t1.res", "t2.res"}) check_finite(tmp + name);
    });
  }
  reset_state();
  platform::change_directory(g_start_dir);
  return code;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  const std::string self = (argc && *argc > 0) ? (*argv)[0] : "";
  const std::size_t slash = self.rfind('/');
  g_self_dir = slash == std::string::npos ? "." : self.substr(0, slash);
  // zonegen and sweepprep run in other folders: the name from the root.
  if (g_self_dir.empty() || g_self_dir[0] != '/')
    g_self_dir = platform::to_native(platform::current_directory()) + "/" + g_self_dir;
  return 0;
}

namespace {

// The files of a run as they are compared: the report's time lines ("25/12/2026 -  1:14: 5")
// left out.
Files compared(Files files) {
  for (auto& [path, bytes] : files) {
    if (!path.ends_with("zlmerror.prg")) continue;
    std::string kept;
    for (std::size_t at = 0; at < bytes.size();) {
      std::size_t end = bytes.find('\n', at);
      end = end == std::string::npos ? bytes.size() : end + 1;
      const std::string line = bytes.substr(at, end - at);
      const bool time = line.size() > 10 && line[2] == '/' && line[5] == '/' && std::isdigit(static_cast<unsigned char>(line[0]));
      if (!time) kept += line;
      at = end;
    }
    bytes = kept;
  }
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  initialise();
  const Run r = decode(data, size);
  write_zone(r);
  const int code = run_sweep(r);
  if (g_twice) {
    Files first;
    read_tree(g_run, "", first);
    first = compared(first);
    write_zone(r);
    const int again = run_sweep(r);
    Files second;
    read_tree(g_run, "", second);
    second = compared(second);
    for (const auto& [path, bytes] : first) {
      auto it = second.find(path);
      if (it == second.end() || it->second != bytes)
        give_up("the second run left " + path + " otherwise:\n" + bytes.substr(0, 2000) + "\n----\n" +
                (it == second.end() ? std::string("(absent)") : it->second.substr(0, 2000)));
    }
    for (const auto& [path, bytes] : second)
      if (!first.count(path)) give_up("the second run left " + path + ", the first did not");
    if (again != code) give_up("the second run ended with another code");
  }
  return 0;
}
