// The sweep input preparation program: the main routine.
#include "sweepprep/prepmain.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/numeric.h"
#include "core/channels.h"
#include "core/fixed_text.h"
#include "core/ident.h"
#include "core/labels.h"
#include "core/progress.h"
#include "core/search.h"
#include "core/toolname.h"
#include "core/trail.h"
#include "core/fileunits.h"
#include "passlink/toolpath.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "sweepprep/offsets.h"
#include "sweepprep/sweepfiles.h"
#include "zonedata/frames.h"
#include "zonedata/params.h"
#include "zonedata/partbase.h"
#include "zonedata/records.h"
#include "zonedata/transfer.h"
#include "zonedata/zonelengths.h"

ZLM_IDENT("prepmain.cpp ZLM")

namespace sweepprep {

// ---------------------------------------------------------------------------------------
// The grid elements.

std::vector<GridElement> grid_elements(int nu, int nv) {
  std::vector<GridElement> out;
  if (nu < 1 || nv < 1) return out;
  const int npv = (nv - 1) / 10, remv = nv - 10 * npv;
  const int npu = (nu - 1) / 10, remu = nu - 10 * npu;
  for (int pv = 0; pv < npv; ++pv)
    for (int pu = 0; pu < npu; ++pu) out.push_back({11, 11, 10 * pv + 1, 10 * pu + 1, false});
  if (nv != 10 * npv + 1) out.push_back({nu, remv, 10 * npv + 1, 1, false});
  if (npv >= 1 && nu != 10 * npu + 1) out.push_back({nv, remu, 1, 10 * npu + 1, true});
  return out;
}

float section_step(float tool) {
  const float a = tool + 0.01f;
  float step = 2.0f * std::sqrt(a * a - tool * tool);
  if (step < 0.2f) step = 0.2f;
  return step;
}

namespace {

// Units of the run.
constexpr int kDebugUnit = 19;
constexpr int kElementUnit = 2;
constexpr int kWindowUnit = 30;
constexpr int kGridPointUnit = 35;
constexpr int kOutline45Unit = 45;
constexpr int kGapUnit = 10;

constexpr float kMarker = 99999.0f;
constexpr float kBreakLimit = 90000.0f;
constexpr float kEndOfList = 99998.0f;
constexpr float kUnbounded = 99999.0f;

// Debug codes of the listing.
constexpr int kCodeCurvePoint = -1010;
constexpr int kCodeGridPoint = -3;
constexpr int kCodeMarker = 9999;

constexpr int kParameters = 140;
constexpr int kParameterText = 80;

std::string num(long long v) { return std::to_string(v); }

using core::tool_file;

int truncated(float v) { return core::truncate_or(v, INT_MIN); }

struct Box {
  float xmin = kMarker, xmax = -kMarker, ymin = kMarker, ymax = -kMarker, zmin = kMarker, zmax = -kMarker;
  void add(float x, float y, float z) {
    if (x < xmin) xmin = x;
    if (x > xmax) xmax = x;
    if (y < ymin) ymin = y;
    if (y > ymax) ymax = y;
    if (z < zmin) zmin = z;
    if (z > zmax) zmax = z;
  }
  void widen(float d) {
    xmin -= d;
    xmax += d;
    ymin -= d;
    ymax += d;
    zmin -= d;
    zmax += d;
  }
};

// The values of the run.
class Prep {
 public:
  void run();

 private:
  void start();
  void window_rules();
  void rewrite_parameters();
  void open_outputs();
  void entities();
  void entity(int n, const float rec[zonedata::kEntityFields]);
  void CurveExport(int kind);
  void close_block(long long& block_start, Box& box);
  void PatchExport();
  void write_element(const GridElement& e);
  void finish();

  // The NormalFaceList of the current entity, record by record.
  void next_record(float& a, float& b, float& c);
  // A point or normal record: all three values must be usable.
  void next_point(float& x, float& y, float& z);
  void need_records(long long count, const char* what);
  [[noreturn]] void list_error(const std::string& why);

  long long next_grid_point();
  int next_curve_record();
  void debug_point(float x, float y, float z, int code) {
    if (debug_) passlink::ecores(kDebugUnit, x, y, z, code);
  }
  void debug_marker() { debug_point(kMarker, kMarker, kMarker, kCodeMarker); }

  float P_[kParameters] = {};
  char texts_[kParameters * kParameterText] = {};
  float p(int k) const { return P_[k - 1]; }

  // Copies of the parameters and the values of the run.
  float tool_ = 0, centre_ = 0, p7_ = 0, p9_ = 0, p10_ = 0, p110_ = 0;
  float w13_ = 0, w14_ = 0, w15_ = 0, w16_ = 0;
  int op_ = 0, code_ = 0;
  float scale_ = 1.0f;
  bool flat_ = false;
  float gap_ = 0.0f;
  float envelope_ = 0.0f;
  float xmin_ = 0, xmax_ = 0, ymin_ = 0, ymax_ = 0;
  float tmin_ = 99999.0f, tmax_ = -99999.0f;
  int last2_ = 1, last1_ = 1;
  long long lastz_ = 0;
  int seen_ = 0, total_ = 0;

  bool nega_ = false, limdim_ = false, section_ = false, usibrut_ = false, debug_ = false;
  bool bin_exists_ = false, ebv_ = false;

  // The current entity and its list.
  int entity_ = 0;
  float t_ = 0.0f;
  long long rec_ = 0;

  // The grid buffer, (row, column) at X[(row - 1) * nu + column - 1].
  int nu_ = 0, nv_ = 0;
  std::vector<float> X_, Y_, Z_;
};

// ---------------------------------------------------------------------------------------
// Start and flag files.

// Deletes a file that the run takes in (a flag file, the mode-opt marker). One that is
// there and cannot be deleted would steer the next run as well: the run-time error of the
// file layer (exit code 1), with the trail left when it has been started.
void remove_taken(std::string_view name) {
  FileStatus st = 0;
  zonedata::fb_delete(name, st);
  if (st != core::ZF_NOTFOUND) return;
  const std::string why = platform::last_error_text();
  if (core::resolved_exists(name)) core::file_run_time_error(core::resolved_name(name), "delete", "cannot delete the file (" + why + ")");
}

// A parameter that the run cannot use: a line naming it and its value, then the error of a
// set that could not be read.
[[noreturn]] void parameter_error(int k, float value, const char* why) {
  core::ecmess("outil.par: parameter " + num(k) + " =" + core::list_text({value}) + " " + why);
  core::ecerr(kErrorParameters, "outil.par");
}

void Prep::start() {
  remove_taken("erreur.tmp");
  core::inierr(0);

  nega_ = core::resolved_exists("$TMP/nega.tmp");
  remove_taken("$TMP/nega.tmp");
  limdim_ = core::resolved_exists("$TMP/limdim.tmp");
  remove_taken("$TMP/limdim.tmp");
  section_ = core::resolved_exists("$TMP/section.tmp");
  usibrut_ = core::exfich("$TMP/usibrut.tmp");
  if (core::exfich("$TMP/plat.tmp")) {
    remove_taken("$TMP/plat.tmp");
    flat_ = true;
    gap_ = 0.1f;
    int ierr = 0;
    core::opensq(kGapUnit, "$TMP/gap.tmp", 1, ierr);
    if (ierr == 0) {
      core::read_list(kGapUnit, {&gap_});
      if (!core::finite_within(gap_, kLargestInput))
        core::unit_run_time_error(kGapUnit, "read", "the gap" + core::list_text({gap_}) + " is not a usable value");
      core::close_unit(kGapUnit);
    }
  }
  debug_ = core::resolved_exists("dbug.tmp");
  if (debug_) {
    const auto& id = core::ProgramIdent;
    platform::write_stdout(std::string(core::trimmed(id.data(), int(id.size()))) + "\n");
  }

  zonedata::liout(P_, texts_, kParameterText);
  if (p(1) == 0.0f) core::ecerr(kErrorParameters, "outil.par");
  // The operation number names the run's files and the mode code steers it: a value that is
  // not an integer of the int range makes the set as unusable as one that could not be read.
  if (!zonedata::param_int(P_, 2, op_)) parameter_error(2, p(2), "is not an integer of the int range");
  if (!core::names_files(op_)) parameter_error(2, p(2), "is not an operation number (0 or above)");
  if (!zonedata::param_int(P_, 28, code_)) parameter_error(28, p(28), "is not an integer of the int range");
  // The reals of the run: beyond kLargestInput the window, envelope and step would not stay
  // finite.
  for (int k : {3, 4, 7, 9, 10, 13, 14, 15, 16, 110})
    if (!core::finite_within(p(k), kLargestInput)) parameter_error(k, p(k), "is beyond what the computation can carry");
  tool_ = p(3);
  centre_ = p(4);
  p7_ = p(7);
  p9_ = p(9);
  p10_ = p(10);
  w13_ = p(13);
  w14_ = p(14);
  w15_ = p(15);
  w16_ = p(16);
  p110_ = p(110);

  remove_taken("$TMP/sweep2.tmp");
  if (code_ == 402 && p(113) != 0.0f) {
    p110_ = 0.0f;
    flat_ = true;
    gap_ = 0.03f;
    core::print_list({"mode opt"});
    FileStatus st = 0;
    if (write_force_sweep2(kWindowUnit, st) < 0) core::unit_run_time_error(kWindowUnit, "open", sweep_file_error());
  }

  zonedata::liech(scale_);
  {
    int slot = zonedata::FRAME_CALCUL;
    int st = 0;
    const std::string view = tool_file(op_, ".mul");
    zonedata::frame_set_scaled_f(slot, scale_, view.data(), int(view.size()), st);
  }
  bin_exists_ = core::inquire_exists(tool_file(op_, ".bin"));
  ebv_ = core::resolved_exists("$TMP/ebv.tmp");
}

// ---------------------------------------------------------------------------------------
// Window and tool values.

// The current set written back with the section-mode step. The section sweep reads its
// step there: a set that could not be written would leave the old step to it while this run
// looks as if it had succeeded, so the failure (the writer's warning given) is the numbered
// error 11.
void Prep::rewrite_parameters() {
  if (!zonedata::ecout(P_, texts_, kParameterText)) core::ecerr(kErrorParameters, "outil.par");
}

// A window whose minimum exceeds its maximum on an axis: no section lies in it, and the
// sweep would end well with an empty tool path. `source` names where the window came from.
void check_window_order(const std::string& source, float xmin, float xmax, float ymin, float ymax, int number,
                        const std::string& word) {
  for (const auto& [axis, lo, hi] : {std::tuple{"x", xmin, xmax}, std::tuple{"y", ymin, ymax}})
    if (lo > hi) {
      core::ecmess(source + ": the window " + axis + " from" + core::list_text({lo}) + " to" + core::list_text({hi}) +
                   " is inverted (its minimum exceeds its maximum)");
      core::ecerr(number, word);
    }
}

void Prep::window_rules() {
  xmin_ = w13_;
  xmax_ = w14_;
  ymin_ = w15_;
  ymax_ = w16_;
  ViewWindow view = ViewWindow::absent;
  if (!(op_ == 950 || ebv_ || code_ == 204 || code_ == 207)) {
    std::string why;
    view = lifenmul(op_, xmin_, xmax_, ymin_, ymax_, &why);
    if (view == ViewWindow::not_whole) {
      core::ecmess(tool_file(op_, ".mul") + ": the window is not given whole: " + why);
      core::ecerr(kErrorParameters, core::crenom_name(op_, ".mul"));
    }
  }
  // The window found here, where the run keeps it (section mode, limdim.tmp with limits and
  // ebv.tmp replace it).
  if (!section_ && !(limdim_ && bin_exists_) && !ebv_) {
    if (view == ViewWindow::read)
      check_window_order(tool_file(op_, ".mul"), xmin_, xmax_, ymin_, ymax_, kErrorParameters,
                         core::crenom_name(op_, ".mul"));
    else
      check_window_order("outil.par: parameters 13 to 16", xmin_, xmax_, ymin_, ymax_, kErrorParameters,
                         "outil.par");
  }

  if (centre_ != 0.0f) centre_ = centre_ - tool_;
  if (flat_) centre_ += p110_;

  envelope_ = centre_ + tool_ + p10_;

  float step = 0.0f;
  if (section_) {
    if (tool_ + p10_ < 1.0f) tool_ = 1.0f;
    step = section_step(tool_);
    centre_ = 0.0f;
    tool_ = 0.0f;
    p10_ = 0.0f;
  }

  if (p(40) == 3.0f) {
    xmin_ -= envelope_;
    xmax_ += envelope_;
    ymin_ -= envelope_;
    ymax_ += envelope_;
  }

  xmin_ -= 1.0f;
  xmax_ += 1.0f;
  ymin_ -= 1.0f;
  ymax_ += 1.0f;

  tool_ = tool_ + p10_;

  if (section_) {
    p7_ = step;
    P_[7 - 1] = step;
    rewrite_parameters();
    xmin_ = -kUnbounded;
    xmax_ = kUnbounded;
    ymin_ = -kUnbounded;
    ymax_ = kUnbounded;
  }

  if (limdim_ && bin_exists_) {
    xmin_ = -kUnbounded;
    xmax_ = kUnbounded;
    ymin_ = -kUnbounded;
    ymax_ = kUnbounded;
  }

  const FileStatus limits = limbin(op_, xmin_, xmax_, ymin_, ymax_, envelope_, nega_);
  if (limits == kNoLimitEdge) core::ecerr(kErrorLimits, tool_file(op_, ".bin") + ": no limit edge");
  // A limit file that is there but does not open (a folder in its place, say) is not a
  // missing one: the window would not be restricted by it, as if there were no limits.
  if (limits < 0 && bin_exists_) core::unit_run_time_error();

  if (ebv_) {
    check_window_order("outil.par: parameters 13 to 16", w13_, w14_, w15_, w16_, kErrorParameters, "outil.par");
    xmin_ = w13_ - 1.0f;
    xmax_ = w14_ + 1.0f;
    ymin_ = w15_ - 1.0f;
    ymax_ = w16_ + 1.0f;
  }
  // The window that para.tmp will hold: limits that lie beside the window (or an envelope
  // that narrows it past itself) leave no section in it.
  if (bin_exists_ && !ebv_)
    check_window_order("para.tmp, the window restricted by the limits of " + tool_file(op_, ".bin"), xmin_ + 1.0f,
                       xmax_ - 1.0f, ymin_ + 1.0f, ymax_ - 1.0f, kErrorLimits, tool_file(op_, ".bin") + ": no window");
  else
    check_window_order("para.tmp", xmin_ + 1.0f, xmax_ - 1.0f, ymin_ + 1.0f, ymax_ - 1.0f, kErrorParameters,
                       "outil.par");
}

// ---------------------------------------------------------------------------------------
// Outputs.

void Prep::open_outputs() {
  if (debug_) {
    core::open_unit(kDebugUnit, core::resolved_name("outil99.res"), core::text_file(core::OpenStatus::unknown));
    core::write_fmt(kDebugUnit, "(f10.3,2i10,i6)", {2, 0, 0, 0});
  }
  auto create = [](int unit, SweepFile f) {
    zonedata::fb_delete(sweep_file_name(f));  // a file left is replaced all the same
    FileStatus st = 0;
    if (create_sweep_file(unit, f, st) < 0) core::unit_run_time_error(unit, "open", sweep_file_error());
  };
  create(kElementUnit, SweepFile::elements);
  create(kWindowUnit, SweepFile::window);
  create(kGridPointUnit, SweepFile::grid_points);
  create(kCurveBoxUnit, SweepFile::curve_boxes);
  create(kCurvePointUnit, SweepFile::curve_points);
  if (flat_) {
    create(kOutline45Unit, SweepFile::outline_u45);
    write_outline_header(kOutline45Unit);
    create(kOutlineUnit, SweepFile::outline_u46);
    write_outline_header(kOutlineUnit);
  }
}

// ---------------------------------------------------------------------------------------
// The entity loop.

void Prep::entities() {
  platform::write_stdout("   \n");
  {
    char text[core::kTexteWidth];
    int len = 0;
    core::chtxtg(15, text, int(sizeof text), len);
    platform::write_stdout(std::string(text, std::size_t(len < 0 ? 0 : len)) + "\n");
  }
  platform::write_stdout("   \n");

  float header[zonedata::kEntityFields];
  FileStatus st = 0;
  zonedata::lirbas(1, header, st);
  int count = 0;
  if (st == 0) {
    count = zonedata::field_int(header[0]);
    total_ = zonedata::field_int(header[1]);
  } else if (st != 1) {
    core::ecerr(kErrorPartBase, "basepart.bas: record 1 cannot be read (status " + num(st) + ")");
  }
  core::gcompt_show(total_, 0);
  if (flat_) zonedata::openbv(st);
  zonedata::openbs(st);

  for (int n = zonedata::kFirstEntity; n <= count; ++n) {
    float rec[zonedata::kEntityFields];
    zonedata::lirbas(n, rec, st);
    if (st != 0) core::ecerr(kErrorPartBase, "basepart.bas: entity " + num(n) + " cannot be read (status " + num(st) + ")");
    entity(n, rec);
  }
}

void Prep::entity(int n, const float rec[zonedata::kEntityFields]) {
  zonedata::EntityRecord e;
  for (int k = 0; k < zonedata::kEntityFields; ++k) e.field[k] = rec[k];
  const int kind = e.kind();
  if (kind == 1) {
    ++seen_;
    core::gcompt_show(total_, seen_);
  }
  const bool stock = e.flag6() == 3;
  if (!(kind == 1 && e.state() == 1 && (usibrut_ ? stock : !stock))) return;

  entity_ = n;
  t_ = scale_ * rec[6];
  if (!core::finite_within(t_, kLargestInput))
    core::ecerr(kErrorPartBase, "basepart.bas: the thickness" + core::list_text({rec[6]}) + " of entity " + num(n) +
                                    " is not a usable value");

  zonedata::Box6 box, cbox;
  FileStatus st = 0;
  zonedata::lidim(n, box, st);
  if (st != 0) core::ecerr(kErrorPartBase, "basedim.bas: the box of entity " + num(n) + " cannot be read (status " + num(st) + ")");
  zonedata::trfbox(box, cbox, zonedata::FRAME_CAD);
  const float d = t_ + envelope_ + 2.0f;
  if (cbox.xmin > xmax_ + d || cbox.xmax < xmin_ - d || cbox.ymin > ymax_ + d || cbox.ymax < ymin_ - d) return;

  if (t_ < tmin_) tmin_ = t_;
  if (t_ > tmax_) tmax_ = t_;

  if (flat_) {
    int flat = 0;
    st = detplat(rec[7], tool_, t_, gap_, p9_, flat, last2_, last1_);
    if (st != 0)
      core::ecerr(kErrorOutline, "basevisu.bas: the outline of entity " + num(n) + " cannot be read (status " + num(st) + ")");
  }

  std::int64_t start = 0;
  zonedata::decrec(rec[9], rec[11], start);
  if (start == 0) return;
  if (start < 0 || start > INT_MAX) list_error("its first record " + num(start) + " is out of range");
  rec_ = start;

  for (;;) {
    float a, b, c;
    next_record(a, b, c);
    if (a == kEndOfList) break;
    const int kind_of_section = truncated(a);
    if (kind_of_section <= 1)
      PatchExport();
    else
      CurveExport(kind_of_section);
  }
}

// ---------------------------------------------------------------------------------------
// The NormalFaceList, record by record, never past the file.

void Prep::list_error(const std::string& why) {
  core::ecerr(kErrorNormalFaceList, "baseusis.bas: the list of entity " + num(entity_) + ": " + why);
}

void Prep::next_record(float& a, float& b, float& c) {
  if (rec_ < 1 || rec_ > INT_MAX) list_error("record " + num(rec_) + " is out of range");
  FileStatus st = 0;
  a = b = c = 0.0f;
  zonedata::lipts(int(rec_), a, b, c, st);
  if (st == core::ZF_EOF) list_error("it runs past the end of the file at record " + num(rec_));
  if (st != 0) list_error("record " + num(rec_) + " cannot be read (status " + num(st) + ")");
  // Its first value is used by every kind of record (a kind, a count, a coordinate).
  if (!core::finite_within(a, kLargestInput))
    list_error("record " + num(rec_) + " holds" + core::list_text({a}) + ", not a usable value");
  ++rec_;
}

void Prep::next_point(float& x, float& y, float& z) {
  next_record(x, y, z);
  if (!core::finite_within(y, kLargestInput) || !core::finite_within(z, kLargestInput))
    list_error("record " + num(rec_ - 1) + " holds" + core::list_text({x, y, z}) + ", not a usable point");
}

// The next `count` records must lie in the file: the last of them is read ahead.
void Prep::need_records(long long count, const char* what) {
  if (count <= 0) return;
  const long long last = rec_ + count - 1;
  if (last > INT_MAX) list_error(std::string(what) + " runs past the largest record number");
  FileStatus st = 0;
  float a, b, c;
  zonedata::lipts(int(last), a, b, c, st);
  if (st != 0) list_error(std::string(what) + " at record " + num(rec_) + " runs past the end of the file");
}

long long Prep::next_grid_point() {
  if (lastz_ >= INT_MAX) core::ecerr(kErrorTableFull, "zlm2");
  return ++lastz_;
}

int Prep::next_curve_record() {
  if (last2_ >= INT_MAX) core::ecerr(kErrorTableFull, "ftp2");
  return ++last2_;
}

// ---------------------------------------------------------------------------------------
// Polyline sections.

void Prep::close_block(long long& block_start, Box& box) {
  write_curve_count(kCurvePointUnit, next_curve_record(), 0);
  box.widen(0.2f);
  if (box.xmin <= xmax_ && box.xmax >= xmin_ && box.ymin <= ymax_ && box.ymax >= ymin_) {
    if (last1_ >= INT_MAX) core::ecerr(kErrorTableFull, "ftp1");
    ++last1_;
    write_curve_box(kCurveBoxUnit, last1_,
                    {box.xmin, box.xmax, box.ymin, box.ymax, box.zmin, box.zmax, int(block_start)});
  } else {
    last2_ = int(block_start);
  }
}

void Prep::CurveExport(int kind) {
  long long block_start = last2_;
  Box box;
  for (;;) {
    float a, b, c;
    next_record(a, b, c);
    const int m = truncated(a);
    if (m == 0) {
      close_block(block_start, box);
      return;
    }
    if (m < 0) list_error("a run of " + num(m) + " points at record " + num(rec_ - 1));
    const long long per_point = kind == 2 ? 2 : 1;
    need_records((kind == 3 ? 1 : 0) + per_point * m, "a run");

    if (last2_ - block_start > 1000) {
      close_block(block_start, box);
      block_start = last2_;
      box = Box();
    }
    write_curve_count(kCurvePointUnit, next_curve_record(), m);

    // Kind 3: one normal for the run; kinds above 3 carry none (no offset direction).
    float rnx = 0, rny = 0, rnz = 0;
    if (kind == 3) next_point(rnx, rny, rnz);
    for (int i = 0; i < m; ++i) {
      float x, y, z, nx = rnx, ny = rny, nz = rnz;
      next_point(x, y, z);
      if (kind == 2) next_point(nx, ny, nz);
      if (x > kBreakLimit || z > kBreakLimit) {
        write_curve_point(kCurvePointUnit, next_curve_record(), {kMarker, kMarker, kMarker});
        debug_point(kMarker, kMarker, kMarker, kCodeMarker);
        continue;
      }
      offnorm(scale_, x, y, z, nx, ny, nz, tool_, centre_, t_);
      box.add(x, y, z);
      write_curve_point(kCurvePointUnit, next_curve_record(), {x, y, z});
      debug_point(x, y, z, kCodeCurvePoint);
    }
    debug_marker();
  }
}

// ---------------------------------------------------------------------------------------
// Grid sections.

void Prep::PatchExport() {
  float a, b, c;
  next_record(a, b, c);
  const int nu = zonedata::field_int(a), nv = zonedata::field_int(b);
  if (nu < 1 || nv < 1) list_error("a grid of " + num(nu) + " x " + num(nv) + " points at record " + num(rec_ - 1));
  const long long points = static_cast<long long>(nu) * nv;
  need_records(2 * points, "a grid");
  nu_ = nu;
  nv_ = nv;
  X_.resize(std::size_t(points));
  Y_.resize(std::size_t(points));
  Z_.resize(std::size_t(points));

  float gxmin = kMarker, gxmax = -kMarker, gymin = kMarker, gymax = -kMarker;
  for (int v = 1; v <= nv; ++v) {
    for (int u = 1; u <= nu; ++u) {
      float x, y, z, nx, ny, nz;
      next_point(x, y, z);
      next_point(nx, ny, nz);
      offnorm(scale_, x, y, z, nx, ny, nz, tool_, centre_, t_);
      const std::size_t i = std::size_t(v - 1) * std::size_t(nu) + std::size_t(u - 1);
      X_[i] = x;
      Y_[i] = y;
      Z_[i] = z;
      if (x < gxmin) gxmin = x;
      if (x > gxmax) gxmax = x;
      if (y < gymin) gymin = y;
      if (y > gymax) gymax = y;
      if (z > kBreakLimit)
        debug_point(kMarker, kMarker, kMarker, kCodeGridPoint);
      else
        debug_point(x, y, z, kCodeGridPoint);
    }
    debug_marker();
  }
  if (!(gxmin <= xmax_ && gxmax >= xmin_ && gymin <= ymax_ && gymax >= ymin_)) return;
  for (const GridElement& e : grid_elements(nu, nv)) write_element(e);
}

void Prep::write_element(const GridElement& e) {
  const long long first = lastz_ + 1;
  Box box;
  for (int s = 0; s < e.ny; ++s) {
    for (int f = 0; f < e.nx; ++f) {
      const int row = e.by_columns ? e.row0 + f : e.row0 + s;
      const int col = e.by_columns ? e.col0 + s : e.col0 + f;
      const std::size_t i = std::size_t(row - 1) * std::size_t(nu_) + std::size_t(col - 1);
      box.add(X_[i], Y_[i], Z_[i]);
      write_grid_point(kGridPointUnit, next_grid_point(), {X_[i], Y_[i], Z_[i]});
    }
  }
  box.widen(1.0f);
  SweepElementRecord r;
  r.nx = e.nx;
  r.ny = e.ny;
  r.first = int(first);
  r.kind = 0;
  r.xmin = box.xmin;
  r.xmax = box.xmax;
  r.ymin = box.ymin;
  r.ymax = box.ymax;
  r.zmin = box.zmin;
  r.zmax = box.zmax;
  sweepprep::write_element(kElementUnit, r);
}

// ---------------------------------------------------------------------------------------
// The end.

void Prep::finish() {
  write_window(kWindowUnit, {tmin_, tmax_, xmin_ + 1.0f, xmax_ - 1.0f, ymin_ + 1.0f, ymax_ - 1.0f});
  core::close_unit(kWindowUnit);
  write_last_record(kCurvePointUnit, last2_);
  write_last_record(kCurveBoxUnit, last1_);
  // Every output reaches the disk before ebv.tmp goes and the trail ends: a write that
  // fails at the last close leaves both (run-time error, exit code 1).
  core::finish_units();
  remove_taken("$TMP/ebv.tmp");
  core::finerr();
}

void Prep::run() {
  start();
  window_rules();
  open_outputs();
  entities();
  finish();
}

}  // namespace

void prepmain() {
  static Prep* prep = new Prep;  // process-wide, never destroyed
  prep->run();
}

}  // namespace sweepprep
