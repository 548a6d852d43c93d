/*
 * Builds the contents of a small installation as strings and writes them to four files. The layout
 * function only joins folder names; the writer takes those folders, has each text built and hands
 * it to one local helper that makes the path native, writes the file and notes it. The writes form
 * a chain that stops at the first failure, so files written before it stay on disk and in the
 * list.
 */
#include "tools/zonegen/installation.h"

#include "core/ident.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "tools/zonegen/parameters.h"

ZLM_IDENT("installation.cpp ZLM")

namespace zonegen {

namespace {

constexpr int kGeneralTexts = 40;

// Gives null for a number without a wording of its own; general_texts then makes up a text for it.
const char* general_text(int line) {
  switch (line) {
    case 1: return "Yes";
    case 2: return "No";
    case 3: return "Error";
    case 4: return "Warning";
    case 10: return "Reading the operation parameters";
    case 11: return "Reading the part";
    case 15: return "Preparing the sweep input";
    case 16: return "Sweeping sections of constant x";
    case 17: return "Sweeping sections of constant y";
    case 18: return "Writing the tool path";
    case 20: return "Linking the passes";
    case 21: return "Selecting the slopes";
    case 22: return "Classifying the contours";
    default: return nullptr;
  }
}

bool write(const std::string& system_path, const std::string& text,
           std::vector<std::string>& files, std::string& error) {
  const std::string native = platform::to_native(system_path);
  if (!platform::write_file(native, text)) {
    error = "cannot write '" + native + "': " + platform::last_error_text();
    return false;
  }
  // Added only after the write has succeeded, so a failed file does not enter the list.
  files.push_back(native);
  return true;
}

}  // namespace

Installation installation_layout(const std::string& home, const std::string& zone_number) {
  Installation inst;
  inst.home = home;
  inst.config = home + "\\config";
  inst.text = home + "\\text";
  inst.conf = home + "\\client\\zlmconf";
  inst.tmp_root = home + "\\tmp";
  inst.tmp = inst.tmp_root + "\\" + zone_number;
  return inst;
}

std::string environment_file(const std::string& lang, const std::string& units,
                             const std::string& data, bool cfg_path) {
  std::string s;
  auto line = [&s](const std::string& text) { s += text + "\r\n"; };
  line("# Environment of an installation made for tests.");
  line("# ZLMHOME and ZLMZONE come from the process environment.");
  line("[var]");
  line("ZLMLANG = " + lang);
  line("ZLMUNITS = " + units);
  line("ZLMDATA = " + data);
  // $ZLMHOME goes out unexpanded, so the file does not depend on where the installation lies; only
  // lang, units and data are filled in here.
  line("ZLMCLIENT = $ZLMHOME\\client");
  line("ZLMCONF = $ZLMHOME\\client\\zlmconf");
  line("ZLMTMP = $ZLMHOME\\tmp");
  line("[path]");
  line("ENV = $ZLMHOME\\config");
  line("TXT = $ZLMHOME\\text");
  if (cfg_path) line("CFG = $ZLMHOME\\config");
  return s;
}

std::string text_line(const std::string& text) {
  std::string t = text.substr(0, 70);
  std::size_t len = t.find_last_not_of(' ');
  // An empty or all-blank text finds no such character and has length 0.
  len = len == std::string::npos ? 0 : len + 1;
  t.resize(70, ' ');
  char num[8];
  // Two digits are enough because the length is at most 70. "Error" has length 5, which gives "05"
  // and then " 5". The array has no terminator, hence the explicit count of 2 below.
  num[0] = char('0' + len / 10);
  num[1] = char('0' + len % 10);
  if (len < 10) num[0] = ' ';
  return t + std::string(num, 2) + "\r\n";
}

std::string general_texts() {
  std::string s;
  for (int k = 1; k <= kGeneralTexts; ++k) {
    const char* t = general_text(k);
    s += text_line(t ? t : "General text " + std::to_string(k));
  }
  return s;
}

bool write_installation(const std::string& lang, const std::string& units,
                        const std::string& data, const std::string& zone_number,
                        const Installation& inst, std::vector<std::string>& files,
                        std::string& error, bool cfg_path) {
  return write(inst.config + "\\environ.cfg", environment_file(lang, units, data, cfg_path), files,
               error) &&
         write(inst.text + "\\texte." + lang, label_texts(), files, error) &&
         write(inst.text + "\\textg." + lang, general_texts(), files, error) &&
         write(inst.conf + "\\workzone.num", zone_number + "\r\n", files, error);
}

}  // namespace zonegen
