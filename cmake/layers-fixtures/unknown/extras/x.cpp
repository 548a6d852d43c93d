// A folder of sources that has no layer.
#include "core/status.h"
