/*
 * Decides by voting whether a contour lies inside the limit contours: judge picks sample points
 * along it, sample_hits scores each on two scan lines, and the sum meets a threshold. classcont
 * turns the verdict into a count, a console line and records on one of two units. It uses the
 * process-wide limits and outputs, so both must be filled before its first call.
 */
#include "contoursel/classify.h"

#include "core/ident.h"
#include "core/fileunits.h"

ZLM_IDENT("classify.cpp ZLM")

namespace contoursel {

namespace {

// Whether v lies strictly between the two crossings of a pair (the first such pair decides).
bool between_pairs(const float* c, int count, float v) {
  // Crossings 10, 40, 60, 90 pair as 10-40 and 60-90: 50 falls in the gap and fails, as does 40
  // itself.
  for (int i = 0; i + 1 < count; i += 2) {
    if (v > c[i] && v < c[i + 1]) return true;
  }
  return false;
}

}  // namespace

int sample_hits(const LimitTables& limits, float xs, float ys) {
  float crossings[kCrossings];
  int hits = 0;
  int n = lignelim(limits, 1, xs, crossings);
  if (between_pairs(crossings, n, ys)) ++hits;
  n = lignelim(limits, 2, ys, crossings);
  if (between_pairs(crossings, n, xs)) ++hits;
  return hits;
}

Verdict judge(const LimitTables& limits, int n, const float* x, const float* y) {
  Verdict v;
  int stride = (n - 2) / 10;
  if (stride < 1) stride = 1;
  if (stride == 1) {
    float divisor;
    if (n <= 2) {
      divisor = 11.0f;
      v.threshold = 15;
    } else {
      divisor = 4.0f;
      v.threshold = 3 * (n - 1);
    }
    float sx[kSamples], sy[kSamples], sz[kSamples];
    for (int s = 0; s + 1 < n; ++s) {
      const float a[3] = {x[s], y[s], 0.0f};
      const float b[3] = {x[s + 1], y[s + 1], 0.0f};
      float step = dist3(a, b) / divisor;
      int count = decseg(a, b, step, sx, sy, sz);
      for (int k = 0; k < count; ++k) v.hits += sample_hits(limits, sx[k], sy[k]);
      v.samples += count;
    }
  } else {
    // 22 points give stride 2 and 10 samples, so 10 is half the 20 possible hits; 31 points give
    // 15 samples against the same 10.
    v.threshold = 10;
    for (int i = 2; i <= n - 1; i += stride) {
      v.hits += sample_hits(limits, x[i - 1], y[i - 1]);
      ++v.samples;
    }
  }
  v.inside = v.hits >= v.threshold;
  return v;
}

RunOutputs& run_outputs() {
  // Never deleted, so the reference stays valid even during static destruction at exit.
  static RunOutputs* outputs = new RunOutputs();
  return *outputs;
}

LimitTables& run_limits() {
  static LimitTables* limits = new LimitTables();
  return *limits;
}

void classcont(int n, float z, const float* x, const float* y) {
  RunOutputs& out = run_outputs();
  Verdict v = judge(run_limits(), n, x, y);
  int unit;
  if (v.inside) {
    ++out.inside;
    core::print_fmt("(1X,' ( ): ',I4)", {out.inside});
    unit = out.inter_unit;
  } else {
    ++out.outside;
    core::print_fmt("(1X,' ) (: ',I4)", {out.outside});
    unit = out.exter_unit;
  }
  for (int i = 0; i < n; ++i) core::write_record(unit, {x[i], y[i], z, out.run_number});
  core::write_record(unit, {kSeparatorValue, kSeparatorValue, kSeparatorValue, kSeparatorCode});
}

}  // namespace contoursel
