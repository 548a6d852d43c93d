// Small hand-made meshes of the cell base tests.
#pragma once

namespace cellbasefix {

// Four faces at 45 degrees, with no facet closing the base.
inline constexpr const char kPyramid[] =
    "cell\n"
    "facet -10,-10,0 10,-10,0 0,0,10\n"
    "facet 10,-10,0 10,10,0 0,0,10\n"
    "facet 10,10,0 -10,10,0 0,0,10\n"
    "facet -10,10,0 -10,-10,0 0,0,10\n";

// One plane, z = 0.3 x, level along y.
inline constexpr const char kIncline[] =
    "cell\n"
    "facet 0,0,0 20,0,6 20,20,6 0,20,0\n";

// Both slopes share the crest edge y = 10, z = 5.
inline constexpr const char kRidge[] =
    "cell thickness=0.5\n"
    "facet 0,0,0 20,0,0 20,10,5 0,10,5\n"
    "facet 0,10,5 20,10,5 20,20,0 0,20,0\n";

}  // namespace cellbasefix
