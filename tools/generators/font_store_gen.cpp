// SPDX-License-Identifier: GPL-2.0-or-later
// Builds the compressed font store (three code page 437 fonts and four default palettes) from
// the PSF console fonts of Debian's console-data package and writes it as a C++ source.
//
// Regenerate the committed source after changing this tool:
//   cmake --build build --target font_store_stream
// which runs
//   build/tools/generators/font_store_gen /usr/share/consolefonts gfx/font_store_stream.cpp
// The test font_store_stream_reproducible runs it with --check against the committed file.
//
// Sources: default8x9 (the 8x8 glyphs in its top eight rows; the ninth row only repeats the
// eighth on line and block glyphs) and default8x16, both mapped to code page 437 through their
// Unicode tables; cp865-8x14, which is in code page 865 order and differs from 437 only at 155,
// 157 and 175, whose 437 glyphs (cent, yen, right guillemet) come from cp850-8x14.
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/code_page_437.h"

namespace {

constexpr int kStoreSize = 10742;
constexpr int kEndCode = 4095;
constexpr int kLastCode = 4094;
constexpr int kExitSkip = 77;  // source fonts not installed (CTest's skip code)


struct PsfFont {
  int height = 0;
  std::vector<std::vector<uint8_t>> glyphs;     // rows, most significant bit leftmost
  std::vector<std::vector<uint32_t>> unicode;   // per glyph, empty without a table
};

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "font_store_gen: %s\n", message.c_str());
  std::exit(1);
}

bool ReadGzip(const std::string& path, std::vector<uint8_t>* out) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  uint8_t buffer[8192];
  int n;
  while ((n = gzread(file, buffer, sizeof buffer)) > 0) out->insert(out->end(), buffer, buffer + n);
  const bool ok = n == 0;
  gzclose(file);
  return ok;
}

// PSF version 1: magic 36 04, mode, glyph height; 256 or 512 glyphs of one byte a row; with
// mode bit 1 a Unicode table of 16-bit entries, FFFE opening a sequence, FFFF ending a glyph.
PsfFont LoadPsf1(const std::string& path) {
  std::vector<uint8_t> d;
  if (!ReadGzip(path, &d)) Fail("cannot read " + path);
  if (d.size() < 4 || d[0] != 0x36 || d[1] != 0x04) Fail(path + ": not a PSF version 1 font");
  PsfFont font;
  const int mode = d[2];
  font.height = d[3];
  const size_t count = (mode & 1) ? 512 : 256;
  size_t pos = 4;
  if (font.height == 0 || d.size() < pos + count * font.height) Fail(path + ": truncated glyphs");
  for (size_t i = 0; i < count; ++i, pos += font.height)
    font.glyphs.emplace_back(d.begin() + pos, d.begin() + pos + font.height);
  if (mode & 6) {
    font.unicode.resize(count);
    for (size_t i = 0; i < count; ++i) {
      bool in_sequence = false;
      for (;;) {
        if (pos + 2 > d.size()) Fail(path + ": truncated Unicode table");
        const uint32_t v = d[pos] | (d[pos + 1] << 8);
        pos += 2;
        if (v == 0xFFFF) break;
        if (v == 0xFFFE) in_sequence = true;
        else if (!in_sequence) font.unicode[i].push_back(v);
      }
    }
  }
  return font;
}

uint8_t ReverseBits(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (b & (1 << i)) r |= static_cast<uint8_t>(0x80 >> i);
  return r;
}

// Code page 437 order through the font's Unicode table; the glyph at the code's own index wins
// when several glyphs list the same character.
std::vector<std::vector<uint8_t>> MapByUnicode(const PsfFont& font, const std::string& name) {
  if (font.unicode.empty()) Fail(name + ": no Unicode table");
  std::vector<std::vector<uint8_t>> out(256);
  for (int code = 0; code < 256; ++code) {
    if (code == 0) {
      out[0].assign(font.height, 0);
      continue;
    }
    const uint32_t want = kx::rt::UnicodeOfCp437(static_cast<uint8_t>(code));
    auto lists = [&](size_t g) {
      for (uint32_t u : font.unicode[g])
        if (u == want) return true;
      return false;
    };
    size_t found = font.glyphs.size();
    if (lists(code)) found = code;
    for (size_t g = 0; g < font.glyphs.size() && found == font.glyphs.size(); ++g)
      if (lists(g)) found = g;
    if (found == font.glyphs.size()) {
      char buf[64];
      std::snprintf(buf, sizeof buf, ": no glyph for code %d (U+%04X)", code, want);
      Fail(name + buf);
    }
    out[code] = font.glyphs[found];
  }
  return out;
}

// Appends `rows` rows of every glyph, least significant bit leftmost.
void AppendFont(const std::vector<std::vector<uint8_t>>& glyphs, int rows,
                std::vector<uint8_t>* store) {
  for (const auto& glyph : glyphs)
    for (int r = 0; r < rows; ++r) store->push_back(ReverseBits(glyph[r]));
}

void CheckFont(const uint8_t* font, int height, const char* name) {
  for (int r = 0; r < height; ++r)
    if (font[219 * height + r] != 0xFF) Fail(std::string(name) + ": glyph 219 is not solid");
  for (int code : {0, 32, 255})
    for (int r = 0; r < height; ++r)
      if (font[code * height + r] != 0) Fail(std::string(name) + ": a blank glyph has pixels");
}

uint8_t Level(int v) { return static_cast<uint8_t>(v * 255 / 63); }

void AppendRgb(std::vector<uint8_t>* store, int r, int g, int b) {
  store->push_back(static_cast<uint8_t>(r));
  store->push_back(static_cast<uint8_t>(g));
  store->push_back(static_cast<uint8_t>(b));
}

constexpr int kPalette16[16][3] = {
    {0, 0, 0},      {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
    {170, 0, 0},    {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
    {85, 85, 85},   {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
    {255, 85, 85},  {255, 85, 255},  {255, 255, 85},  {255, 255, 255},
};

void AppendPalettes(std::vector<uint8_t>* store) {
  AppendRgb(store, 0, 0, 0);
  AppendRgb(store, 255, 255, 255);

  for (const auto& c : kPalette16) AppendRgb(store, c[0], c[1], c[2]);

  static constexpr int kTwoBit[4] = {0, 85, 170, 255};
  for (int i = 0; i < 64; ++i) {
    const int r = 2 * ((i >> 2) & 1) + ((i >> 5) & 1);
    const int g = 2 * ((i >> 1) & 1) + ((i >> 4) & 1);
    const int b = 2 * (i & 1) + ((i >> 3) & 1);
    AppendRgb(store, kTwoBit[r], kTwoBit[g], kTwoBit[b]);
  }

  for (const auto& c : kPalette16) AppendRgb(store, c[0], c[1], c[2]);
  static constexpr int kGrey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int v : kGrey) AppendRgb(store, Level(v), Level(v), Level(v));
  static constexpr int kRings[9][5] = {
      {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
  };
  for (const auto& ring : kRings) {
    const int lo = ring[0], hi = ring[4];
    const int up[4] = {ring[0], ring[1], ring[2], ring[3]};    // lo, a, b, c
    const int down[4] = {ring[4], ring[3], ring[2], ring[1]};  // hi, c, b, a
    auto put = [&](int r, int g, int b) { AppendRgb(store, Level(r), Level(g), Level(b)); };
    for (int v : up) put(v, lo, hi);    // blue towards magenta
    for (int v : down) put(hi, lo, v);  // magenta towards red
    for (int v : up) put(hi, v, lo);    // red towards yellow
    for (int v : down) put(v, hi, lo);  // yellow towards green
    for (int v : up) put(lo, hi, v);    // green towards cyan
    for (int v : down) put(lo, v, hi);  // cyan back towards blue
  }
  for (int i = 0; i < 8; ++i) AppendRgb(store, 0, 0, 0);
}

// Greedy LZW: codes 0-255 are bytes, 256-4094 are defined one per code written after the
// first, the dictionary freezes when 4094 is taken, 4095 ends the data. No clear code.
std::vector<uint16_t> LzwEncode(const std::vector<uint8_t>& data) {
  std::vector<uint16_t> codes;
  if (data.empty()) Fail("nothing to compress");
  std::vector<uint16_t> child(4096 * 256, 0);  // (code, byte) -> code, 0 = none
  int next_code = 256;
  uint32_t w = data[0];
  for (size_t i = 1; i < data.size(); ++i) {
    const uint8_t c = data[i];
    const uint16_t extended = child[w * 256 + c];
    if (extended != 0) {
      w = extended;
      continue;
    }
    codes.push_back(static_cast<uint16_t>(w));
    if (next_code <= kLastCode) child[w * 256 + c] = static_cast<uint16_t>(next_code++);
    w = c;
  }
  codes.push_back(static_cast<uint16_t>(w));
  codes.push_back(kEndCode);
  return codes;
}

// Two codes in three bytes: low code in byte 0 and the low nibble of byte 1, high code in the
// high nibble of byte 1 and byte 2. An odd last code takes two bytes.
std::vector<uint8_t> PackCodes(const std::vector<uint16_t>& codes) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < codes.size(); i += 2) {
    const uint16_t a = codes[i];
    out.push_back(static_cast<uint8_t>(a & 0xFF));
    if (i + 1 < codes.size()) {
      const uint16_t b = codes[i + 1];
      out.push_back(static_cast<uint8_t>((a >> 8) | ((b & 0x0F) << 4)));
      out.push_back(static_cast<uint8_t>(b >> 4));
    } else {
      out.push_back(static_cast<uint8_t>(a >> 8));
    }
  }
  return out;
}

std::string RenderSource(const std::vector<uint8_t>& stream) {
  std::ostringstream s;
  s << "// SPDX-License-Identifier: GPL-2.0-or-later\n"
       "// The font store (fonts and default palettes) in its compressed form, " << stream.size()
    << " bytes.\n"
       "// Generated by tools/generators/font_store_gen from the console fonts of console-data; do not edit.\n"
       "#include \"gfx/font_store.h\"\n\n"
       "namespace kx::gfx {\n\n"
       "extern const uint8_t FontStoreStream[] = {\n";
  for (size_t i = 0; i < stream.size(); i += 12) {
    s << "   ";
    for (size_t j = i; j < i + 12 && j < stream.size(); ++j) {
      char buf[8];
      std::snprintf(buf, sizeof buf, " 0x%02X,", stream[j]);
      s << buf;
    }
    s << "\n";
  }
  s << "};\n"
       "extern const size_t FontStoreStreamSize = sizeof FontStoreStream;\n\n"
       "}  // namespace kx::gfx\n";
  return s.str();
}

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 4 && std::strcmp(argv[1], "--check") == 0;
  if (argc != 3 && !check) {
    std::fprintf(stderr, "usage: font_store_gen [--check] FONT_DIR OUTPUT.cpp\n");
    return 2;
  }
  const std::string dir = argv[argc - 2];
  const std::string output = argv[argc - 1];
  const std::string f8 = dir + "/default8x9.psf.gz";
  const std::string f14 = dir + "/cp865-8x14.psf.gz";
  const std::string f14_850 = dir + "/cp850-8x14.psf.gz";
  const std::string f16 = dir + "/default8x16.psf.gz";
  for (const std::string& path : {f8, f14, f14_850, f16}) {
    if (!Exists(path)) {
      std::fprintf(stderr, "font_store_gen: %s missing (package console-data)\n", path.c_str());
      return kExitSkip;
    }
  }

  const PsfFont font8 = LoadPsf1(f8);
  const PsfFont font14 = LoadPsf1(f14);
  const PsfFont font14_850 = LoadPsf1(f14_850);
  const PsfFont font16 = LoadPsf1(f16);
  if (font8.height < 8 || font14.height != 14 || font14_850.height != 14 || font16.height != 16)
    Fail("unexpected glyph heights in the source fonts");

  std::vector<uint8_t> store;
  AppendFont(MapByUnicode(font8, f8), 8, &store);
  std::vector<std::vector<uint8_t>> glyphs14(font14.glyphs.begin(), font14.glyphs.begin() + 256);
  glyphs14[155] = font14_850.glyphs[189];  // cent
  glyphs14[157] = font14_850.glyphs[190];  // yen
  glyphs14[175] = font14_850.glyphs[175];  // right guillemet
  AppendFont(glyphs14, 14, &store);
  AppendFont(MapByUnicode(font16, f16), 16, &store);
  AppendPalettes(&store);
  if (store.size() != kStoreSize) Fail("store is " + std::to_string(store.size()) + " bytes");

  static constexpr uint8_t kCapitalA[8] = {0x0C, 0x1E, 0x33, 0x33, 0x3F, 0x33, 0x33, 0x00};
  if (std::memcmp(store.data() + 65 * 8, kCapitalA, 8) != 0) Fail("8x8 glyph 65 is not the A");
  CheckFont(store.data(), 8, "8x8");
  CheckFont(store.data() + 2048, 14, "8x14");
  CheckFont(store.data() + 5632, 16, "8x16");

  const std::string source = RenderSource(PackCodes(LzwEncode(store)));
  if (check) {
    std::ifstream in(output, std::ios::binary);
    if (!in) Fail("cannot read " + output);
    std::ostringstream existing;
    existing << in.rdbuf();
    if (existing.str() != source) {
      std::fprintf(stderr, "font_store_gen: %s differs from what the fonts give\n", output.c_str());
      return 1;
    }
    return 0;
  }
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out << source;
  out.close();
  if (!out) Fail("cannot write " + output);
  return 0;
}
