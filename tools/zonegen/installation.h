// The installation that the generator writes beside a work zone: the environment file, the
// label texts and the zone counter (layout in zone.h).
#pragma once

#include <string>
#include <vector>

namespace zonegen {

// The folders of an installation, absolute system paths.
struct Installation {
  std::string home;      // ZLMHOME
  std::string config;    // home\config
  std::string text;      // home\text (the path list TXT)
  std::string conf;      // home\client\zlmconf (ZLMCONF)
  std::string tmp_root;  // home\tmp (ZLMTMP)
  std::string tmp;       // tmp_root\<zone number> ($TMP)
};

Installation installation_layout(const std::string& home, const std::string& zone_number);

// The text of config\environ.cfg (CR LF lines).
std::string environment_file(const std::string& lang, const std::string& units,
                             const std::string& data, bool cfg_path = false);
// The general texts textg.<lang>: "(A70,I2)" lines, line 15 naming the sweep preparation,
// 16 and 17 the two sweep directions.
std::string general_texts();
// One "(A70,I2)" line: the text blank-padded to 70 columns (cut to 70) and its length
// without trailing blanks right-aligned in columns 71 and 72, then CR LF.
std::string text_line(const std::string& text);

// Writes the environment file, the two label-text files and the zone counter (holding the
// zone number: the last number given out); appends every file written (native form) to
// `files`.
bool write_installation(const std::string& lang, const std::string& units,
                        const std::string& data, const std::string& zone_number,
                        const Installation& inst, std::vector<std::string>& files,
                        std::string& error, bool cfg_path = false);

}  // namespace zonegen
