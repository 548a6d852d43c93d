// Record files, randomised round trips in both byte orders: random records of random type
// mixes are written, the file is compared byte for byte with the same records encoded here
// from the layout, and every value is read back. The foreign files start from a hand-made
// empty file in the other byte order, which the writers then keep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/ident.h"
#include "core/status.h"
#include "tools/testkit/testkit.h"
#include "zonedata/record_layout.h"
#include "zonedata/records.h"
#include "zonedata/tests/records_fixtures.h"

// Writes random record files through the fb_ calls, builds the expected bytes a second time with
// encode and Bytes, and compares whole files before reading the values back. Random values travel
// as Val and ValueRun: put_run turns a run into put calls, check_run into get calls, and encode
// gives the bytes the file must hold. The puts and gets name no unit, so they have to follow the
// fb_ write or read call that selects the unit and record. The parameter of RoundTrip picks the
// byte order.
ZLM_IDENT("records_roundtrip_test.cpp ZLM")

using namespace zonedata;
using namespace core;
using recfix::Bytes;
using recfix::file_header;
using recfix::Header;

namespace {

// One value: its type letter and bits (the integer or the float's bit pattern), or a text.
struct Val {
  char t = 'I';
  std::uint64_t bits = 0;
  std::string s;
};

// A run of values of one letter given to one put (and taken back by one get).
struct ValueRun {
  char t;
  std::vector<Val> v;
};

// Appends the file form of one value. 'L' shrinks to one byte holding bit 0, and 'S' is a length
// byte followed by the characters, so a text may have at most 255. 'R' and 'D' go in as bit
// patterns and are not converted through a number.
void encode(Bytes& b, const Val& v) {
  switch (v.t) {
    case 'L': b.u8(unsigned(v.bits & 1)); break;
    case 'C': b.u8(unsigned(v.bits & 0xFF)); break;
    case 'W': b.word(v.bits & 0xFFFF, 2); break;
    case 'I': b.word(v.bits & 0xFFFFFFFF, 4); break;
    case 'R': b.word(v.bits & 0xFFFFFFFF, 4); break;
    case 'D': b.word(v.bits, 8); break;
    case 'S': b.u8(unsigned(v.s.size())).text(v.s); break;
  }
}

// Draws from the whole 64-bit range, so float patterns can be NaNs or infinities. The order of
// draws fixes the file for a seed: one more draw here changes the values that follow.
Val random_val(std::mt19937& rng, char t) {
  Val v;
  v.t = t;
  std::uniform_int_distribution<std::uint64_t> any;
  v.bits = any(rng);
  if (t == 'L') v.bits &= 0xFFFFFFFF;  // any 32-bit value: the low bit counts
  if (t == 'S') {
    // Length 0 is possible, and the characters run from '!' to '~' without the blank, so the
    // blanks that pad a text on reading cannot be mistaken for its own.
    std::uniform_int_distribution<int> len(0, 30), ch(33, 126);
    int n = len(rng);
    for (int i = 0; i < n; ++i) v.s.push_back(char(ch(rng)));
  }
  return v;
}

// A run of one value goes through the single-value call and a longer one through the array call,
// so both kinds of call meet the same expected bytes. Texts are put one by one. Callers pass at
// least one value.
void put_run(const ValueRun& r) {
  const int n = int(r.v.size());
  switch (r.t) {
    case 'L': {
      std::vector<std::int32_t> a;
      // The full 32 bits are handed over although the file holds only bit 0: a 6 must be stored as
      // 0, a 7 as 1.
      for (const Val& v : r.v) a.push_back(std::int32_t(std::uint32_t(v.bits)));
      if (n == 1) fb_put_l(a[0]);
      else fb_put_la(n, a.data());
      break;
    }
    case 'C': {
      std::string t;
      for (const Val& v : r.v) t.push_back(char(v.bits & 0xFF));
      if (n == 1) fb_put_c(t);
      else fb_put_ca(t);
      break;
    }
    case 'W': {
      std::vector<std::int16_t> a;
      for (const Val& v : r.v) a.push_back(std::int16_t(std::uint16_t(v.bits)));
      if (n == 1) fb_put_w(a[0]);
      else fb_put_wa(n, a.data());
      break;
    }
    case 'I': {
      std::vector<std::int32_t> a;
      for (const Val& v : r.v) a.push_back(std::int32_t(std::uint32_t(v.bits)));
      if (n == 1) fb_put_i(a[0]);
      else fb_put_ia(n, a.data());
      break;
    }
    case 'R': {
      std::vector<float> a;
      for (const Val& v : r.v) {
        std::uint32_t b = std::uint32_t(v.bits);
        float f;
        std::memcpy(&f, &b, 4);
        a.push_back(f);
      }
      if (n == 1) fb_put_r(a[0]);
      else fb_put_ra(n, a.data());
      break;
    }
    case 'D': {
      std::vector<double> a;
      for (const Val& v : r.v) {
        double d;
        std::memcpy(&d, &v.bits, 8);
        a.push_back(d);
      }
      if (n == 1) fb_put_d(a[0]);
      else fb_put_da(n, a.data());
      break;
    }
    case 'S':
      for (const Val& v : r.v) fb_put_s(v.s);
      break;
  }
}

// Gets the run back and compares it; failures name the record.
void check_run(const ValueRun& r, const std::string& where) {
  const int n = int(r.v.size());
  for (int i = 0; i < n && r.t == 'S'; ++i) {
    char buf[255];
    fb_get_s(buf, 255);
    std::string want = r.v[std::size_t(i)].s;
    // A text comes back blank-filled to the 255 characters of the buffer with no terminator, so
    // "ab" is expected with 253 blanks behind it.
    want.resize(255, ' ');
    EXPECT_EQ(std::string(buf, 255), want) << where;
  }
  if (r.t == 'S') return;
  std::vector<std::uint64_t> got(std::size_t(n), 0);
  switch (r.t) {
    case 'L': {
      // 7 is neither 0 nor 1, so an element the get leaves alone fails the comparison.
      std::vector<std::int32_t> a(std::size_t(n), 7);
      if (n == 1) fb_get_l(a[0]);
      else fb_get_la(n, a.data());
      for (int i = 0; i < n; ++i)
        EXPECT_EQ(a[std::size_t(i)], std::int32_t(r.v[std::size_t(i)].bits & 1)) << where;
      return;
    }
    case 'C': {
      std::string t(std::size_t(n), '\0');
      if (n == 1) fb_get_c(t.data(), 1);
      else fb_get_ca(t.data(), n);
      for (int i = 0; i < n; ++i) got[std::size_t(i)] = static_cast<unsigned char>(t[std::size_t(i)]);
      for (int i = 0; i < n; ++i)
        EXPECT_EQ(got[std::size_t(i)], r.v[std::size_t(i)].bits & 0xFF) << where;
      return;
    }
    case 'W': {
      std::vector<std::int16_t> a(static_cast<std::size_t>(n));
      if (n == 1) fb_get_w(a[0]);
      else fb_get_wa(n, a.data());
      for (int i = 0; i < n; ++i)
        EXPECT_EQ(std::uint16_t(a[std::size_t(i)]), r.v[std::size_t(i)].bits & 0xFFFF) << where;
      return;
    }
    case 'I': {
      std::vector<std::int32_t> a(static_cast<std::size_t>(n));
      if (n == 1) fb_get_i(a[0]);
      else fb_get_ia(n, a.data());
      for (int i = 0; i < n; ++i)
        EXPECT_EQ(std::uint32_t(a[std::size_t(i)]), r.v[std::size_t(i)].bits & 0xFFFFFFFF)
            << where;
      return;
    }
    case 'R': {
      std::vector<float> a(static_cast<std::size_t>(n));
      if (n == 1) fb_get_r(a[0]);
      else fb_get_ra(n, a.data());
      for (int i = 0; i < n; ++i) {
        // Bits are compared, not floats: a NaN is unequal even to itself, and 0.0 would pass for
        // -0.0.
        std::uint32_t b;
        std::memcpy(&b, &a[std::size_t(i)], 4);
        EXPECT_EQ(b, r.v[std::size_t(i)].bits & 0xFFFFFFFF) << where;
      }
      return;
    }
    case 'D': {
      std::vector<double> a(static_cast<std::size_t>(n));
      if (n == 1) fb_get_d(a[0]);
      else fb_get_da(n, a.data());
      for (int i = 0; i < n; ++i) {
        std::uint64_t b;
        std::memcpy(&b, &a[std::size_t(i)], 8);
        EXPECT_EQ(b, r.v[std::size_t(i)].bits) << where;
      }
      return;
    }
  }
}

class RoundTrip : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { fb_close_all(); }
  void TearDown() override { fb_close_all(); }
  testkit::TempDir dir;
};

TEST_P(RoundTrip, SequentialRecordsOfRandomTypeMixes) {
  const bool be = GetParam();
  ASSERT_TRUE(kHostLittle) << "foreign means big-endian on this host";
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> nrec(1, 40), nruns(0, 8), letter(0, 6), count(1, 6);
    std::vector<std::vector<ValueRun>> records(std::size_t(nrec(rng)));
    for (auto& rec : records) {
      int runs = nruns(rng);
      for (int k = 0; k < runs; ++k) {
        ValueRun r;
        r.t = "LCWIRDS"[letter(rng)];
        int c = count(rng);
        for (int i = 0; i < c; ++i) r.v.push_back(random_val(rng, r.t));
        rec.push_back(r);
      }
    }
    // The expected file, encoded here: runs of one letter in a row make one group.
    Bytes body(be);
    // prev is the body length of the record before, 0 for the first, and last becomes the offset
    // of the last record's header.
    int prev = 0;
    long long last = 160;
    long long offset = 160;
    for (const auto& rec : records) {
      std::string desc;
      Bytes data(be);
      char g = 0;
      int gc = 0;
      for (const ValueRun& r : rec) {
        if (r.t != g && gc > 0) {
          char t[16];
          std::snprintf(t, sizeof t, "%03d%c ", gc, g);
          desc += t;
          gc = 0;
        }
        g = r.t;
        gc += int(r.v.size());
        for (const Val& v : r.v) encode(data, v);
      }
      if (gc > 0) {
        char t[16];
        std::snprintf(t, sizeof t, "%03d%c ", gc, g);
        desc += t;
      }
      int len = int(desc.size() + 1 + data.s.size());
      body.rh(len, prev).text(desc).nul().add(data.s);
      // Has to be taken before offset moves on: with two bodies of 10 the records start at 160 and
      // 174, and last ends as 174.
      last = offset;
      offset += 4 + len;
      prev = len;
    }
    Header h;
    h.be = be;
    h.count = (long long)records.size();
    h.last = last;

    std::string path = dir.file("s" + std::to_string(seed) + ".rec");
    int u = 0;
    FileStatus st = 99;
    if (be) {
      Header empty;
      empty.be = true;
      ASSERT_TRUE(testkit::write_bytes(path, file_header(empty)));
      fb_open_seq(u, path, kModeUpdate, st);
    } else {
      fb_open_seq(u, path, kModeCreate, st);
    }
    ASSERT_EQ(st, 0);
    for (const auto& rec : records) {
      // st stays the status location for the puts that follow, so it must outlive them.
      fb_write(u, st);
      for (const ValueRun& r : rec) put_run(r);
    }
    ASSERT_EQ(st, 0) << "seed " << seed;
    ASSERT_EQ(fb_close(u), 0);
    std::string got = testkit::read_bytes(path);
    ASSERT_EQ(got, file_header(h) + body.s) << "seed " << seed;

    fb_open_seq(u, path, kModeRead, st);
    ASSERT_EQ(st, 0);
    for (std::size_t k = 0; k < records.size(); ++k) {
      fb_read(u, st);
      ASSERT_EQ(st, 0);
      for (const ValueRun& r : records[k]) check_run(r, "seed " + std::to_string(seed) +
                                                       " record " + std::to_string(k + 1));
      EXPECT_EQ(st, 0);
    }
    fb_read(u, st);
    EXPECT_EQ(st, ZF_EOF);
    fb_close(u);
  }
}

// Keeps a model of the file in memory: each operation changes file and model alike, and the model
// is encoded at the end as the expected bytes. Texts are left out because the records here have
// one fixed size.
TEST_P(RoundTrip, DirectRecordsOfARandomLayout) {
  const bool be = GetParam();
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::mt19937 rng(seed * 7919u);
    std::uniform_int_distribution<int> ngroups(1, 6), letter(0, 5), count(1, 4), sep(0, 4);
    const char* seps[] = {"", " ", ",", ", ", "\t"};
    // The layout: groups of distinct neighbouring letters, with random separators.
    struct G {
      char t;
      int n;
    };
    std::vector<G> groups;
    int ng = ngroups(rng);
    std::string layout;
    while (int(groups.size()) < ng) {
      char t = "LCWIRD"[letter(rng)];
      if (!groups.empty() && groups.back().t == t) continue;
      int n = count(rng);
      groups.push_back({t, n});
      layout += (n == 1 && sep(rng) < 2 ? "" : std::to_string(n)) + std::string(1, t);
      layout += seps[sep(rng)];
    }
    std::string desc;
    int rs = 0;
    for (const G& g : groups) {
      char t[16];
      // The stored descriptor has three-digit counts and a blank after each group, however the
      // layout was spelled: "3I,R" becomes "003I 001R ", and rs is 3 * 4 + 4 = 16.
      std::snprintf(t, sizeof t, "%03d%c ", g.n, g.t);
      desc += t;
      rs += g.n * TypeLetters::size(g.t);
    }
    // Offset of the 128-byte header block, behind the file header, descriptor and zero byte: 160 +
    // 10 + 1 = 171 for "003I 001R ". Record 1 starts 128 bytes later.
    const int ds = 160 + int(desc.size()) + 1;
    // The template's values, and a record model of values per record.
    auto undefined = [](char t) {
      // What a record holds where nothing was put; for W, I, R and D it is the largest finite
      // number of the type.
      Val v;
      v.t = t;
      switch (t) {
        case 'L': v.bits = 1; break;
        case 'C': v.bits = '*'; break;
        case 'W': v.bits = 32767; break;
        case 'I': v.bits = 2147483647; break;
        case 'R': v.bits = 0x7F7FFFFF; break;
        case 'D': v.bits = 0x7FEFFFFFFFFFFFFFull; break;
      }
      return v;
    };
    std::vector<Val> tmpl;
    for (const G& g : groups)
      for (int i = 0; i < g.n; ++i) tmpl.push_back(undefined(g.t));
    std::vector<std::vector<Val>> model;
    std::string block(128, '\0');

    std::string path = dir.file("d" + std::to_string(seed) + ".rec");
    int u = 0;
    FileStatus st = 99;
    if (be) {
      Header empty;
      empty.be = true;
      empty.kind = 0;
      empty.data_start = ds;
      // In a direct file last is the offset just past the records, so with none it is where record
      // 1 will start.
      empty.last = ds + 128;
      ASSERT_TRUE(testkit::write_bytes(
          path, Bytes(true).add(file_header(empty)).text(desc).nul().zeros(128).s));
      fb_open_direct(u, path, kModeUpdate, layout, st);
    } else {
      fb_open_direct(u, path, kModeCreate, layout, st);
    }
    ASSERT_EQ(st, 0) << layout;

    std::uniform_int_distribution<int> nops(5, 40), kind(0, 9);
    int ops = nops(rng);
    int current = 0;
    for (int op = 0; op < ops; ++op) {
      int k = kind(rng);
      int n;
      if (k == 0) {
        // The header block: a few I and D values, unchecked by the descriptor.
        fb_write_rec(u, 0, st);
        Bytes t(be);
        for (const Val& v : tmpl) encode(t, v);
        block = t.s.substr(0, std::min<std::size_t>(t.s.size(), 128));
        block.resize(128, '\0');
        Val i = random_val(rng, 'I'), d = random_val(rng, 'D');
        fb_put_i(std::int32_t(std::uint32_t(i.bits)));
        double dv;
        std::memcpy(&dv, &d.bits, 8);
        fb_put_d(dv);
        Bytes nb(be);
        encode(nb, i);
        encode(nb, d);
        block.replace(0, 12, nb.s);
        current = 0;
        continue;
      }
      if (k <= 3) {
        n = current + 1;
        fb_write(u, st);
      } else {
        // May reach up to three past the end. With 2 records and n = 5 the model grows by records
        // 3 to 5, and the skipped 3 and 4 must appear in the file as templates.
        std::uniform_int_distribution<int> pick(1, int(model.size()) + 3);
        n = pick(rng);
        fb_write_rec(u, n, st);
      }
      ASSERT_EQ(st, 0) << "seed " << seed << " op " << op;
      while (int(model.size()) < n) model.push_back(tmpl);
      std::vector<Val>& rec = model[std::size_t(n - 1)];
      // A write starts the record afresh, so values from an earlier write of it are gone even
      // where this one puts nothing.
      rec = tmpl;
      // Values for a random prefix of the groups, each group in one or two puts.
      std::uniform_int_distribution<int> upto(0, int(groups.size()));
      int gdone = upto(rng);
      std::size_t at = 0;
      for (int gi = 0; gi < gdone; ++gi) {
        const G& g = groups[std::size_t(gi)];
        // A group of 4 may go in as 3 and 1; when first is the whole count, the second part is 0
        // and is skipped.
        std::uniform_int_distribution<int> split(1, g.n);
        int first = split(rng);
        for (int part : {first, g.n - first}) {
          if (part == 0) continue;
          ValueRun r;
          r.t = g.t;
          for (int i = 0; i < part; ++i) r.v.push_back(random_val(rng, g.t));
          put_run(r);
          for (const Val& v : r.v) rec[at++] = v;
        }
      }
      ASSERT_EQ(st, 0) << "seed " << seed << " op " << op << " layout " << layout;
      current = n;
    }
    ASSERT_EQ(fb_close(u), 0);

    Header h;
    h.be = be;
    h.kind = 0;
    h.data_start = ds;
    h.count = (long long)model.size();
    // Two records of 16 bytes with ds at 171 give 171 + 128 + 32 = 331.
    h.last = ds + 128 + h.count * rs;
    Bytes e(be);
    e.add(file_header(h)).text(desc).nul().add(block);
    for (const auto& rec : model)
      for (const Val& v : rec) encode(e, v);
    std::string got = testkit::read_bytes(path);
    ASSERT_EQ(got, e.s) << "seed " << seed << " layout " << layout;

    fb_open_direct(u, path, kModeRead, layout, st);
    ASSERT_EQ(st, 0);
    std::vector<int> order;
    for (int k = 1; k <= int(model.size()); ++k) order.push_back(k);
    std::shuffle(order.begin(), order.end(), rng);
    for (int k : order) {
      fb_read_rec(u, k, st);
      ASSERT_EQ(st, 0);
      std::size_t at = 0;
      for (const G& g : groups) {
        ValueRun r;
        r.t = g.t;
        // Whole groups are taken back even where they were put in two parts, and groups never put
        // must return the template values.
        for (int i = 0; i < g.n; ++i) r.v.push_back(model[std::size_t(k - 1)][at++]);
        check_run(r, "seed " + std::to_string(seed) + " record " + std::to_string(k));
      }
      EXPECT_EQ(st, 0);
    }
    fb_close(u);
  }
}

INSTANTIATE_TEST_SUITE_P(BothOrders, RoundTrip, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "foreign" : "host"; });

}  // namespace
