// The library's own uniform pseudo-random generator. Its state is an int32
// field of each context, seeded from ms_seed, so every random choice repeats
// for a given seed.
#pragma once

#include <cstdint>

namespace quarix {

// Advances *state by state = (state * 31415821 + 1) mod 10^8 and returns the
// new state / 10^8, a double in [0, 1) for any non-negative state. Not safe
// for concurrent use on one state.
double randUniform(int32_t* state);

}  // namespace quarix
