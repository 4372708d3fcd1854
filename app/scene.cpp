// SPDX-License-Identifier: GPL-2.0-or-later
// The scene: the mode, the painted background, the prompt and the falling snowflakes, and the
// whole of it drawn without a window or sound.
#include "app/scene.h"

#include <cmath>

#include "app/pictures.h"
#include "app/snowflakes.h"
#include "gfx/draw.h"
#include "gfx/screen.h"
#include "runtime/keys.h"
#include "runtime/print.h"
#include "runtime/random.h"
#include "runtime/runtime.h"
#include "runtime/strings.h"

namespace kx::app {

int32_t paint_index;
int32_t paint_x;
int32_t paint_y;
int32_t slot_counter;

namespace {

struct PromptLine {
  int32_t row, column;
  const char* text;
  int32_t length;
};
constexpr PromptLine kPrompt[] = {
    {12, 3, "Bitte", 5},
    {13, 3, "  Warten ...", 12},
    {15, 2, "Ton einschalten", 15},
};

}  // namespace

void StartRuntime(int argc, char** argv) {
  rt::RunStartupList();
  rt::RuntimeInit(argc, argv, 0);
}

void SetSceneMode() { gfx::ScreenRes(302, 460, 24, 0, 0, 0); }

// One filled one-pixel box per picture word: element 0 lands on (1, 1), and the calls
// with x = 302 or y = 460 fall outside the screen and draw nothing.
void PaintBackground() {
  for (paint_y = 1; paint_y <= 460; ++paint_y) {
    for (paint_x = 1; paint_x <= 302; ++paint_x) {
      const float x = static_cast<float>(paint_x), y = static_cast<float>(paint_y);
      gfx::DrawLine(nullptr, x, y, x, y, BackgroundPicture[paint_index], gfx::LINE_FILLED_BOX, 0xFFFF, 0);
      ++paint_index;
    }
  }
}

void SeedFlakes() {
  rt::Randomize(rt::Timer(), 0);
  for (slot_counter = 1; slot_counter <= 10; ++slot_counter) {
    flake_y[slot_counter] = slot_counter * 43 + 1;
    flake_x[slot_counter] = static_cast<int32_t>(std::floor(rt::Rnd(1.0f) * 300.0)) + 1;
  }
}

void PrintPrompt() {
  for (const PromptLine& line : kPrompt) {
    rt::Locate(line.row, line.column, -1, 0, 0);
    rt::PrintString(0, rt::TempString(line.text, line.length), rt::PRINT_NEWLINE);
  }
}

void RunSnowLoop() {
  for (;;) {
    for (slot_counter = 1; slot_counter <= 10; ++slot_counter) StepFlake(slot_counter);
    // The empty literal goes in as a plain buffer of one byte, its terminator.
    if (rt::StringCompare(rt::Inkey(), rt::DESCRIPTOR_SIZE, "", 1) != 0) return;
  }
}

void RenderScene(int passes) {
  StartRuntime(0, nullptr);
  SetSceneMode();
  FillPictures();
  paint_index = 0;
  PaintBackground();
  SeedFlakes();
  for (int pass = 0; pass < passes; ++pass)
    for (slot_counter = 1; slot_counter <= 10; ++slot_counter) StepFlake(slot_counter);
}

}  // namespace kx::app
