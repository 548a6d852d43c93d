// A format source: its own header, another format and the base layers.
#include "sweep/passfiles.h"

#include "sweepprep/sweepfiles.h"
#include "zonedata/records.h"
#include "platform/file.h"
