// A program source reading the pass files and the zone data, and using one of the sweep's
// own headers: the last include is out of its layer.
#include "slopesel/selection.h"

#include <vector>

#include "sweep/passfiles.h"
#include "zonedata/records.h"
#include "sweep/kernel.h"
