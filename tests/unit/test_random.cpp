// SPDX-License-Identifier: GPL-2.0-or-later
// Random numbers, the clock and the pauses.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "runtime/console_input.h"
#include "runtime/keys.h"
#include "runtime/random.h"
#include "runtime/runtime.h"
#include "runtime/timer.h"

namespace kx::rt {
namespace {

constexpr double kTwoToMinus24 = 1.0 / 16777216.0;
constexpr double kTwoToMinus32 = 1.0 / 4294967296.0;

// Every test starts from the state at load, in language mode 0, and leaves mode 0 behind.
class RandomTest : public ::testing::Test {
 protected:
  // Each test starts from the generator state at load, so an earlier test's seed or last value
  // cannot leak into the expected sequences.
  void SetUp() override {
    ResetRandomState();
    Runtime().language_mode = 0;
  }
  void TearDown() override { Runtime().language_mode = 0; }
};

// The seed is truncated toward zero before seeding, so 12345.99 draws like 12345; NaN and 1e300
// both convert to the integer-indefinite value, whose low 32 bits are 0, so they draw like seed 0.
TEST_F(RandomTest, MersenneTwisterGivesTheListedValues) {
  struct Case {
    double seed;
    std::vector<double> draws;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {0.0, {1417766733 * kTwoToMinus32, 1413209507 * kTwoToMinus32, 2286996103 * kTwoToMinus32}},
      {12345.0, {214456958 * kTwoToMinus32}},
      {12345.99, {214456958 * kTwoToMinus32}},  // truncated toward zero
      {nan, {1417766733 * kTwoToMinus32}},      // integer-indefinite: low 32 bits 0
      {1e300, {1417766733 * kTwoToMinus32}},
  };
  // Each case reseeds before its draws, so the cases do not depend on each other's order.
  for (const Case& c : cases) {
    Randomize(c.seed, RANDOM_MERSENNE);
    for (double expected : c.draws) EXPECT_EQ(Rnd(1), expected) << "seed " << c.seed;
  }
  EXPECT_EQ(0.3300995409954339, 1417766733 * kTwoToMinus32);
  EXPECT_EQ(0.049932151567190886, 214456958 * kTwoToMinus32);
}

// Checks draws past the first pass over the 624 state words, where the whole state is regenerated
// from itself.
TEST_F(RandomTest, MersenneTwisterRegeneratesAfter624Draws) {
  // The 625th and later draws come from the second pass over the words; compare with a plain
  // reference of the same seeding and recurrence.
  uint32_t mt[624];
  mt[0] = 777;
  // The reference seeding puts the seed in word 0 and derives each later word from the one before
  // by a linear congruential step, wrapping modulo 2^32 through uint32_t arithmetic.
  for (int i = 1; i < 624; ++i) mt[i] = mt[i - 1] * 1664525u + 1013904223u;
  // The index starts at 624 so the first call regenerates the whole state before its first output,
  // as the generator under test must.
  auto next = [&mt, index = 624]() mutable {
    if (index == 624) {
      for (int i = 0; i < 624; ++i) {
        // The top bit of word i joins the low 31 bits of the next word; the % 624 wraps word 623
        // around to word 0.
        uint32_t y = (mt[i] & 0x80000000u) | (mt[(i + 1) % 624] & 0x7FFFFFFFu);
        mt[i] = mt[(i + 397) % 624] ^ (y >> 1) ^ ((y & 1) ? 0x9908B0DFu : 0);
      }
      index = 0;
    }
    uint32_t y = mt[index++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y * kTwoToMinus32;
  };
  Randomize(777, 9);  // any unknown number selects the Mersenne Twister
  // 2000 draws span four regenerations (624 × 3 = 1872 < 2000); ASSERT stops at the first
  // mismatch.
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(Rnd(1), next()) << "draw " << i;
}

TEST_F(RandomTest, FastAnd24BitGenerators) {
  Randomize(0, RANDOM_FAST);
  // From seed 0 the first step gives 0 × 1664525 + 1013904223, and 1013904223 × 2^-32 is
  // 0.23606797284446657.
  EXPECT_EQ(Rnd(1), 0.23606797284446657);
  EXPECT_EQ(Rnd(1), 1196435762 * kTwoToMinus32);
  EXPECT_EQ(Rnd(0), 1196435762 * kTwoToMinus32) << "n = 0: the state, not advanced";
  EXPECT_EQ(Rnd(-3), (1196435762u * 1664525u + 1013904223u) * kTwoToMinus32) << "negative: a draw";

  // -5.7 truncates to -5, whose low 32 bits read as 2^32 - 5 = 4294967291.
  Randomize(-5.7, RANDOM_FAST);  // toward zero, low 32 bits of -5
  EXPECT_EQ(Rnd(0), 4294967291.0 * kTwoToMinus32);
  Randomize(std::numeric_limits<double>::quiet_NaN(), RANDOM_FAST);
  EXPECT_EQ(Rnd(0), 0.0);

  // The 24-bit generator from its initial state, through language mode 2's start-up.
  ResetRandomState();
  Runtime().language_mode = 2;
  EXPECT_EQ(Rnd(1), 11837123 * kTwoToMinus24);
  // The 24-bit step keeps only the low 24 bits of state × 16598013 + 12820163 and scales by 2^-24.
  EXPECT_EQ(Rnd(1), 0.0 + ((11837123u * 16598013u + 12820163u) & 0xFFFFFF) * kTwoToMinus24);
  // A negative argument reseeds from a fixed bit pattern rather than advancing, so repeated
  // Rnd(-1) calls give the same value.
  EXPECT_EQ(Rnd(-1), 3758214 * kTwoToMinus24) << "reseeded from the bits 0xBF800000";
  EXPECT_EQ(Rnd(-1), 3758214 * kTwoToMinus24) << "the same reseed each time";
  EXPECT_EQ(Rnd(0), 3758214 * kTwoToMinus24);
  EXPECT_EQ(0.7055475115776062, 11837123 * kTwoToMinus24);
}

TEST_F(RandomTest, Randomize24BitKeepsTheLowByte) {
  Randomize(0x12345, RANDOM_FAST);  // lcg_state 0x00012345
  Randomize(1.0, RANDOM_24BIT);     // bits 0x3FF00000...: h = 0x3FF00000
  const uint32_t h = 0x3FF00000;
  // From h = 0x3FF00000: (h >> 16) ^ h = 0x3FF03FF0, masked to 0x3FF0, shifted to 0x3FF000, then
  // OR'd with the old low byte 0x45, giving 0x3FF045.
  const uint32_t expected = ((((h >> 16) ^ h) & 0xFFFF) << 8) | 0x45;
  EXPECT_EQ(Rnd(0), expected * kTwoToMinus24);
}

TEST_F(RandomTest, PlatformGeneratorUsesRandReducedTo15Bits) {
  std::srand(42);
  std::rand();  // the discarded draw
  // The expectation is built with the same C library rand() the generator uses: seed 42 (42.9
  // truncated), one discarded draw, then the top bits over 32768.
  const double first = (static_cast<uint32_t>(std::rand()) >> 16) / 32768.0;
  Randomize(42.9, RANDOM_PLATFORM);
  EXPECT_EQ(Rnd(1), first);
  EXPECT_EQ(Rnd(0), first) << "n = 0: the last value";

  // NaN reaches srand as the integer-indefinite value 0x80000000.
  std::srand(0x80000000u);
  std::rand();
  const double indefinite = (static_cast<uint32_t>(std::rand()) >> 16) / 32768.0;
  Randomize(std::numeric_limits<double>::quiet_NaN(), RANDOM_PLATFORM);
  EXPECT_EQ(Rnd(1), indefinite);
  for (int i = 0; i < 1000; ++i) {
    const double v = Rnd(1);
    // Every platform draw must be a multiple of 2^-15 in [0, 1): scaling by 2^15 must leave a
    // whole number.
    ASSERT_TRUE(v >= 0 && v < 1 && std::ldexp(v, 15) == std::floor(std::ldexp(v, 15)));
  }
}

TEST_F(RandomTest, StartUpRoutineAndLastValue) {
  EXPECT_EQ(Rnd(0), 0.0) << "no draw yet: the last value, 0";
  EXPECT_EQ(Rnd(1), 1417766733 * kTwoToMinus32) << "without Randomize: the Mersenne Twister seeded with 0";
  EXPECT_EQ(Rnd(1), 1413209507 * kTwoToMinus32);
  // Reseeding changes the sequence but not the stored last value, so Rnd(0) still returns the
  // second draw and the next draw differs from the seed-0 third draw.
  Randomize(5, RANDOM_DEFAULT);  // mode 0: the Mersenne Twister
  EXPECT_EQ(Rnd(0), 1413209507 * kTwoToMinus32) << "Randomize leaves the last value alone";
  EXPECT_NE(Rnd(1), 2286996103 * kTwoToMinus32);
}

TEST_F(RandomTest, SeedMinusOneTakesTheClock) {
  const double before = std::trunc(Timer());
  Randomize(-1.0, RANDOM_FAST);
  const double after = std::trunc(Timer());
  // Seed -1 seeds from the truncated Timer(); that value must lie between readings taken just
  // before and after.
  const double seeded = Rnd(0) / kTwoToMinus32;
  EXPECT_GE(seeded, before);
  EXPECT_LE(seeded, after);
}

TEST(Timer, IsMonotonicSecondsWithFineSteps) {
  double previous = Timer();
  EXPECT_GT(previous, 0.0);
  bool moved = false;
  // Loops for up to 100000 reads until one step is both positive and under a millisecond,
  // asserting on each read that time never goes back.
  for (int i = 0; i < 100000 && !moved; ++i) {
    const double now = Timer();
    ASSERT_GE(now, previous);
    moved = now > previous && now - previous < 0.001;
    previous = now;
  }
  EXPECT_TRUE(moved) << "sub-millisecond steps";
  const double start = Timer();
  PlatformSleep(30);
  // 0.029 rather than 0.030 leaves room for rounding in the timer.
  EXPECT_GE(Timer() - start, 0.029);
}

// -99 marks that the hook was never called.
int32_t slept_ms = -99;
void RecordSleep(int32_t ms) { slept_ms = ms; }

// Empties the console key queue, then reads the arrival flag, so keys posted by earlier tests do
// not end a sleep early.
void DrainConsoleKeys() {
  while (ConsoleGetKey(1) != -1) {
  }
  ConsoleKeyArrived();
}

double SecondsFor(void (*call)(int32_t), int32_t ms) {
  const double start = Timer();
  call(ms);
  return Timer() - start;
}

TEST(SleepMs, UsesTheHookWhenSetAndTheConsoleOtherwise) {
  Runtime().hooks.sleep = RecordSleep;
  SleepMs(150);
  EXPECT_EQ(slept_ms, 150);
  Runtime().hooks.sleep = nullptr;
  slept_ms = -99;
  // Without a hook, zero and negative pauses only yield and must return at once without touching
  // the hook's record.
  EXPECT_LT(SecondsFor(SleepMs, 0), 0.5);  // yields only
  EXPECT_LT(SecondsFor(SleepMs, -2), 0.5);
  EXPECT_EQ(slept_ms, -99);
}

TEST(ConsoleSleep, AWaitingKeyEndsLongSleepsAtTheFirstTest) {
  DrainConsoleKeys();
  KeyRecord record{};
  record.event_type = KEY_EVENT_TYPE;
  // A posted key ends the forever (-1), short and minute-long sleeps alike within a second, and
  // ConsoleGetKey still returns it afterwards.
  for (int32_t ms : {-1, 100, 60000}) {
    PostConsoleKey('k', record);
    EXPECT_LT(SecondsFor(ConsoleSleep, ms), 1.0) << ms;
    EXPECT_EQ(ConsoleGetKey(1), 'k') << "the key stays for Inkey";
  }
  // A short pause never looks at the keys: the flag is still set afterwards.
  PostConsoleKey('s', record);
  ConsoleSleep(20);
  EXPECT_EQ(ConsoleKeyArrived(), 1);
  DrainConsoleKeys();
  // Without a key, a long sleep lasts its time.
  EXPECT_GE(SecondsFor(ConsoleSleep, 160), 0.15);
}

TEST(Keys, RouteToTheConsoleWithoutHooks) {
  DrainConsoleKeys();
  KeyRecord record{};
  record.event_type = KEY_EVENT_TYPE;
  EXPECT_EQ(KeyHit(), 0);
  // The extended key code comes back from Getkey unchanged.
  PostConsoleKey(0x48FF, record);
  EXPECT_EQ(KeyHit(), 1);
  EXPECT_EQ(Getkey(), 0x48FF);
  Runtime().hooks.keyhit = [] { return int32_t{7}; };
  Runtime().hooks.getkey = [] { return int32_t{8}; };
  EXPECT_EQ(KeyHit(), 7);
  EXPECT_EQ(Getkey(), 8);
  // The hooks are cleared so that later tests route to the console again.
  Runtime().hooks.keyhit = nullptr;
  Runtime().hooks.getkey = nullptr;
}

}  // namespace
}  // namespace kx::rt
