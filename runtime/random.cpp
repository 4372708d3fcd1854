// SPDX-License-Identifier: GPL-2.0-or-later
// Rnd and Randomize. Results are exact multiples of 2^-15, 2^-24 or 2^-32, so two runs with
// the same seed give the same doubles. No allocation, no lock: main thread only.
#include "runtime/random.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runtime/runtime.h"
#include "runtime/timer.h"

namespace kx::rt {

namespace {

// This is declared ahead so that kInitialState can name it.
double StartupGenerator(float n);

// mt_index starts at MT_WORDS, so the first Mersenne draw regenerates. ResetRandomState copies
// this value back.
constexpr RandomState kInitialState = {StartupGenerator, 0.0, 327680, {}, MT_WORDS};
RandomState state = kInitialState;

constexpr double kTwoToMinus15 = 1.0 / 32768.0;
constexpr double kTwoToMinus24 = 1.0 / 16777216.0;
constexpr double kTwoToMinus32 = 1.0 / 4294967296.0;

// Truncation toward zero; NaN and out-of-range values give the integer-indefinite value.
int32_t TruncateToInt32(double x) {
  // The exclusive bounds let values such as -2147483648.5 truncate normally. NaN fails both tests
  // and, like 3e9, gives INT32_MIN.
  if (x > -2147483649.0 && x < 2147483648.0) return static_cast<int32_t>(x);
  return INT32_MIN;
}

int64_t TruncateToInt64(double x) {
  if (x >= -9223372036854775808.0 && x < 9223372036854775808.0) return static_cast<int64_t>(x);
  return INT64_MIN;
}

// The C library's rand reduced to 15 bits (glibc delivers 31).
uint32_t Rand15() {
  static_assert(RAND_MAX == 0x7FFFFFFF || RAND_MAX == 0x7FFF, "rand must deliver 15 or 31 bits");
  const uint32_t r = static_cast<uint32_t>(std::rand());
  // With 31 bits, shifting by 16 keeps the top 15 bits, so the result stays within 0..0x7FFF.
  return RAND_MAX == 0x7FFF ? r : r >> 16;
}

double PlatformGenerator(float n) {
  // n = 0 repeats the last value without consuming a rand() call.
  if (n == 0.0f) return state.last_value;
  return Rand15() * kTwoToMinus15;
}

double FastGenerator(float n) {
  // The multiply wraps modulo 2^32. With n = 0 the state is not stepped, so its current value
  // comes back.
  if (n != 0.0f) state.lcg_state = state.lcg_state * 1664525u + 1013904223u;
  return state.lcg_state * kTwoToMinus32;
}

double Generator24(float n) {
  if (n != 0.0f) {
    if (n < 0.0f) {
      uint32_t bits;
      std::memcpy(&bits, &n, sizeof bits);
      // A negative n reseeds the state from the float's bits, with the top byte added to the low
      // 24 bits. The mask after one step brings the sum back to 24 bits.
      state.lcg_state = (bits >> 24) + (bits & 0xFFFFFF);
    }
    state.lcg_state = (state.lcg_state * 16598013u + 12820163u) & 0xFFFFFF;
  }
  return state.lcg_state * kTwoToMinus24;
}

// MT19937's recurrence, in place and in increasing order (words from 227 on use renewed ones).
void Regenerate() {
  uint32_t* mt = state.mt_words;
  constexpr int kShift = 397;
  auto twist = [](uint32_t upper, uint32_t lower, uint32_t far) {
    const uint32_t y = (upper & 0x80000000u) | (lower & 0x7FFFFFFFu);
    return far ^ (y >> 1) ^ ((y & 1u) ? 0x9908B0DFu : 0u);
  };
  int i = 0;
  // Words 0..226 pair with old words 397..623. The next loop's words reach back to indices 0..395,
  // which are already renewed. The last word wraps round to mt[0] and mt[396].
  for (; i < MT_WORDS - kShift; ++i) mt[i] = twist(mt[i], mt[i + 1], mt[i + kShift]);
  for (; i < MT_WORDS - 1; ++i) mt[i] = twist(mt[i], mt[i + 1], mt[i + kShift - MT_WORDS]);
  mt[MT_WORDS - 1] = twist(mt[MT_WORDS - 1], mt[0], mt[kShift - 1]);
  state.mt_index = 0;
}

double MersenneGenerator(float n) {
  if (n == 0.0f) return state.last_value;
  if (state.mt_index >= MT_WORDS) Regenerate();
  uint32_t y = state.mt_words[state.mt_index++];
  // These lines apply MT19937's tempering, whose result is scaled into [0, 1) in steps of 2^-32.
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y * kTwoToMinus32;
}

double StartupGenerator(float n) {
  // On the first Rnd, a generator is chosen by language_mode. Mode 1 keeps the C library's own
  // seed, mode 2 sets the 24-bit state, and any other mode seeds the Mersenne Twister with 0.
  const int32_t mode = Runtime().language_mode;
  if (mode == 1) {
    state.generator = PlatformGenerator;  // the C library's own initial seed stands
  } else if (mode == 2) {
    state.generator = Generator24;
    state.lcg_state = 327680;
  } else {
    Randomize(0.0, RANDOM_DEFAULT);
  }
  // This goes through the newly chosen generator and records last_value. Under generators that
  // repeat last_value, n = 0 on this first call yields 0.0.
  return Rnd(n);
}

}  // namespace

double Rnd(float n) {
  const double value = state.generator(n);
  state.last_value = value;
  return value;
}

void Randomize(double seed, int32_t algorithm) {
  if (algorithm == RANDOM_DEFAULT) {
    const int32_t mode = Runtime().language_mode;
    algorithm = mode == 1 ? RANDOM_PLATFORM : mode == 2 ? RANDOM_24BIT : RANDOM_MERSENNE;
  }
  // Only exactly -1.0 selects the clock. Any other seed is used as given.
  if (seed == -1.0) seed = Timer();
  switch (algorithm) {
    case RANDOM_PLATFORM:
      state.generator = PlatformGenerator;
      std::srand(static_cast<unsigned>(TruncateToInt32(seed)));
      // One value is drawn and discarded right after seeding.
      std::rand();
      break;
    case RANDOM_FAST:
      state.generator = FastGenerator;
      state.lcg_state = static_cast<uint32_t>(TruncateToInt64(seed));
      break;
    case RANDOM_24BIT: {
      state.generator = Generator24;
      uint64_t bits;
      std::memcpy(&bits, &seed, sizeof bits);
      const uint32_t h = static_cast<uint32_t>(bits >> 32);
      // The high 32 bits of the double are folded to 16 bits by XOR of their halves and placed in
      // bits 8..23, keeping the old low byte. For example, h = 0x12345678 gives 0x444C, placed as
      // 0x444C00.
      state.lcg_state = ((((h >> 16) ^ h) & 0xFFFF) << 8) | (state.lcg_state & 0xFF);
      break;
    }
    default:
      state.generator = MersenneGenerator;
      // Each word is derived from the previous one by the same LCG that FastGenerator uses.
      // mt_index = MT_WORDS forces Regenerate before the first draw.
      state.mt_words[0] = static_cast<uint32_t>(TruncateToInt64(seed));
      for (int i = 1; i < MT_WORDS; ++i) state.mt_words[i] = state.mt_words[i - 1] * 1664525u + 1013904223u;
      state.mt_index = MT_WORDS;
      break;
  }
}

void ResetRandomState() { state = kInitialState; }

}  // namespace kx::rt
