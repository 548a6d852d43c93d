// A test using the test support and the folder it tests.
#include "slopesel/selection.h"
#include "tools/testkit/testkit.h"
#include "tools/refdrop/refdrop.h"
