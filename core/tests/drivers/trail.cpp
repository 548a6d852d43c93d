// Scenario driver for the error trail, run as a small computation program in a fabricated
// zone ($TMP from the environment): trail <scenario>
//   ecerr          starts the trail, does its work (the console line "working" and the file
//                  work.out in the working directory), then reports error 100
//   normal         starts the trail, does its work, ends normally
//   fatalhook      starts the trail, then a fatal report through the output hooks
//   ecmess         starts the trail, sends a message, ends normally
//   iniprg         names itself through iniprg, then reports error 7
//   inierr1        starts the trail with mode 1, does its work, ends normally
//   twice          inierr(0), removes erreur.tmp, puts a journal, inierr(1): nothing more
//                  may happen (erreur.tmp stays away, the journal stays)
//   early          reports error 100 before the trail started
//   errfat2        errfat with two "%" and the values 12 and -3
//   errfatmore     errfat with more "%" than values and a blank routine
//   errfatname     errfat whose routine and template hold "%" signs of a file name
//   errfatwide     errfat with a value too wide for its field
//   ctltab         ctltab within the bound (nothing), then past it
//   ident          prints ProgramIdent between bars
//   hold           starts the trail, does its work, then waits (at most 60 s) until the
//                  file "go" is in the working directory, and ends normally
#include <string>

#include "core/fixed_text.h"
#include "core/hooks.h"
#include "core/ident.h"
#include "core/search.h"
#include "core/trail.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"

ZLM_PROGRAM_IDENT("trail.cpp ZLM")

namespace {

// Something a run does that a stopped run must not have done.
void work() {
  platform::write_stdout("working\n");
  platform::write_file("work.out", "done\n");
}

// A file of the zone temporary directory.
std::string tmp_file(const std::string& name) {
  std::string n = "$TMP/" + name;
  char out[200];
  core::FileStatus st;
  core::resolve_name_f(n.data(), int(n.size()), out, int(sizeof out), st);
  return std::string(core::trimmed(out, int(sizeof out)));
}

}  // namespace

int main(int argc, char** argv) {
  zlm_fill_program_ident();
  if (argc < 2) return 2;
  const std::string what = argv[1];
  using namespace core;
  if (what == "ecerr") {
    inierr(0);
    work();
    ecerr(100, "tabsdr 20001 to many points call your support    ");
  }
  if (what == "normal" || what == "inierr1") {
    inierr(what == "normal" ? 0 : 1);
    work();
    finerr();
    platform::exit_process(0);
  }
  if (what == "fatalhook") {
    inierr(0);
    fatal("no more memory");
  }
  if (what == "ecmess") {
    inierr(0);
    ecmess("try to reduce the radius    ");
    platform::write_stdout("after\n");
    finerr();
    platform::exit_process(0);
  }
  if (what == "iniprg") {
    iniprg(0, "@(#)other.cpp 2.3 01/02/03 ZLM");
    ecerr(7, "lpoint");
  }
  if (what == "twice") {
    inierr(0);
    platform::remove_file(tmp_file("erreur.tmp"));
    platform::write_file(tmp_file("journal"), "kept\n");
    inierr(1);
    platform::write_stdout("after\n");
    platform::exit_process(0);
  }
  if (what == "early") ecerr(100, "cer");
  if (what == "errfat2") errfat("lisrfa", "values % and %.", {12, -3});
  if (what == "errfatmore") errfat("      ", "  a=% b=% c=%  ", {7});
  if (what == "errfatname") errfat("opensq(a%b)", "Fichier a%b.tmp iomode= %, err= %", {1, 3});
  if (what == "errfatwide") errfat1("x", "v=%", 1234567890);
  if (what == "ctltab") {
    ctltab("ajcycle", "lr      ", 10, 10);
    platform::write_stdout("within\n");
    ctltab("ajcycle", "lr      ", 10, 12);
  }
  if (what == "hold") {
    inierr(0);
    work();
    for (int i = 0; i < 60000 && !platform::path_exists("go"); ++i) platform::sleep_ms(1);
    finerr();
    platform::exit_process(0);
  }
  if (what == "ident") {
    platform::write_stdout("|" + std::string(ProgramIdent.data(), ProgramIdent.size()) + "|\n");
    platform::exit_process(0);
  }
  return 2;
}
