// Speed of the key-and-index quicksort on the sizes of the projection kernel's candidate
// lists (up to 300,000 keys per section): random keys, keys with many ties, sorted and
// reverse-sorted keys. Prints milliseconds per sort and millions of keys per second.
//
//   sort_bench [keys] [rounds]     (defaults: 300000, 20)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>
#include <vector>

#include "core/sort.h"

namespace {

void run(const char* what, const std::vector<float>& original, int rounds) {
  std::vector<float> keys(original.size());
  std::vector<int> index(original.size());
  double total = 0;
  double check = 0;
  for (int r = 0; r < rounds; ++r) {
    keys = original;
    std::iota(index.begin(), index.end(), 1);
    auto t0 = std::chrono::steady_clock::now();
    core::triind(keys.data(), index.data(), 1, int(keys.size()));
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    check += keys[keys.size() / 2] + float(index[0]);
  }
  double per = total / rounds;
  std::printf("  %-22s %8.2f ms per sort  %8.1f M keys/s   (check %.1f)\n", what, per * 1e3,
              double(original.size()) / per / 1e6, check);
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 300000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
  if (n < 1 || rounds < 1) return 2;
  std::printf("triind: %d keys, %d rounds\n", n, rounds);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(-500.0f, 500.0f);
  const auto size = static_cast<std::size_t>(n);
  std::vector<float> random(size), ties(size), sorted(size), reversed(size);
  for (int i = 0; i < n; ++i) {
    random[std::size_t(i)] = dist(rng);
    ties[std::size_t(i)] = float(rng() % 16);
    sorted[std::size_t(i)] = float(i) * 0.25f;
    reversed[std::size_t(i)] = float(n - i) * 0.25f;
  }
  run("random", random, rounds);
  run("16 distinct values", ties, rounds);
  run("sorted", sorted, rounds);
  run("reverse-sorted", reversed, rounds);
  return 0;
}
