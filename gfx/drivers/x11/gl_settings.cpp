// SPDX-License-Identifier: GPL-2.0-or-later
// GlSettings defaults, the framebuffer configuration list and the extension text.
#include "gfx/drivers/x11/gl_settings.h"

#include <GL/glx.h>

#include <cstring>

#include "gfx/drivers/driver.h"

namespace kx::gfx {

GlSettings gl_settings;

namespace {
constexpr int32_t kChannelBits[4] = {0, 5, 8, 8};
constexpr int32_t kAlphaBits[4] = {0, 0, 0, 8};

// Size class of a total bit count: 0 up to 8 bits, 1 up to 16, 2 up to 24, 3 above.
int SizeClass(int32_t bits) {
  const int k = (bits + 7) / 8 - 1;
  return k > 3 ? 3 : k;
}

void Default(int32_t* field, int32_t value) {
  if (*field == 0) *field = value;
}
}  // namespace

void ApplyGlDefaults(GlSettings* s, int32_t screen_depth, uint32_t mode_flags) {
  if (s->color_bits == 0) s->color_bits = s->red_bits + s->green_bits + s->blue_bits + s->alpha_bits;
  if (s->color_bits == 0) s->color_bits = screen_depth;
  int k = SizeClass(s->color_bits);
  // A colour size of 0 or less has no class: the channels then keep what they have
  // rather than read before the tables.
  if (k >= 0) {
    Default(&s->red_bits, kChannelBits[k]);
    Default(&s->green_bits, kChannelBits[k]);
    Default(&s->blue_bits, kChannelBits[k]);
    Default(&s->alpha_bits, kAlphaBits[k]);
  }

  if (s->accum_bits == 0)
    s->accum_bits = s->accum_red_bits + s->accum_green_bits + s->accum_blue_bits + s->accum_alpha_bits;
  k = SizeClass(s->accum_bits);
  if (k < 0 && (mode_flags & MODE_ACCUMULATION_BUFFER)) {
    s->accum_bits = 32;
    k = 3;
  }
  if (k >= 0) {
    Default(&s->accum_red_bits, kChannelBits[k]);
    Default(&s->accum_green_bits, kChannelBits[k]);
    Default(&s->accum_blue_bits, kChannelBits[k]);
    Default(&s->accum_alpha_bits, kAlphaBits[k]);
  }

  Default(&s->depth_bits, 16);
  if (mode_flags & MODE_STENCIL_BUFFER) Default(&s->stencil_bits, 8);
  if (mode_flags & MODE_MULTISAMPLE) Default(&s->num_samples, 4);
}

int BuildGlAttributes(const GlSettings& s, int* list) {
  int n = 0;
  const auto put = [&](int attribute, int value) {
    list[n++] = attribute;
    list[n++] = value;
  };
  // A window drawable, RGBA rendering, double buffered. GLX has no "full acceleration"
  // attribute that excludes only software configurations; GLX_CONFIG_CAVEAT GLX_NONE would
  // also refuse the configurations an implementation merely marks slow (accumulation
  // buffers on Mesa), so the RGBA render type takes that slot.
  put(GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT);
  put(GLX_RENDER_TYPE, GLX_RGBA_BIT);
  put(GLX_DOUBLEBUFFER, True);
  put(GLX_BUFFER_SIZE, s.color_bits);
  put(GLX_RED_SIZE, s.red_bits);
  put(GLX_GREEN_SIZE, s.green_bits);
  put(GLX_BLUE_SIZE, s.blue_bits);
  put(GLX_ALPHA_SIZE, s.alpha_bits);
  put(GLX_DEPTH_SIZE, s.depth_bits);
  // GLX asks for the accumulation channels only; their total has no attribute of its own.
  if (s.accum_red_bits) put(GLX_ACCUM_RED_SIZE, s.accum_red_bits);
  if (s.accum_green_bits) put(GLX_ACCUM_GREEN_SIZE, s.accum_green_bits);
  if (s.accum_blue_bits) put(GLX_ACCUM_BLUE_SIZE, s.accum_blue_bits);
  if (s.accum_alpha_bits) put(GLX_ACCUM_ALPHA_SIZE, s.accum_alpha_bits);
  if (s.stencil_bits) put(GLX_STENCIL_SIZE, s.stencil_bits);
  int samples_index = -1;
  if (s.num_samples) {
    put(GLX_SAMPLE_BUFFERS, 1);
    put(GLX_SAMPLES, s.num_samples);
    samples_index = n - 1;
  }
  list[n] = 0;
  return samples_index;
}

bool ChooseWithSampleLowering(int* list, int samples_index, GlConfigQuery query, void* context) {
  for (;;) {
    if (query(list, context)) return true;
    if (samples_index < 0) return false;
    list[samples_index] -= 2;
    if (list[samples_index] < 0) return false;
  }
}

void FillExtensionText(char* text, const char* gl_extensions, const char* glx_extensions) {
  std::memset(text, 0, EXTENSION_TEXT_SIZE);
  size_t n = 0;
  if (gl_extensions) {
    n = strnlen(gl_extensions, EXTENSION_TEXT_SIZE - 1);
    std::memcpy(text, gl_extensions, n);
  }
  // The two strings are joined directly; a GL string that does not end in a space gets
  // one, or its last name would run into the first GLX name and never be found.
  if (glx_extensions && n > 0 && text[n - 1] != ' ' && n < EXTENSION_TEXT_SIZE - 1) text[n++] = ' ';
  if (glx_extensions) {
    const size_t room = EXTENSION_TEXT_SIZE - 1 - n;
    std::memcpy(text + n, glx_extensions, strnlen(glx_extensions, room));
  }
}

int HasExtension(const char* text, const char* name) {
  const size_t len = std::strlen(name);
  if (len == 0) return 0;
  for (const char* p = std::strstr(text, name); p; p = std::strstr(p + 1, name)) {
    const char after = p[len];
    if (after == '\0' || after == ' ') return 1;
  }
  return 0;
}

}  // namespace kx::gfx
