// SPDX-License-Identifier: GPL-2.0-or-later
#include "harness/painted_scene.h"

#include <cstring>

#include "app/scene.h"
#include "gfx/screen.h"
#include "support/test_support.h"

namespace kx::test {

std::vector<uint32_t> PaintedScene() {
  // The loops read W*H pixels at 4 bytes each, stepping rows by the screen's pitch, so the mode
  // RenderScene sets must be at least this large.
  constexpr int W = 302, H = 460;
  EnvGuard driver("ZODEV", "null");
  app::RenderScene(0);
  std::vector<uint32_t> pixels(W * H);
  const gfx::ScreenContext* s = gfx::screen_context;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      uint32_t v;
      std::memcpy(&v, s->framebuffer + y * s->pitch + x * 4, 4);
      // The top byte is masked off, so pixels compare as 0x00RRGGBB whatever the framebuffer keeps
      // there.
      pixels[y * W + x] = v & 0xFFFFFF;
    }
  gfx::CloseMode();
  return pixels;
}

}  // namespace kx::test
