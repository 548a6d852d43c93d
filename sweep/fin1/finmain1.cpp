/*
 * Describes the first-generation sweep as a set of limits, switches and a contact-model factory,
 * and hands it to the common driver finmain2.
 */
#include "sweep/fin1/finmain1.h"

#include <memory>

#include "core/ident.h"
#include "core/trail.h"
#include "sweep/fin1/band1.h"
#include "sweep/fin1/contactpoints.h"
#include "sweep/fin1/kernel1.h"

ZLM_IDENT("finmain1.cpp ZLM")

namespace sweep::fin1 {

ProgramVariant first_generation_variant() {
  ProgramVariant v;
  v.banner = nullptr;
  v.flat_area_variant = false;
  v.mode_opt = false;
  v.mode_line = true;
  v.kernel = first_generation_config();
  v.band.elements_in_memory = 29999;
  v.band.grid_points = 200000;
  // Leaves 200000 - 196000 = 4000 grid points past the load limit, where deferred cross-sections
  // are rebuilt.
  v.band.grid_load_limit = 196000;
  v.band.contact_points_in_memory = kContactPointsInMemory;
  v.band.contact_unit = kContactPointUnit;
  v.band.tool_slots = false;
  v.contact_model = [] { return std::make_unique<FirstContactModel>(); };
  return v;
}

void finprog1() {
  core::inierr(0);
  finmain2(first_generation_variant());
}

}  // namespace sweep::fin1
