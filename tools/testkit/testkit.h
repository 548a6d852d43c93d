// Support for the tests: temporary work folders, fixture bytes and running the programs
// and scenario drivers that the build puts in its bin folder.
#pragma once

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/testing.h"

namespace testkit {

// Whether this build runs under the address sanitizer: its programs run several times slower
// and map far more address space at their start, so the tests' deadlines and memory limits
// take that into account.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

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

// The full path of a built executable: a test driver of the build's tests folder
// (ZLM_TEST_BIN_DIR, bin/tests/) when it holds one of that name, else a program or tool
// of its bin folder (ZLM_BIN_DIR).
std::string bin(std::string_view program);
// The source tree of the build (ZLM_SOURCE_DIR in the tests), for the fixtures it holds.
const char* source_dir();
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

// A host fault (platform/testing.h) in this process for the time of a test: every call of
// the kind on a file whose path contains `match` fails with the error from the n-th on (a
// full device, for write and ENOSPC), or only the n-th with `onward` false.
class FaultGuard {
 public:
  FaultGuard(platform::FaultKind kind, std::string_view match, long nth, int error, bool onward = true) {
    platform::set_fault(kind, nth, error, onward, match);
  }
  ~FaultGuard() { platform::clear_fault(); }
  FaultGuard(const FaultGuard&) = delete;
  FaultGuard& operator=(const FaultGuard&) = delete;
};

// Fault sweeps of a program run: the count of each kind of host file call that a run made
// (the file named by ZLM_FAULT_COUNT; empty when it cannot be read), and the faults
// "<kind>:<n>:<error>" for every n from 1 to the count of each of the kinds (at most
// `limit` each), to be given to runs as ZLM_FAULT.
std::map<std::string, long> fault_counts(const std::string& count_file);
std::vector<std::string> fault_points(const std::map<std::string, long>& counts,
                                      const std::vector<std::string>& kinds, const std::string& error,
                                      long limit = 1000);

// Two programs started together (argv as platform::start_child takes it, the same
// environment and folder), each waited for on a thread of its own, so that a test can act
// once the first of them has ended and then take both results.
class ChildPair {
 public:
  ChildPair(const std::vector<std::string>& a, const std::vector<std::string>& b,
            const std::vector<std::string>& env, std::string_view cwd);
  ~ChildPair();  // waits for both
  ChildPair(const ChildPair&) = delete;
  ChildPair& operator=(const ChildPair&) = delete;

  bool started() const { return a_.pid > 0 && b_.pid > 0; }
  // Waits (real time) at most `ms` milliseconds until one of them has ended; whether one has.
  bool wait_first(int ms);
  // Waits for both; then the results, in the order they were given.
  void join();
  int ended() const { return ended_; }
  const platform::RunResult& first() const { return ra_; }
  const platform::RunResult& second() const { return rb_; }

 private:
  platform::Child a_, b_;
  platform::RunResult ra_, rb_;
  std::atomic<int> ended_{0};
  std::thread ta_, tb_;
};

// Runs a built executable by name.
platform::RunResult run(std::string_view program, const std::vector<std::string>& args = {},
                        const std::vector<std::string>& env = {}, std::string_view cwd = {},
                        std::string_view input = {});

}  // namespace testkit
