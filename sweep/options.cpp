// The process-wide switches and values of the section sweep.
#include "sweep/options.h"

#include <cmath>

#include "core/ident.h"

ZLM_IDENT("options.cpp ZLM")

namespace sweep {

SweepOptions& sweep_options() {
  static SweepOptions* const options = new SweepOptions();  // never destroyed
  return *options;
}

EnlargedTool enlarged_tool(float tip_radius, float centre_offset, float tmax) {
  EnlargedTool e;
  const float a = centre_offset + tip_radius + tmax;
  if (a < 5.0f) {
    e.margin = 0.05f;
  } else if (a < 10.0f) {
    e.margin = 0.5f;
  } else if (a < 20.0f) {
    e.margin = 1.0f;
  } else {
    e.margin = 3.0f;
  }
  e.enlarged_tip_radius = e.margin + tip_radius + tmax;
  while (e.enlarged_tip_radius < 2.0f) {
    e.margin += 0.1f;
    e.enlarged_tip_radius = e.margin + tip_radius + tmax;
  }
  const float inner = tip_radius + tmax;
  e.band_chord = 2.0f * std::sqrt(e.enlarged_tip_radius * e.enlarged_tip_radius - inner * inner);
  e.double_margin = 2.0f * e.margin;
  return e;
}

void set_enlarged_tool(SweepOptions& o, const EnlargedTool& e) {
  o.margin = e.margin;
  o.enlarged_tip_radius = e.enlarged_tip_radius;
  o.band_chord = e.band_chord;
  o.double_margin = e.double_margin;
}

}  // namespace sweep
