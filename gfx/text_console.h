// SPDX-License-Identifier: GPL-2.0-or-later
// The text console of a graphics mode: text drawn into the work page with the built-in
// font, one text buffer per page, and the console routines the graphics hooks point at.
#pragma once
#include <cstdint>

#include "runtime/text_engine.h"

namespace kx::gfx {

// The text engine's write and scroll routines for the framebuffer; the window's state is
// the console's drawing state.
int32_t GfxWriteText(rt::TextWindow* window, const uint8_t* bytes, int32_t n);
void GfxScrollText(rt::TextWindow* window, int32_t left, int32_t top, int32_t right,
                   int32_t bottom, int32_t n);

int32_t GfxPrintBuffer(const void* text, int32_t length, int32_t mask);
int32_t GfxPrintBufferWide(const char16_t* text, int32_t length, int32_t mask);
int32_t GfxLocate(int32_t row, int32_t column, int32_t cursor);
int32_t GfxColor(uint32_t fg, uint32_t bg, int32_t flags);
// mode 0, 1, 2, or GFX_CLS_DEFAULT when the program gave none.
int32_t GfxCls(int32_t mode);
int32_t GfxWidth(int32_t columns, int32_t rows);
int32_t GfxGetX();
int32_t GfxGetY();
void GfxGetXY(int32_t* column, int32_t* row);
void GfxGetSize(int32_t* columns, int32_t* rows);
int32_t GfxPageSet(int32_t work, int32_t visible);
int32_t GfxPageCopy(int32_t source, int32_t destination);
int32_t GfxPortIn(int32_t port);
int32_t GfxPortOut(int32_t port, int32_t value);
int32_t GfxReadCell(int32_t column, int32_t row, int32_t want);

inline constexpr int32_t GFX_CLS_DEFAULT = static_cast<int32_t>(0xFFFF0000u);
// GfxColor flags.
inline constexpr int32_t COLOR_NO_FG = 0x1;
inline constexpr int32_t COLOR_NO_BG = 0x2;

}  // namespace kx::gfx
