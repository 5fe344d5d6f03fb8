// Linear congruential generator with modulus 10^8, multiplier 31415821 and
// increment 1, in 32-bit signed arithmetic.
#include "context/random.h"

namespace quarix {

double randUniform(int32_t* state) {
    // Split the state and the multiplier 31415821 = 3141 * 10^4 + 5821 into
    // four-digit halves so that no product leaves 32 bits:
    // s * m mod 10^8 = ((s0*3141 + s1*5821) mod 10^4) * 10^4 + s0*5821.
    const int32_t s = *state;
    const int32_t s1 = s / 10000;
    const int32_t s0 = s % 10000;
    const int32_t p = (((s0 * 3141 + s1 * 5821) % 10000) * 10000 + s0 * 5821) % 100000000;
    *state = (p + 1) % 100000000;
    return static_cast<double>(*state) / 1e8;
}

}  // namespace quarix
