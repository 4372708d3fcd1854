// SPDX-License-Identifier: GPL-2.0-or-later
// Random numbers: four exact integer generators behind Rnd and Randomize; Timer comes with them.
#pragma once
#include <cstdint>

#include "runtime/timer.h"

namespace kx::rt {

// Generator numbers for Randomize; any other number selects the Mersenne Twister.
inline constexpr int32_t RANDOM_DEFAULT = 0;   // by the runtime's language_mode
inline constexpr int32_t RANDOM_PLATFORM = 1;  // the C library's srand/rand, 15 bits
inline constexpr int32_t RANDOM_FAST = 2;      // 32-bit linear congruential
inline constexpr int32_t RANDOM_MERSENNE = 3;  // MT19937 with its own seeding
inline constexpr int32_t RANDOM_24BIT = 4;     // 24-bit linear congruential

inline constexpr int32_t MT_WORDS = 624;

struct RandomState {
  double (*generator)(float n);  // the start-up routine until the first Randomize
  double last_value;             // what Rnd returned last
  uint32_t lcg_state;            // shared by the fast and the 24-bit generator
  uint32_t mt_words[MT_WORDS];
  int32_t mt_index;              // MT_WORDS: regenerate before the next draw
};

// The next value in [0, 1). n = 0 repeats (last value, or the current state's value under
// the fast and 24-bit generators); a negative n reseeds the 24-bit generator from its bits.
double Rnd(float n);
// Selects and seeds a generator; a seed of exactly -1.0 means the clock (Timer).
void Randomize(double seed, int32_t algorithm);
// Puts the state back as it is at load: start-up routine, no value drawn.
void ResetRandomState();

}  // namespace kx::rt
