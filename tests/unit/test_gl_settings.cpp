// SPDX-License-Identifier: GPL-2.0-or-later
// The OpenGL pixel-format request: defaults written back, the configuration list built from
// it, the sample lowering, the extension text and the extension name search.
#include <gtest/gtest.h>
// After GoogleTest: X11 defines None as a macro.
#include <GL/glx.h>

#include <string>
#include <vector>

#include "gfx/drivers/driver.h"
#include "gfx/drivers/x11/gl_settings.h"

namespace kx::gfx {
namespace {

// ApplyGlDefaults must run before BuildGlAttributes, because the list is built from the fields the
// defaults wrote. The list ends at a zero key and is copied out pair by pair, and the samples
// position is handed back when a pointer is given.
std::vector<int> ListFor(GlSettings* s, int depth, uint32_t flags, int* samples_index = nullptr) {
  ApplyGlDefaults(s, depth, flags);
  int list[GL_ATTRIBUTE_WORDS];
  const int si = BuildGlAttributes(*s, list);
  if (samples_index) *samples_index = si;
  std::vector<int> out;
  // The loop steps over whole key/value pairs, so a value of 0, such as an alpha size of 0, never
  // ends it early; only a zero key does.
  for (int i = 0; list[i] != 0; i += 2) {
    out.push_back(list[i]);
    out.push_back(list[i + 1]);
  }
  return out;
}

// Every list starts with these pairs, and optional requests follow them. Example: Head(32, 8, 8,
// 8, 8, 16) is the list for depth 32 with no flags.
std::vector<int> Head(int color, int r, int g, int b, int a, int depth) {
  return {GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_DOUBLEBUFFER, True,
          GLX_BUFFER_SIZE, color, GLX_RED_SIZE, r, GLX_GREEN_SIZE, g, GLX_BLUE_SIZE, b,
          GLX_ALPHA_SIZE, a, GLX_DEPTH_SIZE, depth};
}

std::vector<int> Concat(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(GlSettings, DefaultListsForTheModeFlags) {
  struct Case {
    const char* what;
    int depth;
    uint32_t flags;
    std::vector<int> list;
  };
  const Case kCases[] = {
      {"depth 32, no flags", 32, 0, Head(32, 8, 8, 8, 8, 16)},
      {"depth 16: five bits a channel, no alpha", 16, 0, Head(16, 5, 5, 5, 0, 16)},
      {"accumulation alone", 32, MODE_ACCUMULATION_BUFFER,
       Concat(Head(32, 8, 8, 8, 8, 16), {GLX_ACCUM_RED_SIZE, 8, GLX_ACCUM_GREEN_SIZE, 8,
                                         GLX_ACCUM_BLUE_SIZE, 8, GLX_ACCUM_ALPHA_SIZE, 8})},
      {"stencil", 32, MODE_STENCIL_BUFFER, Concat(Head(32, 8, 8, 8, 8, 16), {GLX_STENCIL_SIZE, 8})},
      {"multisample", 32, MODE_MULTISAMPLE,
       Concat(Head(32, 8, 8, 8, 8, 16), {GLX_SAMPLE_BUFFERS, 1, GLX_SAMPLES, 4})},
      {"all three, in list order", 16,
       MODE_ACCUMULATION_BUFFER | MODE_STENCIL_BUFFER | MODE_MULTISAMPLE,
       Concat(Head(16, 5, 5, 5, 0, 16),
              {GLX_ACCUM_RED_SIZE, 8, GLX_ACCUM_GREEN_SIZE, 8, GLX_ACCUM_BLUE_SIZE, 8,
               GLX_ACCUM_ALPHA_SIZE, 8, GLX_STENCIL_SIZE, 8, GLX_SAMPLE_BUFFERS, 1, GLX_SAMPLES, 4})},
  };
  // Each case starts from a zeroed GlSettings, so nothing written back by an earlier case reaches
  // the next one.
  for (const Case& c : kCases) {
    GlSettings s{};
    EXPECT_EQ(ListFor(&s, c.depth, c.flags), c.list) << c.what;
  }
}

TEST(GlSettings, DefaultsAreWrittenBackAndKeptForLaterModes) {
  GlSettings s{};
  ListFor(&s, 32, MODE_ACCUMULATION_BUFFER | MODE_STENCIL_BUFFER);
  // The zero fields were filled in from depth 32 and the two flags, and they stay set in s.
  EXPECT_EQ(s.color_bits, 32);
  EXPECT_EQ(s.accum_bits, 32);
  EXPECT_EQ(s.stencil_bits, 8);
  // A later 16-bit mode without flags keeps what the first one wrote.
  EXPECT_EQ(ListFor(&s, 16, 0),
            Concat(Head(32, 8, 8, 8, 8, 16), {GLX_ACCUM_RED_SIZE, 8, GLX_ACCUM_GREEN_SIZE, 8,
                                              GLX_ACCUM_BLUE_SIZE, 8, GLX_ACCUM_ALPHA_SIZE, 8,
                                              GLX_STENCIL_SIZE, 8}));
}

TEST(GlSettings, GivenSizesWinOverDefaults) {
  // Channels given without a total: the total is their sum; an accumulation total without
  // channels: the channels come from its size class; no accumulation without the flag.
  GlSettings s{};
  s.red_bits = 5;
  s.green_bits = 6;
  s.blue_bits = 5;
  // The channels are given without a total, so the total becomes their sum, 5 + 6 + 5 = 16, with
  // alpha 0. The accumulation total 16 yields five-bit accumulation channels and no accumulation
  // alpha, even without MODE_ACCUMULATION_BUFFER.
  s.accum_bits = 16;
  s.depth_bits = 24;
  EXPECT_EQ(ListFor(&s, 32, 0),
            Concat(Head(16, 5, 6, 5, 0, 24), {GLX_ACCUM_RED_SIZE, 5, GLX_ACCUM_GREEN_SIZE, 5,
                                              GLX_ACCUM_BLUE_SIZE, 5}));
  GlSettings none{};
  EXPECT_EQ(ListFor(&none, 32, 0), Head(32, 8, 8, 8, 8, 16));
  // With neither a given size nor the flag, accum_bits stays 0 and the list has no accumulation
  // pairs.
  EXPECT_EQ(none.accum_bits, 0);
}

TEST(GlSettings, NegativeSizesGiveNoChannelDefaults) {
  GlSettings s{};
  // A negative total leaves the red and alpha channel sizes at 0.
  s.color_bits = -5;
  ApplyGlDefaults(&s, 32, 0);
  EXPECT_EQ(s.red_bits, 0);
  EXPECT_EQ(s.alpha_bits, 0);
}

struct QueryLog {
  std::vector<int> samples_seen;
  // A list without GLX_SAMPLES reports -1, so -100 makes the fake server refuse every query.
  int accept_at = -100;  // the samples value the "server" accepts
};

// Stands in for the server query: it records the GLX_SAMPLES value of each list it is shown, or -1
// when there is none, and accepts only accept_at.
bool RecordingQuery(const int* list, void* context) {
  auto* log = static_cast<QueryLog*>(context);
  int samples = -1;
  for (int i = 0; list[i] != 0; i += 2)
    if (list[i] == GLX_SAMPLES) samples = list[i + 1];
  log->samples_seen.push_back(samples);
  return samples == log->accept_at;
}

TEST(GlSettings, RefusedSamplesAreLoweredByTwoThenThePlainFallback) {
  GlSettings s{};
  int list[GL_ATTRIBUTE_WORDS];
  ApplyGlDefaults(&s, 32, MODE_MULTISAMPLE);
  int si = BuildGlAttributes(s, list);
  ASSERT_GE(si, 0);
  QueryLog refused;
  EXPECT_FALSE(ChooseWithSampleLowering(list, si, RecordingQuery, &refused));
  // The request of 4 is lowered by two to 2, then the last try carries 0. When that is refused
  // too, the call returns false.
  EXPECT_EQ(refused.samples_seen, (std::vector<int>{4, 2, 0}));

  // The refused run rewrote list[si], so the list is built again before the next run.
  si = BuildGlAttributes(s, list);
  QueryLog two;
  two.accept_at = 2;
  EXPECT_TRUE(ChooseWithSampleLowering(list, si, RecordingQuery, &two));
  EXPECT_EQ(two.samples_seen, (std::vector<int>{4, 2}));
  // The accepted samples value stays in the caller's list at si.
  EXPECT_EQ(list[si], 2);

  // Without samples one refusal goes straight to the fallback.
  GlSettings plain{};
  ApplyGlDefaults(&plain, 32, 0);
  si = BuildGlAttributes(plain, list);
  // -1 means the list has no samples entry to lower.
  EXPECT_EQ(si, -1);
  QueryLog once;
  EXPECT_FALSE(ChooseWithSampleLowering(list, si, RecordingQuery, &once));
  // With si at -1, exactly one query is made.
  EXPECT_EQ(once.samples_seen.size(), 1u);
}

TEST(GlExtensions, NameCountsOnlyBeforeASpaceOrTheEnd) {
  struct Case {
    const char* text;
    int expected;
  };
  const Case kCases[] = {
      {"GL_EXT_bgra", 1},
      {"GL_ARB_x GL_EXT_bgra", 1},
      {"GL_EXT_bgra GL_ARB_x", 1},
      {"GL_EXT_bgrax GL_EXT_bgra_x", 0},
      {"GL_EXT_bgra_x GL_EXT_bgra GL_ARB_x", 1},  // a later occurrence after a refused one
      {"GL_EXT_bgr GL_EXT_bgr a", 0},
      {"", 0},
  };
  // A match counts only when a space or the end follows it, and the search goes on past a refused
  // occurrence. "GL_EXT_bgr a" does not match because the name is split by a space.
  for (const Case& c : kCases) EXPECT_EQ(HasExtension(c.text, "GL_EXT_bgra"), c.expected) << c.text;
}

TEST(GlExtensions, TextJoinsBothStringsWithinItsSize) {
  // The bytes past EXTENSION_TEXT_SIZE are filled with 'Z', so any write beyond the limit would
  // change them.
  std::vector<char> text(EXTENSION_TEXT_SIZE + 8, 'Z');  // guard bytes after the text
  FillExtensionText(text.data(), "GL_A GL_EXT_bgra", "GLX_B GLX_C");
  EXPECT_STREQ(text.data(), "GL_A GL_EXT_bgra GLX_B GLX_C");
  EXPECT_EQ(HasExtension(text.data(), "GL_EXT_bgra"), 1);
  EXPECT_EQ(HasExtension(text.data(), "GLX_C"), 1);

  // The trailing space of the GL string is not doubled: "GL_A " and "GLX_B" join as "GL_A GLX_B".
  FillExtensionText(text.data(), "GL_A ", "GLX_B");
  EXPECT_STREQ(text.data(), "GL_A GLX_B");

  const std::string gl_long(20000, 'x');
  FillExtensionText(text.data(), gl_long.c_str(), "GLX_B");
  // The text is cut to EXTENSION_TEXT_SIZE - 1 characters, with the terminator in the last byte.
  EXPECT_EQ(std::string(text.data()).size(), EXTENSION_TEXT_SIZE - 1);
  EXPECT_EQ(text[EXTENSION_TEXT_SIZE - 1], '\0');
  EXPECT_EQ(text[EXTENSION_TEXT_SIZE], 'Z');

  const std::string gl_near(EXTENSION_TEXT_SIZE - 4, 'y');
  FillExtensionText(text.data(), (gl_near + " ").c_str(), "GLX_B GLX_C");
  // The GL part plus its space takes EXTENSION_TEXT_SIZE - 3 characters. Only "GL" of the second
  // string fits, which makes the total EXTENSION_TEXT_SIZE - 1.
  EXPECT_EQ(std::string(text.data()), gl_near + " GL");
  EXPECT_EQ(text[EXTENSION_TEXT_SIZE], 'Z');

  // With both strings null, the result is an empty string.
  FillExtensionText(text.data(), nullptr, nullptr);
  EXPECT_STREQ(text.data(), "");
}

}  // namespace
}  // namespace kx::gfx
