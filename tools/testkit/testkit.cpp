/*
 * Gives tests the host resources they need and puts them back: folders are removed and variables
 * restored by destructors, and child processes are waited for before their results go away.
 * Programs are found by name through bin(), then started by run() with their output captured. The
 * fault helpers turn the count file of one run into the list of faults for the next runs. File
 * helpers report a failure by false or an empty string, so callers have to check what they get.
 */
#include "tools/testkit/testkit.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/env.h"
#include "platform/fs.h"

namespace testkit {

ChildPair::ChildPair(const std::vector<std::string>& a, const std::vector<std::string>& b,
                     const std::vector<std::string>& env, std::string_view cwd)
    : a_(platform::start_child(a, env, cwd)), b_(platform::start_child(b, env, cwd)) {
  // A child that did not start counts as ended at once, so ended_ still reaches 2 and wait_first
  // does not sit out its time for it.
  if (a_.pid > 0)
    ta_ = std::thread([this] {
      ra_ = platform::wait_child(a_);
      // The count rises after the result is stored, but it does not tell which child ended; take
      // the results after join().
      ++ended_;
    });
  else
    ++ended_;
  if (b_.pid > 0)
    tb_ = std::thread([this] {
      rb_ = platform::wait_child(b_);
      ++ended_;
    });
  else
    ++ended_;
}

// The threads write into this object, and destroying a std::thread that is still joinable ends the
// process, so both are joined before any member goes.
ChildPair::~ChildPair() { join(); }

bool ChildPair::wait_first(int ms) {
  // Polls in steps of one millisecond; with `ms` 0 it only reports the present state.
  for (int i = 0; i < ms && ended_ == 0; ++i) platform::sleep_ms(1);
  return ended_ > 0;
}

void ChildPair::join() {
  // The test makes this call on joinable() repeatable: a test may join, the destructor joins
  // again, and a thread that never started is passed over.
  if (ta_.joinable()) ta_.join();
  if (tb_.joinable()) tb_.join();
}

TempDir::TempDir() {
  static std::atomic<int> counter{0};  // folders are made from several threads at once
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // The process id keeps test executables running side by side apart, and the counter keeps the
    // threads of one process apart. A name that cannot be created is given up for the next number.
    std::string p = "/tmp/zt." + std::to_string(platform::process_id()) + "." +
                    std::to_string(++counter);
    if (platform::make_directory(p)) {
      path_ = p;
      return;
    }
  }
  // A constructed TempDir therefore has a folder; callers need no check of path().
  std::abort();
}

TempDir::~TempDir() { remove_tree(path_); }

std::string TempDir::file(std::string_view name) const { return path_ + "/" + std::string(name); }

std::string TempDir::sys() const {
  std::string s = path_;
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

// Works depth first, so that a folder is empty when its own turn comes. Results are ignored: what
// cannot be removed stays, and the walk goes on with the rest.
void remove_tree(const std::string& path) {
  if (path.empty()) return;
  if (platform::is_directory(path)) {
    if (auto names = platform::list_directory(path)) {
      for (const std::string& n : *names) {
        if (n == "." || n == "..") continue;
        remove_tree(path + "/" + n);
      }
    }
    platform::remove_directory(path);
  } else {
    platform::remove_file(path);
  }
}

namespace {

// A folder from the environment, else the one the build compiled in, else `otherwise`.
std::string folder(const char* variable, const char* built, const std::string& otherwise) {
  // A variable that is set but empty counts as not set.
  if (const char* dir = std::getenv(variable); dir && *dir) return dir;
  return built ? built : otherwise;
}

}  // namespace

std::string bin(std::string_view program) {
#ifdef ZLM_BIN_DIR
  const char* built_programs = ZLM_BIN_DIR;
#else
  const char* built_programs = nullptr;
#endif
#ifdef ZLM_TEST_BIN_DIR
  const char* built_tests = ZLM_TEST_BIN_DIR;
#else
  const char* built_tests = nullptr;
#endif
  // The tests folder first: a build tree of an earlier layout may still hold an old copy of
  // a driver in the bin folder.
  const std::string programs = folder("ZLM_BIN_DIR", built_programs, ".");
  // With no variable and no built-in folder, "drv" is looked for as "./tests/drv" and then taken
  // as "./drv". The second path is returned without a check, so a missing program shows when it is
  // started.
  const std::string in_tests = folder("ZLM_TEST_BIN_DIR", built_tests, programs + "/tests") + "/" + std::string(program);
  if (platform::path_exists(in_tests)) return in_tests;
  return programs + "/" + std::string(program);
}

const char* source_dir() {
#ifdef ZLM_BUILT_SOURCE_DIR
  return ZLM_BUILT_SOURCE_DIR;
#else
  return ".";
#endif
}

bool write_bytes(const std::string& path, std::string_view bytes) {
  return platform::write_file(path, bytes);
}

std::string read_bytes(const std::string& path) {
  auto s = platform::read_file(path);
  return s ? *s : std::string();
}

bool exists(const std::string& path) { return platform::path_exists(path); }

std::string hex(std::string_view bytes) {
  static const char* d = "0123456789abcdef";
  std::string out;
  // The bytes are taken as unsigned so that both indexes stay within 0 to 15: 0x4b gives 4 and 11,
  // hence "4b". A negative char would index before the table.
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

EnvGuard::~EnvGuard() {
  for (const auto& [name, value] : saved_) {
    // No value means that the variable did not exist, which differs from an empty one, so it is
    // removed again.
    if (value)
      platform::set_env(name, *value);
    else
      platform::unset_env(name);
  }
}

void EnvGuard::set(const std::string& name, const std::string& value) {
  remember(name);
  platform::set_env(name, value);
}

void EnvGuard::unset(const std::string& name) {
  remember(name);
  platform::unset_env(name);
}

void EnvGuard::remember(const std::string& name) {
  // Only the first change of a name is recorded: after set to "1" and set to "2", the value from
  // before "1" comes back.
  if (saved_.count(name)) return;
  std::optional<std::string> value;
  for (const std::string& entry : platform::environment())
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
        entry[name.size()] == '=')
      value = entry.substr(name.size() + 1);
  saved_[name] = value;
}

platform::RunResult run(std::string_view program, const std::vector<std::string>& args,
                        const std::vector<std::string>& env, std::string_view cwd,
                        std::string_view input) {
  std::vector<std::string> argv{bin(program)};
  argv.insert(argv.end(), args.begin(), args.end());
  return platform::run_capture(argv, env, cwd, input);
}

std::map<std::string, long> fault_counts(const std::string& count_file) {
  std::map<std::string, long> counts;
  const std::string text = read_bytes(count_file);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    const std::size_t blank = line.find(' ');
    // "write 12" stores 12 under "write". A line without a blank is skipped, and a repeated kind
    // keeps its last count.
    if (blank != std::string::npos) counts[line.substr(0, blank)] = std::atol(line.c_str() + blank + 1);
    at = end + 1;
  }
  return counts;
}

std::vector<std::string> fault_points(const std::map<std::string, long>& counts,
                                      const std::vector<std::string>& kinds, const std::string& error,
                                      long limit) {
  std::vector<std::string> points;
  for (const std::string& kind : kinds) {
    auto it = counts.find(kind);
    // A kind without a count gives no points; a count of 5 with a limit of 2 gives the calls 1 and
    // 2. Numbering starts at 1.
    const long n = it == counts.end() ? 0 : std::min(it->second, limit);
    for (long i = 1; i <= n; ++i) points.push_back(kind + ":" + std::to_string(i) + ":" + error);
  }
  return points;
}

}  // namespace testkit
