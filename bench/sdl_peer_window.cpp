// SPDX-License-Identifier: GPL-2.0-or-later
// The SDL2 peer of bench_window: a small SDL2 program as its users write one, showing the
// program's scene with ten falling 39 x 43 snowflakes. Each step restores a flake's
// background, moves it, saves the background under it and blits the sprite (RLE colour key),
// then pauses 2 ms; every 10 ms the rectangles changed since are presented (SDL2's X11 window
// surface, through MIT-SHM; on Wayland its window surface through its renderer). Window class
// and app id "kxsdlpeer"; it ends at the first key or the close button.
#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/pictures.h"

namespace {

constexpr int W = 302, H = 460, kFlakes = 10, kSpriteW = 39, kSpriteH = 43;

struct Flake {
  int x, y;
  SDL_Surface* under;  // the background below the flake, once saved
  bool saved;
};

SDL_Rect Bounds(const Flake& f) { return {f.x, f.y, kSpriteW + 1, kSpriteH}; }

SDL_Rect Union(const SDL_Rect& a, const SDL_Rect& b) {
  SDL_Rect u;
  SDL_UnionRect(&a, &b, &u);
  return u;
}

}  // namespace

int main(int, char**) {
  setenv("SDL_VIDEO_X11_WMCLASS", "kxsdlpeer", 1);
  // The window surface in memory, sent with MIT-SHM, rather than a texture of a GL renderer.
  // SDL2's Wayland driver has no surface in memory: there it keeps its renderer.
  const char* video = std::getenv("SDL_VIDEODRIVER");
  if (!video || std::strcmp(video, "wayland") != 0) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* window = SDL_CreateWindow("kxsdlpeer", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, W, H, 0);
  if (!window) return 1;
  // The window's size is the picture's: pinned, or a tiling compositor (sway) would tile it
  // to its own size, which SDL2 accepts for a window that is not resizable.
  SDL_SetWindowMinimumSize(window, W, H);
  SDL_SetWindowMaximumSize(window, W, H);
  SDL_Surface* screen = SDL_GetWindowSurface(window);
  if (!screen) return 1;

  kx::app::FillPictures();
  // The scene as the program paints it: picture word 0 at (1, 1), row 0 and column 0 black.
  SDL_Surface* scene = SDL_CreateRGBSurfaceWithFormatFrom(kx::app::BackgroundPicture, W, H, 32, W * 4,
                                                          SDL_PIXELFORMAT_RGB888);
  std::vector<uint32_t> sprite_pixels(kx::app::SnowflakeImage + 1, kx::app::SnowflakeImage + 1 + kSpriteW * kSpriteH);
  for (uint32_t& p : sprite_pixels) p &= 0xFFFFFF;
  SDL_Surface* sprite = SDL_CreateRGBSurfaceWithFormatFrom(sprite_pixels.data(), kSpriteW, kSpriteH, 32,
                                                           kSpriteW * 4, SDL_PIXELFORMAT_RGB888);
  if (!scene || !sprite) return 1;
  SDL_SetColorKey(sprite, SDL_TRUE, 0xFF00FF);
  SDL_SetSurfaceRLE(sprite, 1);
  const SDL_Rect scene_at{1, 1, W, H};
  auto paint_scene = [&] {
    SDL_FillRect(screen, nullptr, 0);
    SDL_Rect at = scene_at;
    SDL_BlitSurface(scene, nullptr, screen, &at);
    SDL_UpdateWindowSurface(window);
  };
  paint_scene();

  Flake flakes[kFlakes];
  for (int i = 0; i < kFlakes; ++i) {
    flakes[i] = {1 + std::rand() % 300, (i + 1) * 43 + 1, SDL_CreateRGBSurfaceWithFormat(0, kSpriteW + 1, kSpriteH, 32, screen->format->format), false};
    if (!flakes[i].under) return 1;
  }

  std::vector<SDL_Rect> changed;
  // A new size invalidates the window surface (its updates then fail): SDL2 wants it fetched
  // anew, and the flakes' saved backgrounds belong to the old one.
  auto renew_surface = [&] {
    screen = SDL_GetWindowSurface(window);
    if (!screen) return false;
    paint_scene();
    for (Flake& f : flakes) f.saved = false;
    changed.clear();
    return true;
  };
  Uint64 last_present = SDL_GetTicks64();
  for (;;) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      if (event.type == SDL_QUIT || event.type == SDL_KEYDOWN) return 0;
      if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED) {
        SDL_UpdateWindowSurface(window);
        changed.clear();
      }
      if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && !renew_surface())
        return 1;
    }
    for (Flake& f : flakes) {
      const SDL_Rect before = Bounds(f);
      if (f.saved) {
        SDL_Rect at = before;
        SDL_BlitSurface(f.under, nullptr, screen, &at);
      }
      f.y += 1;
      const int drift = std::rand() % 5 + 1;
      if (drift == 1) f.x -= 1;
      if (drift == 3) f.x += 1;
      if (f.x < 0) f.x = 0;
      if (f.x > 300) f.x = 300;
      if (f.y == H) f.y = -42;
      SDL_Rect from = Bounds(f);
      SDL_BlitSurface(screen, &from, f.under, nullptr);
      f.saved = true;
      SDL_Rect at = Bounds(f);
      SDL_BlitSurface(sprite, nullptr, screen, &at);
      changed.push_back(Union(before, Bounds(f)));
      SDL_Delay(2);
      const Uint64 now = SDL_GetTicks64();
      if (now - last_present >= 10) {
        for (SDL_Rect& r : changed) SDL_IntersectRect(&r, &screen->clip_rect, &r);
        if (SDL_UpdateWindowSurfaceRects(window, changed.data(), static_cast<int>(changed.size())) != 0 &&
            !renew_surface())
          return 1;
        changed.clear();
        last_present = now;
      }
    }
  }
}
