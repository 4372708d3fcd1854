// SPDX-License-Identifier: GPL-2.0-or-later
// The 12-bit LZW decoder on hand-made and hostile streams, and the expanded font store.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gfx/font_store.h"

namespace kx::gfx {
namespace {

// The highest 12-bit code ends a stream, so dictionary entries stop at 4094.
constexpr uint16_t kEnd = 4095;

// Two codes in three bytes; an odd last code in two.
std::vector<uint8_t> Pack(const std::vector<uint16_t>& codes) {
  // Byte 0 holds the low 8 bits of a. Byte 1 holds a's high 4 bits in its low nibble and b's low 4
  // bits in its high nibble, and byte 2 holds b >> 4. Example: 'A' (0x41) and 4095 pack as 0x41,
  // 0xF0, 0xFF. An odd last code leaves the high nibble of byte 1 at zero.
  std::vector<uint8_t> out;
  for (size_t i = 0; i < codes.size(); i += 2) {
    const uint16_t a = codes[i];
    const uint16_t b = i + 1 < codes.size() ? codes[i + 1] : 0;
    out.push_back(static_cast<uint8_t>(a));
    out.push_back(static_cast<uint8_t>((a >> 8) | ((b & 0x0F) << 4)));
    if (i + 1 < codes.size()) out.push_back(static_cast<uint8_t>(b >> 4));
  }
  return out;
}

// A straightforward encoder of the same format, to round-trip data past the dictionary freeze.
std::vector<uint16_t> Encode(const std::vector<uint8_t>& data) {
  // child[w * 256 + byte] is the code for string w followed by byte. Zero means none, which works
  // because defined codes start at 256.
  std::vector<uint16_t> child(4096 * 256, 0);
  std::vector<uint16_t> codes;
  // Reads data[0], so the input must not be empty; every caller passes at least one byte.
  uint32_t next = 256, w = data[0];
  for (size_t i = 1; i < data.size(); ++i) {
    if (uint16_t e = child[w * 256 + data[i]]) {
      w = e;
      continue;
    }
    codes.push_back(static_cast<uint16_t>(w));
    // Codes 256..4094 give 3839 definitions; after that the encoder keeps emitting codes but adds
    // none, just as the decoder must.
    if (next <= 4094) child[w * 256 + data[i]] = static_cast<uint16_t>(next++);
    w = data[i];
  }
  codes.push_back(static_cast<uint16_t>(w));
  codes.push_back(kEnd);
  return codes;
}

struct Decoded {
  int result;
  std::string bytes;
};

// The input sits in a heap block of exactly its size so that a sanitizer sees any over-read;
// the output block is `capacity` bytes followed by guard bytes that must stay untouched.
Decoded Decode(const std::vector<uint8_t>& input, size_t capacity) {
  // The block holds exactly the input (one byte when it is empty), so reading past its end leaves
  // the allocation.
  std::unique_ptr<uint8_t[]> in(new uint8_t[input.size() ? input.size() : 1]);
  if (!input.empty()) std::memcpy(in.get(), input.data(), input.size());
  // The 16 bytes of 0xA5 past capacity are the guard that Decode checks.
  std::vector<uint8_t> out(capacity + 16, 0xA5);
  // In: the room available. Out: the bytes written, which must never exceed the room.
  size_t size = capacity;
  const int result = LzwDecode(in.get(), input.size(), out.data(), &size);
  EXPECT_LE(size, capacity);
  for (size_t i = capacity; i < out.size(); ++i) EXPECT_EQ(out[i], 0xA5) << "guard byte " << i;
  return {result, std::string(out.begin(), out.begin() + static_cast<long>(size))};
}

std::vector<uint8_t> StoredStream() {
  return {FontStoreStream, FontStoreStream + FontStoreStreamSize};
}

// For {'x', 256}, 256 is not yet defined when read, so it decodes as the previous string plus its
// first byte ("xx"), giving "xxx". For {'a', 'b', 256, 258}, 256 = "ab" and 258 is undefined: "ab"
// plus "a" gives "aba", so the output is "a b ab aba".
TEST(LzwDecode, HandMadeStreams) {
  struct Case {
    const char* name;
    std::vector<uint16_t> codes;
    int result;
    std::string bytes;
  };
  const Case cases[] = {
      {"one code then the end code", {'A', kEnd}, 0, "A"},
      {"code equal to next_code repeats the previous string and its first byte",
       {'x', 256, kEnd}, 0, "xxx"},
      {"defined codes and a not-yet-defined one", {'a', 'b', 256, 258, kEnd}, 0, "abababa"},
      {"three codes, the end code in the odd position", {'a', 'b', kEnd}, 0, "ab"},
      {"a first code beyond 255 writes its low byte", {0x141, 'B', kEnd}, 0, "AB"},
      {"no end code", {'a', 'b', 'c'}, -1, "abc"},
      // 256 first, then 256 defines itself as its own prefix; the next use runs in a circle.
      {"corrupt chain", {256, 256, 256, kEnd}, -1, std::string(4, '\0')},
  };
  for (const Case& c : cases) {
    // 100 bytes of room is more than any case needs, so only the stream decides the result.
    const Decoded d = Decode(Pack(c.codes), 100);
    EXPECT_EQ(d.result, c.result) << c.name;
    EXPECT_EQ(d.bytes, c.bytes) << c.name;
  }
}

// The first 'b' defines 256 = "ab", and each later 'b' defines one "bb" entry up to 4094. The
// capacity is exactly the expected size.
TEST(LzwDecode, DictionaryFreezesAfter3839Definitions) {
  // 'a' then 3839 codes 'b' define 256..4094; 'c' defines nothing; old entries still decode.
  std::vector<uint16_t> codes = {'a'};
  codes.insert(codes.end(), 3839, 'b');
  for (uint16_t c : {uint16_t{'c'}, uint16_t{4094}, uint16_t{256}, uint16_t{4000}, kEnd})
    codes.push_back(c);
  const std::string expected = "a" + std::string(3839, 'b') + "c" + "bb" + "ab" + "bb";
  const Decoded d = Decode(Pack(codes), expected.size());
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(d.bytes, expected);
}

TEST(LzwDecode, RoundTripsLongInputsPastTheFreeze) {
  std::mt19937 rng(7);
  // 1 and 2 bytes test the smallest streams; 200000 bytes over a 7-letter alphabet passes 3839
  // definitions early, so most of the data goes through the frozen dictionary.
  for (size_t length : {size_t{1}, size_t{2}, size_t{5000}, size_t{200000}}) {
    std::vector<uint8_t> data(length);
    for (auto& b : data) b = static_cast<uint8_t>("abcdXY\n"[rng() % 7]);
    const std::vector<uint16_t> codes = Encode(data);
    const Decoded d = Decode(Pack(codes), length);
    EXPECT_EQ(d.result, 0) << length;
    EXPECT_EQ(d.bytes, std::string(data.begin(), data.end())) << length;
  }
}

TEST(LzwDecode, OutputLimitWritesExactlyTheCapacity) {
  // The full decode must succeed first, so each shorter capacity is compared with a correct
  // prefix.
  const Decoded full = Decode(StoredStream(), FONT_STORE_SIZE);
  ASSERT_EQ(full.result, 0);
  for (size_t capacity : {size_t{0}, size_t{1}, size_t{2}, size_t{1000},
                          size_t{FONT_STORE_SIZE - 1}}) {
    const Decoded d = Decode(StoredStream(), capacity);
    EXPECT_EQ(d.result, -1) << capacity;
    EXPECT_EQ(d.bytes, full.bytes.substr(0, capacity)) << capacity;
  }
}

TEST(LzwDecode, TruncatedOrEmptyInputFails) {
  // Whatever was decoded before the input ran out stays written; without the end code the
  // result is still a failure, also when only the end code itself is missing.
  const std::vector<uint8_t> stream = StoredStream();
  const Decoded full = Decode(stream, FONT_STORE_SIZE);
  for (size_t keep : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, stream.size() / 2,
                      stream.size() - 2, stream.size() - 1}) {
    const Decoded d = Decode({stream.begin(), stream.begin() + static_cast<long>(keep)}, 20000);
    EXPECT_EQ(d.result, -1) << keep;
    EXPECT_EQ(d.bytes, full.bytes.substr(0, d.bytes.size())) << keep;
    // Fewer than 2 bytes cannot hold the 12 bits of a first code, so nothing is written.
    EXPECT_EQ(d.bytes.empty(), keep < 2) << keep;
  }
  size_t size = 10;
  uint8_t out[10];
  // Null input of length 0 fails and reports 0 bytes; a null size pointer fails too.
  EXPECT_EQ(LzwDecode(nullptr, 0, out, &size), -1);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(LzwDecode(FontStoreStream, FontStoreStreamSize, out, nullptr), -1);
}

TEST(LzwDecode, RandomBytesStayInBounds) {
  std::mt19937 rng(12345);
  // 3000 random inputs of up to 599 bytes, with capacities up to 4999. Decode checks the guard and
  // the size, and the result must be 0 or -1.
  for (int n = 0; n < 3000; ++n) {
    std::vector<uint8_t> input(rng() % 600);
    for (auto& b : input) b = static_cast<uint8_t>(rng());
    const Decoded d = Decode(input, rng() % 5000);
    EXPECT_TRUE(d.result == 0 || d.result == -1) << "case " << n;
  }
}

TEST(FontStore, StoredStreamExpandsToTheWholeStore) {
  // With 100 spare bytes, success shows the stream's own length is exactly FONT_STORE_SIZE.
  const Decoded d = Decode(StoredStream(), FONT_STORE_SIZE + 100);
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(d.bytes.size(), size_t{FONT_STORE_SIZE});

  // Fills the store that Font8x8.data points into.
  ExpandFontStore();
  ExpandFontStore();  // a second call leaves the store as it is
  EXPECT_EQ(std::memcmp(Font8x8.data, d.bytes.data(), FONT_STORE_SIZE), 0);
}

TEST(FontStore, DescriptorsAndGlyphs) {
  ExpandFontStore();
  struct FontCase {
    const FontDescriptor& font;
    int height;
    ptrdiff_t offset;
  };
  // Each font holds 256 glyphs: 8x14 starts after 256 * 8 = 2048 bytes, and 8x16 after 2048 + 256
  // * 14 = 5632.
  for (const FontCase& c : {FontCase{Font8x8, 8, 0}, FontCase{Font8x14, 14, 2048},
                            FontCase{Font8x16, 16, 5632}}) {
    EXPECT_EQ(c.font.width, 8);
    EXPECT_EQ(c.font.height, c.height);
    EXPECT_EQ(c.font.data - Font8x8.data, c.offset);
    for (int r = 0; r < c.height; ++r) {
      // Glyph g's row r sits at g * height + r. In each font glyph 219 is all set bits and glyph
      // 32 is all clear.
      EXPECT_EQ(c.font.data[219 * c.height + r], 0xFF) << c.height << " row " << r;
      EXPECT_EQ(c.font.data[32 * c.height + r], 0x00) << c.height << " row " << r;
    }
  }
  // Least significant bit leftmost: the A's apex sits in bits 2-3, its legs in bits 0-1, 4-5.
  const uint8_t a[8] = {0x0C, 0x1E, 0x33, 0x33, 0x3F, 0x33, 0x33, 0x00};
  EXPECT_EQ(std::memcmp(Font8x8.data + 65 * 8, a, 8), 0);
}

TEST(FontStore, Palettes) {
  ExpandFontStore();
  struct Entry {
    const PaletteDescriptor& palette;
    int index;
    uint8_t r, g, b;
  };
  const Entry entries[] = {
      {Palette2, 0, 0, 0, 0},          {Palette2, 1, 255, 255, 255},
      {Palette16, 6, 170, 85, 0},      {Palette16, 9, 85, 85, 255},
      {Palette64, 6, 170, 170, 0},     {Palette64, 0x38, 85, 85, 85},
      {Palette64, 63, 255, 255, 255},  {Palette256, 6, 170, 85, 0},
      {Palette256, 32, 0, 0, 255},     {Palette256, 33, 64, 0, 255},
      {Palette256, 36, 255, 0, 255},   {Palette256, 40, 255, 0, 0},
      {Palette256, 44, 255, 255, 0},   {Palette256, 48, 0, 255, 0},
      {Palette256, 52, 0, 255, 255},   {Palette256, 55, 0, 64, 255},
      {Palette256, 56, 125, 125, 255}, {Palette256, 104, 0, 0, 113},
      {Palette256, 247, 44, 48, 64},   {Palette256, 248, 0, 0, 0},
      {Palette256, 255, 0, 0, 0},
  };
  for (const Entry& e : entries) {
    // Entries are 3 bytes each, in R, G, B order.
    const uint8_t* p = e.palette.data + 3 * e.index;
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2]}), (std::vector<int>{e.r, e.g, e.b}))
        << "palette of " << e.palette.count << ", entry " << e.index;
  }
  const int grey[16] = {0, 20, 32, 44, 56, 68, 80, 97, 113, 129, 145, 161, 182, 202, 226, 255};
  // Entries 16..31 of Palette256 hold a grey ramp with equal channels.
  for (int i = 0; i < 16; ++i)
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(Palette256.data[3 * (16 + i) + ch], grey[i]) << i;
  // The first 16 entries (48 bytes) of Palette256 equal Palette16.
  EXPECT_EQ(std::memcmp(Palette256.data, Palette16.data, 48), 0);
  // Palette256's 768 bytes end exactly at the end of the store, so it is the store's last part.
  EXPECT_EQ(Palette256.data + 768 - Font8x8.data, FONT_STORE_SIZE);
}

}  // namespace
}  // namespace kx::gfx
