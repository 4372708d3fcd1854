// Random numbers and the clock.
#pragma once
#include <cstdint>

namespace kx::rt {

// The next value in [0, 1) from the current generator (n as the design's RND argument).
double Rnd(float n);
// Selects and seeds a generator; a seed of exactly -1.0 seeds from Timer.
void Randomize(double seed, int32_t algorithm);
// Seconds since an arbitrary fixed origin, on the monotonic clock.
double Timer();

}  // namespace kx::rt
