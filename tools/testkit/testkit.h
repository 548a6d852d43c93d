// Support for the tests: temporary work folders, fixture bytes and running the programs
// and scenario drivers that the build puts in its bin folder.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace testkit {

// A fresh folder under /tmp with a short name, removed with its content at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }      // native form
  std::string file(std::string_view name) const;          // path() + "/" + name
  std::string sys() const;                                 // backslash form

 private:
  std::string path_;
};

// Removes a file or a folder with everything in it.
void remove_tree(const std::string& path);

std::string bin(std::string_view program);  // full path of a built executable
bool write_bytes(const std::string& path, std::string_view bytes);
std::string read_bytes(const std::string& path);  // empty when missing
bool exists(const std::string& path);
std::string hex(std::string_view bytes);  // "4b 0c ..." for failure messages

// Sets and removes process variables for the time of a test and puts every one back as it
// was afterwards.
class EnvGuard {
 public:
  EnvGuard() = default;
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;
  ~EnvGuard();
  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);

 private:
  void remember(const std::string& name);
  std::map<std::string, std::optional<std::string>> saved_;
};

// Runs a built executable by name.
platform::RunResult run(std::string_view program, const std::vector<std::string>& args = {},
                        const std::vector<std::string>& env = {}, std::string_view cwd = {},
                        std::string_view input = {});

}  // namespace testkit
