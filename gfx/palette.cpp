// SPDX-License-Identifier: GPL-2.0-or-later
// The palette of modes of 8 bits and below: the master palette, the colours shown, and the
// association of pixel values with master entries.
#include "gfx/palette.h"

#include <cstring>

#include "gfx/font_store.h"
#include "gfx/screen.h"

namespace kx::gfx {

namespace {

constexpr uint8_t kAssocMode1[4][4] = {{0, 11, 13, 15}, {0, 10, 12, 14}, {0, 3, 5, 7}, {0, 2, 4, 6}};
constexpr uint8_t kAssocMode2[2] = {0, 15};
constexpr uint8_t kAssocMode7[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr uint8_t kAssocMode9[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

uint32_t DefaultColour(const PaletteDescriptor* p, int i) {
  const uint8_t* rgb = p->data + 3 * i;
  return rgb[0] | (uint32_t{rgb[1]} << 8) | (uint32_t{rgb[2]} << 16);
}

void Show(ScreenContext* s, int index, uint32_t colour) {
  s->device_palette[index] = colour;
  if (s->driver->set_palette)
    s->driver->set_palette(index, colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

void MarkAllRows(ScreenContext* s) { MarkWholeRowsDirty(s, 0, s->h - 1); }

}  // namespace

void SetPaletteEntry(int32_t index, uint32_t colour) {
  ScreenContext* s = screen_context;
  // The mask takes count - 1, so with 16 entries index 17 wraps to 1; this only wraps cleanly when
  // count is a power of two.
  const int32_t mask = s->default_palette->count - 1;
  index &= mask;
  uint32_t shown;
  if (s->default_palette == &Palette256) {
    // Each byte of colour carries a 6-bit component, scaled up to 8 bits: 63 gives 255, 32 gives
    // 32 * 255 / 63 = 129. This branch leaves color_association unchanged.
    const uint32_t r = (colour & 0x3F) * 255 / 63;
    const uint32_t g = ((colour >> 8) & 0x3F) * 255 / 63;
    const uint32_t b = ((colour >> 16) & 0x3F) * 255 / 63;
    shown = r | (g << 8) | (b << 16);
  } else {
    // Here colour names a master entry, not a colour: with 16 entries, 20 selects entry 4, which
    // pixel value index now shows.
    const uint32_t entry = colour & static_cast<uint32_t>(mask);
    s->color_association[index] = static_cast<uint8_t>(entry);
    shown = s->palette[entry];
  }
  Show(s, index, shown);
}

void SetPalette(int32_t index, uint32_t colour, int32_t green, int32_t blue) {
  ScreenContext* s = screen_context;
  if (!s || s->depth > 8) return;
  ScreenLock();
  if (index >= 0) {
    if (green >= 0 && blue >= 0) {
      // Three separate 8-bit components are shifted down to 6 bits and packed: 255, 128, 0 becomes
      // 63 | 32 << 8.
      colour = (colour >> 2 & 0xFF) | ((static_cast<uint32_t>(green) >> 2) << 8) |
               ((static_cast<uint32_t>(blue) >> 2) << 16);
    }
    SetPaletteEntry(index, colour);
  } else {
    const uint8_t* table = nullptr;
    switch (s->mode_num) {
      // Index -1, -2 or -3 selects row 0, 1 or 2; any lower index selects row 3.
      case 1: table = kAssocMode1[index >= -3 ? -index - 1 : 3]; break;
      case 2: table = kAssocMode2; break;
      case 7: case 8: table = kAssocMode7; break;
      case 9: table = kAssocMode9; break;
      default: break;
    }
    const PaletteDescriptor* p = s->default_palette;
    // Every master entry is reset to its default, capped at 256.
    for (int i = 0; i < p->count && i < 256; ++i) {
      uint32_t c = DefaultColour(p, i);
      s->palette[i] = c;
      // Only pixel values the depth can hold get an association; the remaining entries just show
      // their defaults.
      if (i < (1 << s->depth)) {
        // Without a table pixel value i shows entry i; the association says so too, so that
        // a later change of entry i through the palette ports reaches pixel value i.
        s->color_association[i] = table ? table[i] : static_cast<uint8_t>(i);
        // palette[i] keeps entry i's own default, while pixel value i shows the default of its
        // mapped entry.
        if (table) c = DefaultColour(p, table[i]);
      }
      Show(s, i, c);
    }
  }
  // Every row is marked dirty so the next redraw uses the new colours.
  MarkAllRows(s);
  ScreenUnlock();
}

void SetPaletteUsing(const int32_t* values) {
  ScreenContext* s = screen_context;
  if (!s || s->depth > 8 || !values) return;
  ScreenLock();
  // A negative value leaves that pixel value unchanged; values must hold 1 << depth items.
  for (int i = 0; i < (1 << s->depth); ++i)
    if (values[i] >= 0) SetPaletteEntry(i, static_cast<uint32_t>(values[i]));
  MarkAllRows(s);
  ScreenUnlock();
}

void ResendPalette() {
  ScreenContext* s = screen_context;
  if (!s || !s->driver->set_palette) return;
  // All 256 shown colours are replayed from device_palette, whatever the depth.
  for (int i = 0; i < 256; ++i) {
    const uint32_t c = s->device_palette[i];
    s->driver->set_palette(i, c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  }
}

}  // namespace kx::gfx
