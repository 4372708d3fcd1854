// SPDX-License-Identifier: GPL-2.0-or-later
// The OpenGL driver's pixel-format request (GlSettings), its defaults, the framebuffer
// configuration attribute list built from it, and the extension text with its name search.
// No X11 or GL headers here: the list holds GLX attribute numbers as plain ints.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kx::gfx {

// 0 asks for a default; the defaults are written back and so stay for later mode sets.
struct GlSettings {
  int32_t color_bits;
  int32_t red_bits;
  int32_t green_bits;
  int32_t blue_bits;
  int32_t alpha_bits;
  int32_t depth_bits;
  int32_t stencil_bits;
  int32_t accum_bits;
  int32_t accum_red_bits;
  int32_t accum_green_bits;
  int32_t accum_blue_bits;
  int32_t accum_alpha_bits;
  int32_t num_samples;
};

// The process-wide request, all zero at program start.
extern GlSettings gl_settings;

// Fills the zero fields from the screen depth and the ModeFlags of the request.
void ApplyGlDefaults(GlSettings* s, int32_t screen_depth, uint32_t mode_flags);

inline constexpr int GL_ATTRIBUTE_WORDS = 64;

// Builds the glXChooseFBConfig list (attribute/value pairs ended by 0) into list, which has
// room for GL_ATTRIBUTE_WORDS words. Returns the index of the GLX_SAMPLES value word, or -1
// when no samples are requested.
int BuildGlAttributes(const GlSettings& s, int* list);

// One framebuffer configuration query on a list; true when it found one.
using GlConfigQuery = bool (*)(const int* list, void* context);

// Asks query for list; while it refuses and samples are requested, lowers the samples value
// by 2 and asks again as long as it stays 0 or above. True when a query succeeded (the list
// then holds the request that did); false means: use the plain fallback.
bool ChooseWithSampleLowering(int* list, int samples_index, GlConfigQuery query, void* context);

inline constexpr size_t EXTENSION_TEXT_SIZE = 16384;

// text (EXTENSION_TEXT_SIZE bytes): at most 16,383 characters of the GL extension string,
// then the GLX string as far as it fits; always ends with 0. Either string may be null.
void FillExtensionText(char* text, const char* gl_extensions, const char* glx_extensions);

// 1 when name occurs in text followed by the end of the text or a space, else 0.
int HasExtension(const char* text, const char* name);

}  // namespace kx::gfx
