// The font store: the descriptors point into the expanded area.
#include "gfx/font_store.h"

namespace kx::gfx {

namespace {
uint8_t font_store[FONT_STORE_SIZE];
}  // namespace

const FontDescriptor Font8x8 = {8, 8, font_store};
const FontDescriptor Font8x14 = {8, 14, font_store + 2048};
const FontDescriptor Font8x16 = {8, 16, font_store + 5632};
const PaletteDescriptor Palette2 = {2, font_store + 9728};
const PaletteDescriptor Palette16 = {16, font_store + 9734};
const PaletteDescriptor Palette64 = {64, font_store + 9782};
const PaletteDescriptor Palette256 = {256, font_store + 9974};

// The stored stream and its decoder arrive with the font tables.
void ExpandFontStore() {}

}  // namespace kx::gfx
