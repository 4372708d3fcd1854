// SPDX-License-Identifier: GPL-2.0-or-later
// The peer of the window benchmark: the same scene and snow, drawn by the same code into a
// framebuffer of the "Null" driver, shown through SDL2's own video driver (SDL_VIDEODRIVER
// chooses it) the way an SDL2 program shows software pixels: the window surface, updated with
// the rows that changed. Ends with status 0 on a key or the close request.
#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "app/scene.h"
#include "app/snowflakes.h"
#include "gfx/screen.h"

namespace {

// Copies the flagged rows of the framebuffer into the surface and shows them; flags cleared.
void ShowChangedRows(SDL_Window* window, SDL_Surface* surface) {
  kx::gfx::ScreenContext* s = kx::gfx::screen_context;
  int first = -1, last = -1;
  SDL_LockSurface(surface);
  for (int y = 0; y < s->h; ++y) {
    if (!s->dirty_lines[y]) continue;
    std::memcpy(static_cast<uint8_t*>(surface->pixels) + static_cast<size_t>(y) * surface->pitch,
                s->framebuffer + static_cast<size_t>(y) * s->pitch, static_cast<size_t>(s->w) * 4);
    s->dirty_lines[y] = 0;
    if (first < 0) first = y;
    last = y;
  }
  SDL_UnlockSurface(surface);
  if (first < 0) return;
  const SDL_Rect rect{0, first, s->w, last - first + 1};
  SDL_UpdateWindowSurfaceRects(window, &rect, 1);
}

}  // namespace

int main() {
  setenv("ZODEV", "null", 1);
  kx::app::RenderScene(0);
  kx::gfx::ScreenContext* s = kx::gfx::screen_context;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* window = SDL_CreateWindow("kxsdlpeer", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, s->w, s->h, 0);
  SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
  if (!surface || surface->format->BytesPerPixel != 4) return 1;
  std::memset(s->dirty_lines, 1, static_cast<size_t>(s->h));
  ShowChangedRows(window, surface);
  for (;;) {
    for (int slot = 1; slot <= 10; ++slot) kx::app::StepFlake(slot);
    ShowChangedRows(window, surface);
    SDL_Event ev;
    while (SDL_PollEvent(&ev))
      if (ev.type == SDL_KEYDOWN || ev.type == SDL_QUIT) {
        SDL_Quit();
        return 0;
      }
  }
}
