/*
 * Runs a program once without fault, then once more for each fault point that run passed, and
 * judges what every faulted run left on disk. clean_run comes first: its folder snapshots, counts
 * and traced paths are the yardstick. sweep_faults turns the counts into a list of faults and
 * hands them to run_cases, whose threads each take a new zone, run the program in it and pass the
 * result to judge_fault_run. Snapshots are keyed by path relative to the zone's root, so zones in
 * different places compare equal.
 */
#include "tools/testkit/fault_sweep.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/fs.h"
#include "tools/testkit/testkit.h"
#include "zonedata/tests/records_fixtures.h"

namespace testkit {

namespace {

// Keys are built from the prefix, not from dir, so they stay relative to the starting folder. A
// directory that can't be listed adds nothing, and an empty one leaves no entry.
void walk(const std::string& dir, const std::string& prefix, Files& out) {
  auto names = platform::list_directory(dir);
  if (!names) return;
  for (const std::string& n : *names) {
    if (n == "." || n == "..") continue;
    const std::string path = dir + "/" + n;
    if (platform::is_directory(path))
      walk(path, prefix + n + "/", out);
    else
      out[prefix + n] = read_bytes(path);
  }
}

const std::string* find(const Files& files, const std::string& path) {
  auto it = files.find(path);
  return it == files.end() ? nullptr : &it->second;
}

// Tells a missing file from an empty one, and shows only the first 48 bytes to keep messages
// short.
std::string shown(const std::string* bytes) {
  if (!bytes) return "(absent)";
  return std::to_string(bytes->size()) + " bytes: " + hex(bytes->substr(0, 48));
}

}  // namespace

std::string empty_record_store() { return recfix::file_header(recfix::Header{}); }

Files folder_files(const std::string& dir) {
  Files out;
  walk(dir, "", out);
  return out;
}

// Returns one line per fault found, or an empty string. A success is held to the result of the
// clean run; the stored files are checked after every run, failed or not.
std::string judge_fault_run(const FaultRun& run, const std::vector<StoredFile>& stored) {
  std::string faults;
  auto fault = [&faults](const std::string& line) { faults += line + "\n"; };
  auto stored_whole = [&stored](const std::string& path, const std::string& bytes) {
    // The first entry with this path decides; a path that isn't listed, or has no check of its
    // own, doesn't count as whole.
    for (const StoredFile& s : stored)
      if (s.path == path) return s.whole && s.whole(bytes);
    return false;
  };

  const int code = run.result.exit_code;
  // A trail marks the run as failed even when the exit code is 0.
  const bool success = code == 0 && !run.trail;
  if (success) {
    for (const auto& [path, bytes] : run.clean) {
      const std::string* got = find(run.after, path);
      if (!got || (*got != bytes && !stored_whole(path, *got)))
        fault("ended as a success but " + path + " differs from the run without fault: " + shown(got));
    }
    // Extra files are faults too, except those ending in .lck and stored files that pass their own
    // check.
    for (const auto& [path, bytes] : run.after)
      if (!find(run.clean, path) && !path.ends_with(".lck") && !stored_whole(path, bytes))
        fault("ended as a success but left " + path + ", which the run without fault does not: " + shown(&bytes));
  } else if (code != 0 && code != 1 && code != 255) {
    fault("failed with exit code " + std::to_string(code));
  } else if (code == 1 && run.result.err.empty()) {
    fault("ended with exit code 1 without telling why on standard error");
  }

  for (const StoredFile& s : stored) {
    const std::string* got = find(run.after, s.path);
    const std::string* was = find(run.before, s.path);
    const std::string* clean = find(run.clean, s.path);
    if (!got && !was) continue;
    // Old content, the clean run's content or content that passes the file's own check will do;
    // anything else, such as a half-written file, is reported.
    if (got && ((was && *got == *was) || (clean && *got == *clean) || (s.whole && s.whole(*got)))) continue;
    if (!got && !clean) continue;  // removed, as the run without fault removes it
    fault("stored file " + s.path + " is neither as before nor whole and new: " + shown(got));
  }
  return faults;
}

// The path must lie below the root: with root /a/b, the path /a/b/c/d gives c/d.
std::string relative_path(const GeneratedZone& z, const std::string& path) {
  return path.substr(z.root().size() + 1);
}

// The order matters: the counts and trace files are deleted before the second snapshot, or every
// successful faulted run would be blamed for lacking them.
CleanRun clean_run(GeneratedZone& z, const char* program) {
  CleanRun c;
  c.before = folder_files(z.root());
  const std::string counts_file = z.root() + "/counts";
  const std::string trace_file = z.root() + "/trace";
  z.add_env("ZLM_FAULT_COUNT=" + counts_file);
  z.add_env("ZLM_FAULT_TRACE=" + trace_file);
  c.result = z.run(program);
  c.counts = fault_counts(counts_file);
  // "<kind> <n> <native path>" lines.
  const std::string trace = read_bytes(trace_file);
  for (std::size_t at = 0; at < trace.size();) {
    std::size_t end = trace.find('\n', at);
    if (end == std::string::npos) end = trace.size();
    const std::string line = trace.substr(at, end - at);
    const std::size_t a = line.find(' '), b = a == std::string::npos ? a : line.find(' ', a + 1);
    // Only the first two spaces separate, so a path may hold spaces: "write 3 /x/a b" is stored as
    // write:3 with the path "/x/a b".
    if (b != std::string::npos) c.paths[line.substr(0, a) + ":" + line.substr(a + 1, b - a - 1)] = line.substr(b + 1);
    at = end + 1;
  }
  platform::remove_file(counts_file);
  platform::remove_file(trace_file);
  c.after = folder_files(z.root());
  return c;
}

// Cuts the fault at its second colon and drops a closing plus sign, to match the keys made by
// clean_run: both write:3:E and write:3+:E look up write:3.
std::string CleanRun::path_of(const std::string& fault) const {
  const std::size_t a = fault.find(':'), b = a == std::string::npos ? a : fault.find(':', a + 1);
  if (b == std::string::npos) return {};
  std::string point = fault.substr(0, b);
  if (!point.empty() && point.back() == '+') point.pop_back();
  auto it = paths.find(point);
  return it == paths.end() ? std::string() : it->second;
}

namespace {

// Returns 0 when the variable is unset, empty, not a number or below 1, which callers take as no
// choice made.
unsigned workers_from_environment() {
  if (const char* v = std::getenv("ZLM_TEST_WORKERS"); v && *v) {
    const long n = std::atol(v);
    if (n >= 1) return unsigned(std::min(n, 64L));
  }
  return 0;
}

}  // namespace

unsigned case_workers() {
  if (const unsigned n = workers_from_environment()) return n;
  const unsigned cpus = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the number is unknown; the clamp then gives 2. With 12
  // processors it gives 6, with 64 it gives 8.
  return std::clamp(cpus / 2, 2u, 8u);
}

// The body is called from several threads at once, in no fixed order of completion. An exception
// doesn't stop the other cases: the first one caught is kept and thrown again at the end.
void run_cases(std::size_t count, const std::function<void(std::size_t index)>& body, unsigned workers) {
  std::atomic<std::size_t> next{0};
  std::mutex failed_lock;
  std::exception_ptr failed;
  auto work = [&] {
    // The atomic increment gives each index to exactly one worker.
    for (std::size_t i; (i = next.fetch_add(1)) < count;) {
      try {
        body(i);
      } catch (...) {
        const std::lock_guard<std::mutex> hold(failed_lock);
        if (!failed) failed = std::current_exception();
      }
    }
  };
  // The environment wins even over a number the caller passed.
  if (const unsigned n = workers_from_environment()) workers = n;
  if (workers == 0) workers = case_workers();
  std::vector<std::thread> pool;
  // Counting from 1 leaves room for the calling thread: 3 cases and 8 workers start two threads.
  for (std::size_t w = 1; w < std::min<std::size_t>(workers, count); ++w) pool.emplace_back(work);
  work();  // this thread is a worker too
  // The threads use this function's locals by reference, so all must end before it returns or
  // throws.
  for (std::thread& t : pool) t.join();
  if (failed) std::rethrow_exception(failed);
}

// Each faulted run is compared with the clean run's snapshots, so make_zone must build the same
// starting files every time, and must bear being called from several threads.
FaultSweepResult sweep_faults(const std::function<std::unique_ptr<GeneratedZone>()>& make_zone, const char* program,
                              const CleanRun& clean, const std::vector<FaultKindError>& kinds,
                              const std::vector<StoredFile>& stored, const std::string& ident, long limit) {
  std::vector<std::string> points;
  for (const FaultKindError& k : kinds)
    for (std::string& fault : fault_points(clean.counts, {k.kind}, k.error, limit)) points.push_back(std::move(fault));

  struct Outcome {
    bool failed = false;
    std::string faults;  // what is wrong, empty when nothing is
  };
  // Sized before the threads start, so each case writes only its own element and needs no lock.
  std::vector<Outcome> outcomes(points.size());
  run_cases(points.size(), [&](std::size_t i) {
    const std::string& fault = points[i];
    std::unique_ptr<GeneratedZone> z = make_zone();
    z->add_env("ZLM_FAULT=" + fault);
    const platform::RunResult r = z->run(program);
    const std::string trail_file = z->tmp() + "/erreur.tmp";
    const bool trail = exists(trail_file);
    const Files after = folder_files(z->root());
    std::string faults = judge_fault_run({r, trail, clean.before, clean.after, after}, stored);
    // A trail that was written is whole (one that could not be is exit code 1).
    if (trail && r.exit_code == 0 && read_bytes(trail_file) != ident + "\r\n")
      faults += "the trail holds " + hex(read_bytes(trail_file)) + "\n";
    // Output is added only to a case already at fault, since any text here marks the case as
    // faulty.
    if (!faults.empty()) faults += "exit " + std::to_string(r.exit_code) + "\n" + r.out + r.err;
    outcomes[i] = {r.exit_code != 0 || trail, std::move(faults)};
  });

  FaultSweepResult out;
  // Gathered in the order of the points, so the report doesn't depend on which thread finished
  // first.
  for (std::size_t i = 0; i < points.size(); ++i) {
    ++out.runs;
    if (outcomes[i].failed) ++out.failed;
    if (!outcomes[i].faults.empty()) out.faults.emplace_back(points[i], std::move(outcomes[i].faults));
  }
  return out;
}

}  // namespace testkit
