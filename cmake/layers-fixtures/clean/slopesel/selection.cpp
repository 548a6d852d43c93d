// A program source reading two formats, the zone data and the core.
#include "slopesel/selection.h"

#include "passlink/toolpath.h"
#include "sweep/passfiles.h"
#include "zonedata/records.h"
#include "core/status.h"
#include "local.h"
