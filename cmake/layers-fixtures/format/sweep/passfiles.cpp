// A format source that uses another header of its writer program: out of its layer.
#include "sweep/passfiles.h"

#include "core/fileunits.h"
#include "sweep/kernel.h"
