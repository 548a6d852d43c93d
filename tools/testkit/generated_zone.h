// A work zone made by zonegen under a fresh folder, with the environment it printed
// (NAME=value lines), the zone's folder (ZLMZONE) and the zone's $TMP
// ($ZLMTMP/<the number in workzone.num>), for running the programs in it as processes.
#pragma once

#include <string>
#include <vector>

#include "platform/process.h"
#include "tools/testkit/testkit.h"

namespace testkit {

class GeneratedZone {
 public:
  // Runs zonegen with "--root <a fresh folder>" before `args`; its result is kept in
  // generated() for the caller to check.
  explicit GeneratedZone(std::vector<std::string> args);
  // A copy of another zone: its whole folder tree under a fresh folder, and its environment
  // with every value that names the other's root naming this one's instead (the files that
  // zonegen writes name no folder, the environment does). Its generated() is the other's.
  struct CopyOf {
    const GeneratedZone& from;
  };
  explicit GeneratedZone(CopyOf copy);
  GeneratedZone(const GeneratedZone&) = delete;
  GeneratedZone& operator=(const GeneratedZone&) = delete;

  const platform::RunResult& generated() const { return generated_; }
  const std::string& root() const { return root_.path(); }
  const std::vector<std::string>& env() const { return env_; }
  void add_env(const std::string& e) { env_.push_back(e); }
  // The value of NAME in the printed environment, empty when it is not there.
  std::string value(const std::string& name) const;
  const std::string& zone() const { return zone_; }
  const std::string& tmp() const { return tmp_; }
  // A program run in the zone's folder with the printed environment.
  platform::RunResult run(const char* program) const;

 private:
  TempDir root_;
  platform::RunResult generated_;
  std::vector<std::string> env_;
  std::string zone_, tmp_;
};

}  // namespace testkit
