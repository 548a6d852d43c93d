// Throughput of the unit layer's segmented files: writes and reads a few hundred MB of
// small records (the sweep's point records and pass records) and prints MB/s of file
// bytes. The second read of each file runs on a warm cache.
//
//   fileunits_bench [folder] [megabytes]     (defaults: $TMPDIR or /tmp, 300)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/fileunits.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process.h"

using namespace core;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void report(const char* what, double bytes, double s) {
  // A megabyte is 10^6 bytes here, the same unit main uses to turn its size argument into record
  // counts.
  std::printf("  %-34s %8.1f MB in %6.3f s  %8.1f MB/s\n", what, bytes / 1e6, s, bytes / 1e6 / s);
}

// Times one write and three reads of the same file through unit 20. With items == 3 a record is
// two floats and an int; otherwise it is an int followed by items - 1 floats, which must number
// from 2 to 64 because ys[1] is summed and both arrays hold 64.
void run(const std::string& name, const char* title, int items, long long records) {
  std::printf("%s: %lld records of %d bytes\n", title, records, items * 4);
  float xs[64];
  for (int k = 0; k < 64; ++k) xs[k] = float(k) * 0.5f;

  auto t0 = std::chrono::steady_clock::now();
  open_unit(20, name, segmented_file(OpenStatus::replace));
  // The mask wraps the index into xs, so k = 64 takes xs[0] again.
  if (items == 3) {
    for (long long k = 0; k < records; ++k) write_record(20, {float(k), xs[k & 63], int(k)});
  } else {
    for (long long k = 0; k < records; ++k) write_record(20, {int(k), Item::array(xs, std::size_t(items - 1))});
  }
  // The close belongs to the timed span, and the size is taken only after it, when the file is
  // complete.
  close_unit(20);
  double w = seconds_since(t0);
  double size = double(platform::stat_path(name)->size);
  report("write (item-wise)", size, w);

  for (int pass = 0; pass < 2; ++pass) {
    t0 = std::chrono::steady_clock::now();
    open_unit(20, name, segmented_file(OpenStatus::old_file));
    long long n = 0;
    double sum = 0;
    float x, y, ys[64];
    int i;
    FileStatus st;
    if (items == 3) {
      while (read_record(20, {&x, &y, &i}, st) == 0) {
        sum += x + y;
        ++n;
      }
    } else {
      while (read_record(20, {&i, Ref::array(ys, std::size_t(items - 1))}, st) == 0) {
        sum += ys[1];
        ++n;
      }
    }
    close_unit(20);
    double r = seconds_since(t0);
    // The loop stops on any non-zero result, so the status must confirm that it was the end of the
    // file and not a read error.
    if (n != records || st != ZF_EOF) {
      std::printf("read back %lld records, status %d\n", n, st);
      std::exit(1);
    }
    report(pass == 0 ? "read (item-wise)" : "read again (item-wise, warm)", size, r);
    // The summed values are never negative, so this prints nothing; it only gives sum a use, so
    // that the compiler keeps the additions.
    if (sum == -1) std::printf("?\n");
  }

  t0 = std::chrono::steady_clock::now();
  open_unit(20, name, segmented_file(OpenStatus::old_file));
  std::string bytes;
  long long n = 0;
  FileStatus st;
  while (read_record_bytes(20, bytes, st) == 0) ++n;
  close_unit(20);
  report("read (whole records to a buffer)", size, seconds_since(t0));
  platform::remove_file(name);
}

// Tool-path text lines: "(3F10.3,I6)" written and read back.
void run_text(const std::string& name, long long lines) {
  std::printf("text lines: %lld lines of (3F10.3,I6)\n", lines);
  auto t0 = std::chrono::steady_clock::now();
  open_unit(21, name, text_file(OpenStatus::replace));
  // Each value fits its column: k = 5 gives 0.005, -5, 12.5 and -999, and the integer stays
  // between -1004 and -997.
  for (long long k = 0; k < lines; ++k)
    write_fmt(21, "(3F10.3,I6)", {float(k) * 0.001f, -float(k & 1023), 12.5f, int(k & 7) - 1004});
  close_unit(21);
  double size = double(platform::stat_path(name)->size);
  report("write_fmt", size, seconds_since(t0));
  t0 = std::chrono::steady_clock::now();
  open_unit(21, name, text_file(OpenStatus::old_file));
  float x, y, z;
  int code;
  long long n = 0;
  FileStatus st;
  while (read_fmt(21, "(3F10.3,I6)", {&x, &y, &z, &code}, st) == 0) ++n;
  close_unit(21);
  report("read_fmt", size, seconds_since(t0));
  t0 = std::chrono::steady_clock::now();
  open_unit(21, name, text_file(OpenStatus::old_file));
  // This read has no format, so blanks must separate the values: -1023.000 fills nine of ten
  // columns and -1004 five of six.
  n = 0;
  while (read_list(21, {&x, &y, &z, &code}, st) == 0) ++n;
  close_unit(21);
  report("read_list", size, seconds_since(t0));
  if (n != lines) std::printf("read back %lld lines\n", n);
  platform::remove_file(name);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : platform::get_env("TMPDIR").value_or("/tmp");
  double mb = argc > 2 ? std::atof(argv[2]) : 300;
  // The process id keeps simultaneous runs apart. The three runs below share the name in turn,
  // each removing the file when done.
  std::string name = platform::to_system(dir) + "\\fileunits_bench." + std::to_string(platform::process_id());
  // Point records (3 items, 14 bytes in the file) and pass-sized records (100 bytes).
  run(name, "points", 3, (long long)(mb * 1e6 / 14));
  // The divisor is the 100 bytes of 25 items plus two per record, so 300 MB makes 2941176 records.
  run(name, "records", 25, (long long)(mb * 1e6 / 102));
  // A line is 36 columns plus two bytes for its end; the text gets a tenth of the volume, 789473
  // lines for 300 MB.
  run_text(name, (long long)(mb * 1e6 / 38 / 10));
  platform::exit_process(0);
}
