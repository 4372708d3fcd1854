// SPDX-License-Identifier: GPL-2.0-or-later
// The two pictures after FillPictures: fixed words, the properties the paint and the sprite rely
// on, and the run lists they are expanded from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "app/pictures.h"

namespace kx::app {
namespace {

// Magenta is the colour the snowflake test counts as not opaque, so the scene must never contain
// it; white is the colour of the scene's outer margin.
constexpr uint32_t kMagenta = 0xFF00FF;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr int kSceneWidth = 302, kSceneHeight = 460;
constexpr int kFlakeWidth = 39, kFlakeHeight = 43;

// Word 0 of each array is a header, so pixels start at index 1, row by row: (301, 459) is 1 + 459
// * 302 + 301 = 138920.
const uint32_t& ScenePixel(int x, int y) { return BackgroundPicture[1 + y * kSceneWidth + x]; }
const uint32_t& FlakePixel(int x, int y) { return SnowflakeImage[1 + y * kFlakeWidth + x]; }

// Rebuilds the flat word array a run list stands for by appending each run's word `count` times in
// order, so it can be compared word for word with what FillPictures wrote.
std::vector<uint32_t> Expand(const PictureRun* runs, size_t count) {
  std::vector<uint32_t> words;
  for (size_t i = 0; i < count; ++i) words.insert(words.end(), runs[i].count, runs[i].word);
  return words;
}

class Pictures : public ::testing::Test {
 protected:
  // Fills both arrays once before the first TEST_F of the suite; the plain TESTs below do not use
  // this fixture.
  static void SetUpTestSuite() { FillPictures(); }
};

TEST(PictureRuns, CoverEachArrayExactlyWithMaximalRuns) {
  struct Case {
    const char* name;
    const PictureRun* runs;
    size_t count;
    size_t words;
  };
  const Case cases[] = {{"SnowflakeImage", SnowflakeRuns, SnowflakeRunCount, kSnowflakeImageWords},
                        {"BackgroundPicture", BackgroundRuns, BackgroundRunCount, kBackgroundPictureWords}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.count, 0u);
    size_t total = 0;
    for (size_t i = 0; i < c.count; ++i) {
      EXPECT_GE(c.runs[i].count, 1u) << "run " << i;
      if (i > 0) {
        // Two neighbouring runs with the same word could have been one run, so equal neighbours
        // mean the list is not minimal.
        EXPECT_NE(c.runs[i].word, c.runs[i - 1].word) << "runs " << i - 1 << " and " << i << " not maximal";
      }
      total += c.runs[i].count;
    }
    // The counts must sum to the array's size exactly: fewer would leave words unwritten, more
    // would write past the end.
    EXPECT_EQ(total, c.words);
    EXPECT_EQ(c.runs[0].count, 1u) << "the header word is a run of its own";
  }
  // The zero tail of the background is its last run.
  EXPECT_EQ(BackgroundRuns[BackgroundRunCount - 1].word, 0u);
  // This checks the zero tail against the run list; FixedWords checks it in the filled array from
  // word 138921 on.
  EXPECT_EQ(BackgroundRuns[BackgroundRunCount - 1].count, 1081u);
}

TEST(PictureFill, WritesEveryWordOfBothArrays) {
  // Garbage everywhere first: a word the expansion skips (the zero tail included) stays visible.
  std::fill(std::begin(SnowflakeImage), std::end(SnowflakeImage), 0xDEADBEEFu);
  // Filling with a value the pictures do not use means any word FillPictures leaves untouched
  // shows up in the comparison below.
  std::fill(std::begin(BackgroundPicture), std::end(BackgroundPicture), 0xDEADBEEFu);
  FillPictures();
  EXPECT_EQ(std::vector<uint32_t>(std::begin(SnowflakeImage), std::end(SnowflakeImage)),
            Expand(SnowflakeRuns, SnowflakeRunCount));
  EXPECT_EQ(std::vector<uint32_t>(std::begin(BackgroundPicture), std::end(BackgroundPicture)),
            Expand(BackgroundRuns, BackgroundRunCount));
}

TEST_F(Pictures, FixedWords) {
  EXPECT_EQ(SnowflakeImage[0], 0x002B013Cu);
  EXPECT_EQ(BackgroundPicture[0], 0x00CC0974u);
  EXPECT_EQ(ScenePixel(301, 459), kWhite);
  EXPECT_EQ(&ScenePixel(301, 459), &BackgroundPicture[138920]);
  EXPECT_EQ(&FlakePixel(38, 42), &SnowflakeImage[1677]);
  for (size_t i = 138921; i < kBackgroundPictureWords; ++i) ASSERT_EQ(BackgroundPicture[i], 0u) << "word " << i;
}

TEST_F(Pictures, SceneIsOpaqueAndDrawnInsideItsBounds) {
  std::set<uint32_t> colours;
  int outline = 0;
  for (int y = 0; y < kSceneHeight; ++y) {
    for (int x = 0; x < kSceneWidth; ++x) {
      const uint32_t pixel = ScenePixel(x, y);
      // The top byte must be zero for every pixel, so only the low 24 bits carry colour.
      ASSERT_EQ(pixel >> 24, 0u) << "(" << x << ", " << y << ")";
      ASSERT_NE(pixel, kMagenta) << "(" << x << ", " << y << ")";
      // The last seven columns, the first row and the last five rows form a white margin.
      if (x > 294 || y < 1 || y > 454) {
        ASSERT_EQ(pixel, kWhite) << "(" << x << ", " << y << ")";
      }
      colours.insert(pixel);
      outline += pixel == 0;
    }
  }
  // A real drawing, not a blank or a blur: outlines and a small palette of flat colours.
  EXPECT_GT(outline, 3000);
  EXPECT_GE(colours.size(), 30u);
  EXPECT_LE(colours.size(), 120u);
}

TEST_F(Pictures, SnowflakeIsPaleOnAMagentaField) {
  for (int x = 0; x < kFlakeWidth; ++x) {
    EXPECT_EQ(FlakePixel(x, 0), kMagenta) << "row 0, column " << x;
    EXPECT_EQ(FlakePixel(x, kFlakeHeight - 1), kMagenta) << "row 42, column " << x;
  }
  int opaque = 0;
  for (int y = 0; y < kFlakeHeight; ++y) {
    for (int x = 0; x < kFlakeWidth; ++x) {
      const uint32_t pixel = FlakePixel(x, y);
      if (pixel == kMagenta) continue;
      ++opaque;
      // Pixels are 0xRRGGBB, so each channel is one byte taken by shifting and masking.
      const uint32_t red = pixel >> 16, green = (pixel >> 8) & 0xFF, blue = pixel & 0xFF;
      EXPECT_TRUE(red >= 125 && red <= 230 && green >= 180 && green <= 248 && blue >= 216 && blue <= 252)
          << "(" << x << ", " << y << ") is " << std::hex << pixel;
    }
  }
  EXPECT_GT(opaque, 300);
  EXPECT_LT(opaque, 1000);
}

}  // namespace
}  // namespace kx::app
