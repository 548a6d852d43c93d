/*
 * Checks the marker scan at two levels against the shared table. MarkerScanner is fed each input
 * whole, in pieces and, for short inputs, at every split, which must not change the listing.
 * scan_stream is then run on real files, and on an output stream that fails after a set number of
 * bytes, to check how it ends and which error it returns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "core/ident.h"
#include "tools/testkit/testkit.h"
#include "whatscan/scanner.h"
#include "whatscan/tests/cases.h"

ZLM_IDENT("scanner_test.cpp ZLM")

namespace {

using whatscan::MarkerScanner;
using whatscan_cases::Case;

// Feeds the input in pieces of the given sizes (repeated) and returns the listing.
std::string scan_in_pieces(const Case& c, const std::vector<std::size_t>& sizes) {
  MarkerScanner scanner(c.filter.value_or(""));
  std::string out;
  std::size_t at = 0;
  // The sizes must be non-empty and not all zero, or the loop could not advance. An empty input
  // makes no call to feed at all.
  for (std::size_t i = 0; at < c.input.size(); ++i) {
    const std::size_t n = std::min(sizes[i % sizes.size()], c.input.size() - at);
    scanner.feed(std::string_view(c.input).substr(at, n), out);
    at += n;
  }
  return out;
}

TEST(MarkerScanner, TheFixedTextsHaveTheirLengths) {
  // The table leans on these: an 80-byte text and the block size of the program.
  const auto all = whatscan_cases::cases();
  for (const Case& c : all) {
    if (c.name == "100-byte text without a terminator") {
      EXPECT_EQ(c.input.size(), 104u);
      EXPECT_EQ(c.out.size(), 81u);
    }
  }
  EXPECT_EQ(whatscan::kTextLimit, 80u);
  EXPECT_EQ(whatscan::kFilterLimit, 80u);
}

TEST(MarkerScanner, ListsTheTableInOneBlock) {
  // The braces make a list of one size, larger than the input, so the whole input goes into a
  // single call.
  for (const Case& c : whatscan_cases::cases())
    EXPECT_EQ(scan_in_pieces(c, {c.input.size() + 1}), c.out) << c.name << "\n"
                                                              << testkit::hex(c.out);
}

TEST(MarkerScanner, ListsTheTableWhateverTheBlocks) {
  // The state (a partial marker, a text being collected) carries over from one block to the
  // next: single bytes, small odd pieces and every two-block split of the short inputs.
  for (const Case& c : whatscan_cases::cases()) {
    EXPECT_EQ(scan_in_pieces(c, {1}), c.out) << c.name << " in single bytes";
    EXPECT_EQ(scan_in_pieces(c, {2, 3, 5, 7}), c.out) << c.name << " in small pieces";
    // 4093 does not divide the 65536-byte read block (16 pieces end at 65488), so these cuts fall
    // elsewhere than the program's.
    EXPECT_EQ(scan_in_pieces(c, {4093}), c.out) << c.name << " in pieces of 4093";
    if (c.input.size() <= 200) {
      // Both ends are included, so one half is empty at split 0 and at the full length: an empty
      // feed must leave the state alone. Each split needs a new scanner, since an unended text
      // would carry over.
      for (std::size_t split = 0; split <= c.input.size(); ++split) {
        MarkerScanner scanner(c.filter.value_or(""));
        std::string out;
        scanner.feed(std::string_view(c.input).substr(0, split), out);
        scanner.feed(std::string_view(c.input).substr(split), out);
        EXPECT_EQ(out, c.out) << c.name << " split at " << split;
      }
    }
  }
}

TEST(MarkerScanner, TellsWhenATextIsBeingCollected) {
  MarkerScanner scanner;
  std::string out;
  scanner.feed("xx@(#", out);
  EXPECT_FALSE(scanner.collecting());
  scanner.feed(")", out);
  EXPECT_TRUE(scanner.collecting());
  scanner.feed("name", out);
  EXPECT_TRUE(scanner.collecting());
  EXPECT_EQ(out, "");
  scanner.feed(">", out);
  EXPECT_FALSE(scanner.collecting());
  EXPECT_EQ(out, "name\n");
}

TEST(ScanStream, WritesTheListingOfAWholeStream) {
  testkit::TempDir dir;
  for (const Case& c : whatscan_cases::cases()) {
    ASSERT_TRUE(testkit::write_bytes(dir.file("in.bin"), c.input));
    std::FILE* in = std::fopen(dir.file("in.bin").c_str(), "rb");
    std::FILE* out = std::fopen(dir.file("out.txt").c_str(), "wb");
    ASSERT_TRUE(in && out);
    const whatscan::ScanResult r = whatscan::scan_stream(in, out, c.filter.value_or(""));
    std::fclose(in);
    std::fclose(out);
    EXPECT_EQ(r.end, whatscan::ScanEnd::kEndOfInput) << c.name;
    EXPECT_EQ(testkit::read_bytes(dir.file("out.txt")), c.out) << c.name;
  }
}

// An output stream whose writes fail with a chosen error after `room` bytes: a disk that
// fills up, without a device for it.
struct FailingSink {
  std::size_t room;
  int error;
  std::string kept;
};
ssize_t failing_write(void* cookie, const char* buf, std::size_t n) {
  auto* sink = static_cast<FailingSink*>(cookie);
  // The inner minimum keeps the unsigned subtraction from wrapping. With room 5 and nothing kept,
  // a write of 8 bytes takes 5, and the next one takes 0.
  const std::size_t take = std::min(n, sink->room - std::min(sink->room, sink->kept.size()));
  sink->kept.append(buf, take);
  if (take < n) {
    // scan_stream reports errno after the failure, so the chosen code must be set here.
    errno = sink->error;
    return take > 0 ? ssize_t(take) : -1;
  }
  return ssize_t(n);
}

TEST(ScanStream, AFailedWriteOfTheListingIsTold) {
  struct Fault {
    const char* what;
    std::size_t room;
    int error;
  } faults[] = {{"full at once", 0, ENOSPC}, {"full after 5 bytes", 5, ENOSPC}, {"device error", 0, EIO}};
  testkit::TempDir dir;
  ASSERT_TRUE(testkit::write_bytes(dir.file("in.bin"), "@(#)one\"@(#)two\""));
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    FailingSink sink{f.room, f.error, {}};
    // Only the write callback is supplied. The sink must outlive the stream, because closing it
    // may still flush into the sink.
    std::FILE* out = fopencookie(&sink, "w", cookie_io_functions_t{nullptr, failing_write, nullptr, nullptr});
    std::FILE* in = std::fopen(dir.file("in.bin").c_str(), "rb");
    ASSERT_TRUE(in && out);
    const whatscan::ScanResult r = whatscan::scan_stream(in, out, "");
    std::fclose(in);
    std::fclose(out);
    // The 8 bytes of the listing may stay in the stream's buffer until the final flush, so the
    // failure may surface there rather than in fwrite.
    EXPECT_EQ(r.end, whatscan::ScanEnd::kWriteError);
    EXPECT_EQ(r.error, f.error);
    // Exactly the bytes that fitted must have arrived: none for room 0, "one", a line feed and "t"
    // for room 5.
    EXPECT_EQ(sink.kept, std::string("one\ntwo\n").substr(0, f.room));
  }
}

}  // namespace
