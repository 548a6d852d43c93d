// A projection kernel of its own for a test: a tool table, options and a path table that
// belong to the test, small capacities, and the steps of a section as the per-section
// driver and a strategy take them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/fileunits.h"
#include "sweep/contact.h"
#include "sweep/crossings.h"
#include "sweep/kernel.h"
#include "sweep/options.h"
#include "sweep/tooltable.h"

namespace kerneltest {

using namespace sweep;

inline KernelConfig small_config() {
  KernelConfig c;
  c.sections = 20000;
  c.section_storage = 20000;
  c.active_sections = 20000;
  c.segments = 20000;
  c.candidate_memory = 100000;
  c.active_candidates = 100000;
  c.near_candidates = 100000;
  c.examined = 20000;
  return c;
}

// A 3-D segment in section coordinates (x constant along the section, u, z).
struct Seg3 {
  float x1, u1, z1, x2, u2, z2;
};

class Rig {
 public:
  explicit Rig(const KernelConfig& config = small_config())
      : tools(std::make_unique<ToolTable>()),
        paths(std::make_unique<PathPointTable>()),
        kernel(std::make_unique<ProjectionKernel>(config, tools.get(), &options, paths.get())) {}

  // The tool of the run as the main program sets it up: the options' reach and enlarged
  // tool values, the enlarged tool in slot 1 (type 5).
  void set_run_tool(float tip_radius, float centre_offset) {
    options.tool_reach = centre_offset + tip_radius;
    set_enlarged_tool(options, enlarged_tool(tip_radius, centre_offset, 0.0f));
    tools->enrout(options.enlarged_tip_radius, centre_offset, 0.0f, 5);
  }

  // One section's contact element: bandsec from slot 1, bandelem from the element's slot,
  // and every segment through clipsdr. Returns the candidate count.
  int load_segments(float pos, float wmin, float wmax, const std::vector<Seg3>& segs, int slot, int count = 0) {
    float c1, r1;
    int t1;
    tools->lioutil(1, c1, r1, t1);
    if (count == 0) kernel->bandsec(c1, pos, r1, wmin, wmax);
    float c, r;
    int type;
    tools->lioutil(slot, c, r, type);
    const float o = r + c + 1.0f;
    kernel->bandelem(c, pos, r, type, wmin - o, wmax + o);
    for (const Seg3& s : segs) kernel->clipsdr(count, s.x1, s.u1, s.z1, s.x2, s.u2, s.z2, slot);
    return count;
  }

  // The heights at the abscissas (increasing) as a strategy gets them: the lists, hautseg,
  // contelem. kinds and indices receive the query's kind and index when given.
  std::vector<float> heights(float pos, float wmin, float wmax, int sections, int candidates,
                             const std::vector<float>& us, std::vector<int>* kinds = nullptr,
                             std::vector<int>* indices = nullptr) {
    float c1, r1;
    int t1;
    tools->lioutil(1, c1, r1, t1);
    ProjectionState st;
    float emax = wmax, emin = wmin;
    kernel->iniproj(sections, candidates, pos, st, emax, emin, wmin, wmax);
    std::vector<float> out;
    for (float u : us) {
      kernel->advance_lists(st, c1, u);
      float h = 0.0f, end = 0.0f;
      int forbidden = 0, kind = 0, index = 0;
      kernel->hautseg(st.fine, u, h, forbidden, kind, index, end);
      kernel->contelem(u, c1, st.near, h, kind, index);
      out.push_back(h);
      if (kinds) kinds->push_back(kind);
      if (indices) indices->push_back(index);
    }
    return out;
  }

  std::unique_ptr<ToolTable> tools;
  SweepOptions options;
  std::unique_ptr<PathPointTable> paths;
  std::unique_ptr<ProjectionKernel> kernel;
};

}  // namespace kerneltest
