// SPDX-License-Identifier: GPL-2.0-or-later
// The built-in fonts and default palettes, held compressed and expanded once.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kx::gfx {

struct FontDescriptor {
  int32_t width;
  int32_t height;
  const uint8_t* data;  // 256 glyphs, one byte a row, least significant bit leftmost
};

struct PaletteDescriptor {
  int32_t count;
  const uint8_t* data;  // count entries of R, G, B
};

inline constexpr int32_t FONT_STORE_SIZE = 10742;

extern const FontDescriptor Font8x8;
extern const FontDescriptor Font8x14;
extern const FontDescriptor Font8x16;
extern const PaletteDescriptor Palette2;
extern const PaletteDescriptor Palette16;
extern const PaletteDescriptor Palette64;
extern const PaletteDescriptor Palette256;

// The compressed store (generated from the console fonts) and its length in bytes.
extern const uint8_t FontStoreStream[];
extern const size_t FontStoreStreamSize;

// Decodes the stored stream into the store; does its work only the first time.
void ExpandFontStore();

// 12-bit LZW decoder. `size` is in-out: capacity on entry, bytes written on return.
// Returns 0 when the end code was reached, -1 otherwise.
int LzwDecode(const uint8_t* input, size_t input_size, uint8_t* output, size_t* size);

}  // namespace kx::gfx
