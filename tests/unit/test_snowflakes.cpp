// SPDX-License-Identifier: GPL-2.0-or-later
// The snowflake step on a 302 x 460 screen: saved areas at the edges, the wrap from row 459
// to -42, the column clamps, and the background after many overlapping steps. The drift comes
// from a scripted or seeded source passed to the step.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>

#include "app/pictures.h"
#include "app/snowflakes.h"
#include "gfx/screen.h"
#include "runtime/runtime.h"
#include "support/gfx_fixture.h"

namespace kx::app {
namespace {

using test::NullMode;

uint32_t Pattern(int x, int y) { return 0xFF000000u | ((x * 7919u + y * 104729u) & 0xFFFFFFu); }

// Drift values to hand out, then a seeded generator once they run out.
std::deque<int> scripted_drifts;
std::mt19937 drift_rng;
int sleep_calls = 0;
int last_sleep_ms = 0;

double ScriptedRnd(float n) {
  EXPECT_EQ(n, 1.0f);
  int drift;
  if (!scripted_drifts.empty()) {
    drift = scripted_drifts.front();
    scripted_drifts.pop_front();
  } else {
    drift = 1 + static_cast<int>(drift_rng() % 5);
  }
  return (drift - 1 + 0.5) / 5.0;  // floor(value * 5) + 1 gives drift back
}

void CountSleep(int32_t ms) {
  ++sleep_calls;
  last_sleep_ms = ms;
}

void Step(int slot) { StepFlakeWith(slot, ScriptedRnd, CountSleep); }

// The picture's flake once the artwork is in; until then a test flake of the same form:
// magenta around a diamond whose pixels carry a top byte that PUT must clear. Rows 0 and 42
// are all magenta, as in the artwork.
void EnsureSnowflake() {
  FillPictures();
  if (SnowflakeImage[0] != 0) return;
  SnowflakeImage[0] = 4u | 39u << 3 | 43u << 16;
  for (int y = 0; y < 43; ++y)
    for (int x = 0; x < 39; ++x) {
      const bool in = std::abs(x - 19) + std::abs(y - 21) <= 18;
      SnowflakeImage[1 + y * 39 + x] = in ? 0x7F000000u | (0x00E0F0u + x * 0x10000u + y) : 0xA0FF00FFu;
    }
}

bool FlakeOpaque(int fx, int fy) { return (SnowflakeImage[1 + fy * 39 + fx] & 0xFFFFFFu) != 0xFF00FFu; }

class Snowflakes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mode_.result(), 0);
    EnsureSnowflake();
    rt::Runtime().language_mode = 0;
    gfx::ScreenContext& s = mode_.screen();
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x) {
        const uint32_t v = Pattern(x, y);
        std::memcpy(s.framebuffer + y * s.pitch + x * 4, &v, 4);
      }
    std::memset(flake_x, 0, sizeof flake_x);
    std::memset(flake_y, 0, sizeof flake_y);
    std::memset(flake_visible, 0, sizeof flake_visible);
    std::memset(flake_cut_x, 0, sizeof flake_cut_x);
    std::memset(flake_cut_y, 0, sizeof flake_cut_y);
    std::memset(flake_drift, 0, sizeof flake_drift);
    std::memset(flake_under, 0, sizeof flake_under);
    scripted_drifts.clear();
    drift_rng.seed(12345);
    sleep_calls = 0;
  }

  // The screen must show the picture with every listed slot's flake on it, and nothing else.
  void ExpectPictureWithFlakes(std::initializer_list<int> slots) {
    int wrong = 0;
    for (int y = 0; y < 460; ++y)
      for (int x = 0; x < 302; ++x) {
        uint32_t want = Pattern(x, y);
        for (int i : slots) {
          const int fx = x - flake_x[i], fy = y - flake_y[i];
          if (fx >= 0 && fx < 39 && fy >= 0 && fy < 43 && FlakeOpaque(fx, fy))
            want = SnowflakeImage[1 + fy * 39 + fx] & 0xFFFFFFu;
        }
        if (mode_.Pixel32(x, y) != want && ++wrong <= 5)
          ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << mode_.Pixel32(x, y) << " not " << want;
      }
    EXPECT_EQ(wrong, 0);
  }

  // The slot's saved area: a long header of w x h and the picture under (x, y).
  void ExpectSaved(int slot, int x, int y, int w, int h) {
    const int32_t* area = flake_under[slot];
    EXPECT_EQ(area[0], 7);
    EXPECT_EQ(area[1], 4);
    EXPECT_EQ(area[2], w);
    EXPECT_EQ(area[3], h);
    const int pitch = (w * 4 + 15) & ~15;
    EXPECT_EQ(area[4], pitch);
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c)
        ASSERT_EQ(static_cast<uint32_t>(area[8 + r * pitch / 4 + c]), Pattern(x + c, y + r)) << c << "," << r;
  }

  NullMode mode_{302, 460, 24};
};

TEST_F(Snowflakes, FirstStepRestoresNothingThenSavesAndDraws) {
  flake_x[3] = 100;
  flake_y[3] = 3 * 43 + 1;
  scripted_drifts = {2};
  Step(3);
  EXPECT_EQ(flake_x[3], 100);
  EXPECT_EQ(flake_y[3], 131);
  EXPECT_EQ(flake_visible[3], 1);
  EXPECT_EQ(flake_drift[3], 2);
  EXPECT_EQ(flake_cut_x[3] + flake_cut_y[3], 0);
  ExpectSaved(3, 100, 131, 40, 43);
  ExpectPictureWithFlakes({3});
  EXPECT_EQ(sleep_calls, 1);
  EXPECT_EQ(last_sleep_ms, 2);
  // Slots outside 1..10 are not stepped.
  Step(0);
  Step(11);
  Step(-1);
  EXPECT_EQ(sleep_calls, 1);
}

TEST_F(Snowflakes, WrapsFromTheLastRowToMinus42) {
  flake_x[5] = 150;
  flake_y[5] = 455;
  scripted_drifts = {2, 2, 2, 2, 2, 2, 2};
  for (int i = 0; i < 4; ++i) Step(5);
  EXPECT_EQ(flake_y[5], 459);
  EXPECT_EQ(flake_cut_y[5], 42);
  ExpectSaved(5, 150, 459, 40, 1);  // row 459 alone
  ExpectPictureWithFlakes({5});

  Step(5);  // puts row 459 back, re-enters above the top
  EXPECT_EQ(flake_y[5], -42);
  EXPECT_EQ(flake_visible[5], 0);
  EXPECT_EQ(flake_cut_y[5], 0);
  ExpectSaved(5, 150, 0, 40, 1);  // row 0 alone
  ExpectPictureWithFlakes({5});  // the flake's last row on row 0
  Step(5);
  EXPECT_EQ(flake_y[5], -41);
  ExpectSaved(5, 150, 0, 40, 2);
  ExpectPictureWithFlakes({5});
}

TEST_F(Snowflakes, ColumnsAreClampedAndCutAtTheRightEdge) {
  struct Case {
    int x, drift, want_x, want_cut_x;
  };
  const Case cases[] = {
      {0, 1, 0, 0}, {1, 1, 0, 0}, {0, 3, 1, 0}, {300, 3, 300, 38}, {299, 3, 300, 38},
      {300, 1, 299, 37}, {262, 2, 262, 0}, {263, 2, 263, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    SetUp();
    flake_x[1] = c.x;
    flake_y[1] = 200;
    scripted_drifts = {c.drift};
    Step(1);
    EXPECT_EQ(flake_x[1], c.want_x);
    EXPECT_EQ(flake_cut_x[1], c.want_cut_x);
    ExpectSaved(1, c.want_x, 201, 40 - c.want_cut_x, 43);
    ExpectPictureWithFlakes({1});  // columns beyond 301 clipped
  }
}

// The program's arrangement: slot i starts at row i x 43 + 1, so during a round the area a
// slot saves takes in the top row of the next slot's flake, and the next slot's restore covers
// the bottom row of the one before (both rows of the snowflake are transparent). Here all ten
// share a 20-column band, and 100 rounds take the lower ones through the wrap.
TEST_F(Snowflakes, BackgroundSurvivesAThousandStepsOfNeighbouringFlakes) {
  std::mt19937 place(7);
  for (int i = 1; i <= 10; ++i) {
    flake_x[i] = 100 + static_cast<int>(place() % 20);
    flake_y[i] = i * 43 + 1;
  }
  for (int round = 0; round < 100; ++round)
    for (int i = 1; i <= 10; ++i) Step(i);
  EXPECT_EQ(sleep_calls, 1000);
  ExpectPictureWithFlakes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  // Taking every flake away, last drawn first, leaves the bare picture.
  for (int i = 10; i >= 1; --i)
    gfx::PutImage(nullptr, static_cast<float>(flake_x[i]), static_cast<float>(flake_visible[i] * flake_y[i]),
                  flake_under[i], gfx::PUT_WHOLE_IMAGE, 0, 0, 0, 0, gfx::PUT_MODE_PSET, gfx::PutCopy, -1, 0, 0);
  ExpectPictureWithFlakes({});
}

}  // namespace
}  // namespace kx::app
