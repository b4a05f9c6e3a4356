#pragma once
// Whether the passes may take their lanes wider than the baseline's.
//
// The wide entry points are compiled for their instruction set and take in the
// lane types' operations and the loops written over them by inlining. Without
// optimisation the compiler does not inline them, and 256- and 512-bit vectors
// would then pass between functions compiled for different instruction sets, in
// registers one side never reads. An unoptimised build therefore keeps to the
// baseline lanes, which give the same floats.

namespace tintaver::film_simulation {

#if defined(__OPTIMIZE__)
inline constexpr bool kWideLanesInlined = true;
#else
inline constexpr bool kWideLanesInlined = false;
#endif

}  // namespace tintaver::film_simulation
