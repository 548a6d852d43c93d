// Judging a program run under a host fault (platform/testing.h) in a work zone: the files of
// the zone before the run, after a run without fault, and after the run under the fault.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tools/testkit/generated_zone.h"

namespace testkit {

// Every file under a folder, walked into its sub-folders, by its path relative to the folder
// ("zone/outil1.par"), with its bytes.
using Files = std::map<std::string, std::string>;
Files folder_files(const std::string& dir);

// A file that the program keeps for later runs (a parameter set, a store), by its path
// relative to the folder. After any run it must be as it was before the run (still absent,
// when it was), as the run without fault left it, or, when `whole` is given and accepts it,
// whole in another form (an empty store that a failed removal left, a set whose labels
// could not be loaded).
struct StoredFile {
  std::string path;
  std::function<bool(const std::string& bytes)> whole;
};

// An empty store, as a failed removal of a store that a run made empty leaves it: the
// 160-byte header of a sequential record file without records, the default header of the
// record-file fixtures (zonedata/tests/records_fixtures.h): magic "ZLMR" in the writer's
// order, -1, the last record header at 160, the data at 160, no record, 0, an empty title
// of 128 zero bytes, 1, 1, kind 1 (sequential), typed 1, not closed at exit, three reserved
// zero bytes.
std::string empty_record_store();

// One run under a fault. `trail`: the run left its error trail (erreur.tmp).
struct FaultRun {
  const platform::RunResult& result;
  bool trail;
  const Files& before;  // the files before the run
  const Files& clean;   // after the same run without fault
  const Files& after;   // after this run
};

// The faults of the run, one line each; empty when there is none:
//  - a run that ends as a success (exit code 0 and no trail) has left the files of the run
//    without fault, byte for byte (a lock file aside, which a failed release leaves and a
//    later run takes over once abandoned, and a stored file that passes its `whole` check);
//  - a run that fails ends with exit code 0 and the trail, or with exit code 1 (and its
//    reason on standard error) or 255 (the fatal report);
//  - every stored file is as StoredFile says.
std::string judge_fault_run(const FaultRun& run, const std::vector<StoredFile>& stored);

// A path under the zone's root, relative to it.
std::string relative_path(const GeneratedZone& z, const std::string& path);

// The run of a program without fault in a zone: its result, the files before and after it,
// the count of each kind of file call it made (from ZLM_FAULT_COUNT) and the native path of
// each call by its fault point "<kind>:<n>" (from ZLM_FAULT_TRACE).
struct CleanRun {
  platform::RunResult result;
  Files before, after;
  std::map<std::string, long> counts;
  std::map<std::string, std::string> paths;
  // The path of the call that a fault "<kind>:<n>:<error>" fails (empty when unknown).
  std::string path_of(const std::string& fault) const;
};
CleanRun clean_run(GeneratedZone& z, const char* program);

// Runs body(0) to body(count - 1), each case once, on a pool of worker threads, and returns
// once every case has ended; an exception that a case threw is thrown again here (the first
// one, after the others have ended). Meant for cases that each run child processes in a
// folder of their own: they must share nothing they write (GoogleTest's assertions may be
// used in them). The workers: ZLM_TEST_WORKERS when it is a number from 1 on; otherwise
// `workers` when given (cases that mostly wait, on a lock's time-out say, may all run at
// once), else half the processors, from 2 to 8 (the tests of other executables run beside
// these).
void run_cases(std::size_t count, const std::function<void(std::size_t index)>& body, unsigned workers = 0);
unsigned case_workers();

// The program run once for every call of each kind (at most `limit` calls a kind) failing
// with the kind's error, each run in a fresh zone from `make_zone`, judged by
// judge_fault_run against the clean run. A trail that a run left with exit code 0 must hold
// `ident` and a line end. The runs go on at the same time (run_cases), so `make_zone` is
// called from the worker threads; the faults come out in the order of the kinds and calls.
struct FaultKindError {
  const char* kind;
  const char* error;
};
struct FaultSweepResult {
  int runs = 0;
  int failed = 0;                                        // runs that ended as a failure
  std::vector<std::pair<std::string, std::string>> faults;  // (the fault, what is wrong)
};
FaultSweepResult sweep_faults(const std::function<std::unique_ptr<GeneratedZone>()>& make_zone, const char* program,
                              const CleanRun& clean, const std::vector<FaultKindError>& kinds,
                              const std::vector<StoredFile>& stored, const std::string& ident, long limit = 400);

}  // namespace testkit
