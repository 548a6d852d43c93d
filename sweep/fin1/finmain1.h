// The first-generation section-sweep finishing program (sweepfin1): its main routine is the
// sweep's (sweep/finmain.h) in the first-generation variant.
//
// Differences from sweepfin2 at start: no banner line; $TMP/plat.tmp, gap.tmp, gap2.tmp
// and ZLM_TEST_PLAN are not consulted (plat.tmp is left in place) and there is no mode opt;
// after the projection mode the console line "$$$ ", the projection mode, "@@@" and the
// mini flag; no margins, enlarged tool, band chord or zsecmax: the safety height starts at
// -99999.0 and rises with every base entity of a band load and every sample, and is stored
// at the end; no "nbinter" line. The tool, its profile and the cross-sections are those of
// the first-generation contact model (sweep/fin1/band1.h).
//
// Capacities: elements 30000 in memory (beyond them $TMP/tec.tmp), grid points 200000
// loaded up to 196000 (the rest is the reread and rebuild area), contact points 220000 in
// memory (beyond them $TMP/bil.tmp), IntersectionTable 300000, fine list 60000, no band
// halving in listcer.
#pragma once

#include "sweep/finmain.h"

namespace sweep::fin1 {

// The variant of the program (capacities, start-up differences, contact model). The tests
// lower its capacities.
ProgramVariant first_generation_variant();

// The program's entry: the error trail started (mode 0), the run, finerr.
void finprog1();

}  // namespace sweep::fin1
