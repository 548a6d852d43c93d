#include "curves/sorts.h"

#include <utility>

#include "core/ident.h"

ZLM_IDENT("sorts.cpp ZLM")

namespace curves {

namespace {

// Straight insertion over a[0..n-1]; b (when given) moves with a.
void insertion(int n, float* a, int* b) {
  for (int i = 1; i < n; ++i) {
    const float x = a[i];
    const int c = b ? b[i] : 0;
    int k = i - 1;
    while (k >= 0 && a[k] > x) {
      a[k + 1] = a[k];
      if (b) b[k + 1] = b[k];
      --k;
    }
    a[k + 1] = x;
    if (b) b[k + 1] = c;
  }
}

// The exchange sort over a[0..n-1]; b (when given) moves with a.
void exchange(int n, float* a, int* b) {
  const int passes = exchange_sort_passes(n);
  int g = n;
  for (int pass = 0; pass < passes; ++pass) {
    g /= 2;
    // 1-based j = 1..n-g; i runs down by g while the pair is out of order or equal.
    for (int j = 1; j <= n - g; ++j) {
      for (int i = j; i >= 1; i -= g) {
        float& lo = a[i - 1];
        float& hi = a[i - 1 + g];
        if (!(lo >= hi)) break;  // the pair is in order
        std::swap(lo, hi);
        if (b) std::swap(b[i - 1], b[i - 1 + g]);
      }
    }
  }
}

}  // namespace

int exchange_sort_passes(int n) {
  int passes = 0;
  for (int m = n; m > 1; m /= 2) ++passes;
  return passes;
}

void trins(int n, float* a) {
  if (n <= 0) return;
  insertion(n, a, nullptr);
}

void trinsi(int n, float* a, int* b) {
  if (n <= 0) return;
  insertion(n, a, b);
}

void trishl(int n, float* a) {
  if (n <= 0) return;
  exchange(n, a, nullptr);
}

void trishi(int n, float* a, int* b) {
  if (n <= 0) return;
  exchange(n, a, b);
}

}  // namespace curves
