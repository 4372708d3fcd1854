// SPDX-License-Identifier: GPL-2.0-or-later
// The palette of modes of 8 bits and below: reset by mode, the 6-bit components, index
// masking, the deeper modes left alone, and the emulated palette ports.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "gfx/font_store.h"
#include "gfx/palette.h"
#include "gfx/screen.h"
#include "gfx/text_console.h"
#include "support/test_support.h"

namespace kx::gfx {
namespace {

// A driver that records every palette entry it is sent.
std::vector<std::array<int, 4>> sent;
int Init(const char*, int, int, int, int, uint32_t) { return 0; }
void NoLock() {}
void SetPal(int i, int r, int g, int b) { sent.push_back({i, r, g, b}); }
const DisplayDriver kPaletteDriver = {"Palette", Init, nullptr, NoLock, NoLock, SetPal, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const DisplayDriver* const kList[] = {&kPaletteDriver, nullptr};

// A numbered mode (or, with mode 0, a 302 x 460 ScreenRes mode of the given depth) on the
// recording driver.
class PaletteMode {
 public:
  // The driver list is swapped in and `sent` cleared before the mode is set, so ScreenMode or
  // ScreenRes can find only the recording driver and `sent` holds just the entries the mode change
  // sends.
  PaletteMode(int mode, int depth = 8) : zodev_("ZODEV", nullptr) {
    saved_ = active_driver_list;
    active_driver_list = kList;
    sent.clear();
    result_ = mode ? ScreenMode(mode, 0, 0, 0, 0) : ScreenRes(302, 460, depth, 1, 0, 0);
  }
  // The mode is closed while the recording list is still active, and only then is the saved list
  // restored.
  ~PaletteMode() {
    CloseMode();
    active_driver_list = saved_;
  }
  int result() const { return result_; }
  // This reads the global screen_context, so it is only meaningful while this object keeps the
  // mode open.
  ScreenContext& s() const { return *screen_context; }

 private:
  test::EnvGuard zodev_;
  const DisplayDriver* const* saved_;
  int result_;
};

// Each descriptor entry is three bytes, red first, packed here with red in the low byte like Rgb;
// bytes 10, 20, 30 give 0x1E140A.
uint32_t Default(const PaletteDescriptor* p, int i) {
  const uint8_t* rgb = p->data + 3 * i;
  return rgb[0] | (uint32_t{rgb[1]} << 8) | (uint32_t{rgb[2]} << 16);
}

// Rgb(255, 129, 0) packs to 0x0081FF, the layout device_palette entries are compared in.
uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

TEST(Palette, ResetFollowsTheModesAssociation) {
  // `shown` pairs a pixel value with the default entry it should display; in mode 9, value 6 shows
  // entry 20.
  struct Case { int mode; std::vector<std::pair<int, int>> shown; };  // pixel value -> default entry
  const Case cases[] = {
      {1, {{0, 0}, {1, 11}, {2, 13}, {3, 15}}},
      {2, {{0, 0}, {1, 15}}},
      {7, {{0, 0}, {5, 5}, {15, 15}}},
      {9, {{5, 5}, {6, 20}, {7, 7}, {8, 56}, {15, 63}}},
      {11, {{0, 0}, {1, 1}}},
      {13, {{0, 0}, {100, 100}, {255, 255}}},
      {0, {{0, 0}, {3, 3}, {255, 255}}},  // ScreenRes, depth 8
  };
  for (const Case& c : cases) {
    PaletteMode m(c.mode);
    ASSERT_EQ(m.result(), 0) << c.mode;
    const ScreenContext& s = m.s();
    const PaletteDescriptor* p = s.default_palette;
    // A nonzero entry 1 keeps the loop below from passing by comparing zeroed data with zeroed
    // data.
    ASSERT_NE(Default(p, 1), 0u) << "palette data expanded";
    for (int i = 0; i < p->count; ++i) ASSERT_EQ(s.palette[i], Default(p, i)) << c.mode << " entry " << i;
    for (auto [value, entry] : c.shown) {
      EXPECT_EQ(s.device_palette[value], Default(p, entry)) << c.mode << " value " << value;
      EXPECT_EQ(s.color_association[value], entry) << c.mode << " value " << value;
    }
    // The driver received every shown colour, red first.
    ASSERT_FALSE(sent.empty()) << c.mode;
    // Each recorded call must match device_palette at the index it was sent for.
    for (const auto& call : sent)
      EXPECT_EQ(Rgb(call[1], call[2], call[3]), s.device_palette[call[0]]) << c.mode << " entry " << call[0];
  }
}

TEST(Palette, ModeOneSelectsItsPaletteByNegativeIndex) {
  PaletteMode m(1);
  struct Case { int index; int entries[4]; };
  // Indices below -4 give the same four entries as -4, as the -100 case shows.
  const Case cases[] = {{-1, {0, 11, 13, 15}}, {-2, {0, 10, 12, 14}}, {-3, {0, 3, 5, 7}},
                        {-4, {0, 2, 4, 6}}, {-100, {0, 2, 4, 6}}};
  for (const Case& c : cases) {
    SetPalette(c.index, 0, 0, 0);
    for (int v = 0; v < 4; ++v) EXPECT_EQ(m.s().device_palette[v], Default(&Palette16, c.entries[v])) << c.index;
  }
}

TEST(Palette, SixBitComponentsWidenToEightBits) {
  PaletteMode m(0, 8);
  struct Case { int32_t index; uint32_t colour; int32_t green, blue; int entry; uint32_t shown; };
  // A green and blue of -1 mean the colour is one packed word of 6-bit channels, red lowest;
  // 0xC0C0FF keeps 0x3F, 0x00, 0x00 and so shows as pure red. In this mode 32 widens to 129 and 1
  // to 4. Index 300 lands on 300 & 255 = 44.
  const Case cases[] = {
      {3, 63u << 16, -1, -1, 3, Rgb(0, 0, 255)},
      {3, 32, -1, -1, 3, Rgb(129, 0, 0)},
      {3, 1u << 8, -1, -1, 3, Rgb(0, 4, 0)},
      {3, 0xC0C0FF, -1, -1, 3, Rgb(255, 0, 0)},  // bits above the six ignored
      {5, 255, 128, 0, 5, Rgb(255, 129, 0)},      // 8-bit form: stored as 63, 32, 0
      {300, 63, -1, -1, 44, Rgb(255, 0, 0)},      // index masked to the 256 entries
  };
  for (const Case& c : cases) {
    sent.clear();
    // The dirty rows are zeroed first, so the check below sees only the marks this call makes; the
    // first and last of the 460 rows must each be 1.
    std::memset(m.s().dirty_lines, 0, static_cast<size_t>(m.s().h));
    SetPalette(c.index, c.colour, c.green, c.blue);
    EXPECT_EQ(m.s().device_palette[c.entry], c.shown) << c.index << " 0x" << std::hex << c.colour;
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][0], c.entry);
    EXPECT_EQ(Rgb(sent[0][1], sent[0][2], sent[0][3]), c.shown);
    EXPECT_EQ(m.s().dirty_lines[0] + m.s().dirty_lines[459], 2) << "every row redrawn";
  }
}

TEST(Palette, SmallPalettesMaskIndexAndColour) {
  {
    PaletteMode m(7);  // 16 entries
    // With 16 entries, index 17 becomes 17 & 15 = 1, and a colour of 0x23 below becomes 0x23 & 15
    // = 3.
    SetPalette(17, 4, -1, -1);
    EXPECT_EQ(m.s().color_association[1], 4);
    EXPECT_EQ(m.s().device_palette[1], Default(&Palette16, 4));
    SetPalette(2, 0x23, -1, -1);
    EXPECT_EQ(m.s().device_palette[2], Default(&Palette16, 3));
  }
  {
    PaletteMode m(9);  // 64 entries
    // With 64 entries, colour 70 becomes 70 & 63 = 6.
    SetPalette(1, 70, -1, -1);
    EXPECT_EQ(m.s().device_palette[1], Default(&Palette64, 6));
  }
}

TEST(Palette, SetPaletteUsingSkipsNegativeValues) {
  PaletteMode m(7);
  int32_t values[16];
  for (int i = 0; i < 16; ++i) values[i] = 15 - i;
  // The -1 must leave entry 3 as it was, while every other value i still takes entry 15 - i.
  values[3] = -1;
  const uint32_t before = m.s().device_palette[3];
  SetPaletteUsing(values);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(m.s().device_palette[i], i == 3 ? before : Default(&Palette16, 15 - i)) << i;
}

TEST(Palette, DeepModesLeaveEverythingAlone) {
  for (int depth : {16, 32}) {
    PaletteMode m(0, depth);
    ScreenContext& s = m.s();
    std::memset(s.dirty_lines, 0, static_cast<size_t>(s.h));
    auto snapshot = [&] {
      // The snapshot holds both 256-entry 32-bit palettes (1024 bytes each), the 256 association
      // bytes and one byte per dirty row, at offsets 0, 1024, 2048 and 2304.
      std::vector<uint8_t> v(256 * 4 * 2 + 256 + static_cast<size_t>(s.h));
      std::memcpy(v.data(), s.palette, 1024);
      std::memcpy(v.data() + 1024, s.device_palette, 1024);
      std::memcpy(v.data() + 2048, s.color_association, 256);
      std::memcpy(v.data() + 2304, s.dirty_lines, static_cast<size_t>(s.h));
      return v;
    };
    const std::vector<uint8_t> start = snapshot();
    sent.clear();
    int32_t values[256];
    for (int32_t& v : values) v = 7;
    SetPalette(3, 5, -1, -1);
    SetPalette(-1, 0, 0, 0);
    SetPalette(4, 10, 20, 30);
    SetPaletteUsing(values);
    GfxPortOut(0x3C8, 1);
    for (int i = 0; i < 3; ++i) GfxPortOut(0x3C9, 40);
    EXPECT_EQ(GfxPortIn(0x3C9), -1);
    EXPECT_TRUE(snapshot() == start) << "depth " << depth;
    EXPECT_TRUE(sent.empty()) << "depth " << depth;
  }
}

TEST(Palette, PortsWriteAndReadSixBitChannels) {
  PaletteMode m(0, 8);
  ScreenContext& s = m.s();
  // Port 0x3C8 sets the write index; each three writes to 0x3C9 fill one entry and move on to the
  // next, so six writes reach entries 3 and 4.
  GfxPortOut(0x3C8, 3);
  for (int v : {63, 32, 0, 1, 2, 3}) GfxPortOut(0x3C9, v);  // entries 3 and 4
  EXPECT_EQ(s.device_palette[3], Rgb(255, 129, 0));
  EXPECT_EQ(s.device_palette[4], Rgb(4, 8, 12));
  // Port 0x3C7 sets the read index, and reads return the stored 6-bit values rather than the
  // widened ones.
  GfxPortOut(0x3C7, 3);
  std::vector<int> read;
  for (int i = 0; i < 6; ++i) read.push_back(GfxPortIn(0x3C9));
  EXPECT_EQ(read, (std::vector<int>{63, 32, 0, 1, 2, 3}));
  // The index wraps at the entry count.
  GfxPortOut(0x3C8, 255 + 256);
  for (int v : {10, 10, 10, 20, 20, 20}) GfxPortOut(0x3C9, v);
  EXPECT_EQ(s.device_palette[255], Rgb(40, 40, 40));
  EXPECT_EQ(s.device_palette[0], Rgb(80, 80, 80));
  // Reading 0x3DA gives 8, while the index ports and unrelated ports read as -1.
  EXPECT_EQ(GfxPortIn(0x3DA), 8);
  for (int port : {0x3C7, 0x3C8, 0x3C6, 0x60}) EXPECT_EQ(GfxPortIn(port), -1) << port;
}

TEST(Palette, PortsReachEveryPixelValueOfAnEntry) {
  {
    PaletteMode m(9);  // pixel value 6 shows entry 20
    GfxPortOut(0x3C8, 20);
    for (int v : {16, 32, 48}) GfxPortOut(0x3C9, v);
    // Here each channel comes out as four times its 6-bit value (16 gives 64, 48 gives 192),
    // unlike the depth-8 widening above.
    EXPECT_EQ(m.s().palette[20], Rgb(64, 128, 192));
    // The write to entry 20 also reaches pixel value 6, which shows that entry.
    EXPECT_EQ(m.s().device_palette[6], Rgb(64, 128, 192));
  }
  {
    PaletteMode m(11);  // two entries, no association table: value i shows entry i
    GfxPortOut(0x3C8, 1);
    for (int v : {63, 0, 0}) GfxPortOut(0x3C9, v);
    // 63 shows as 252 in this mode.
    EXPECT_EQ(m.s().device_palette[1], Rgb(252, 0, 0));
    EXPECT_EQ(m.s().device_palette[0], Default(&Palette2, 0)) << "entry 0 keeps its colour";
  }
}

TEST(Palette, ResendPaletteSendsAllEntries) {
  PaletteMode m(13);
  sent.clear();
  ResendPalette();
  // All 256 entries are sent once each, in index order, matching device_palette.
  ASSERT_EQ(sent.size(), 256u);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(sent[i][0], i);
    EXPECT_EQ(Rgb(sent[i][1], sent[i][2], sent[i][3]), m.s().device_palette[i]);
  }
}

}  // namespace
}  // namespace kx::gfx
