// The program's main routine.
#include "app/scene.h"

#include "app/pictures.h"
#include "gfx/draw.h"
#include "gfx/screen.h"
#include "runtime/runtime.h"

namespace kx::app {

int32_t paint_index;
int32_t paint_x;
int32_t paint_y;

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

void RenderScene(int passes) {
  (void)passes;  // the snowflakes are not falling yet
  StartRuntime(0, nullptr);
  SetSceneMode();
  FillPictures();
  paint_index = 0;
  PaintBackground();
}

void MainRoutine(int argc, char** argv) {
  StartRuntime(argc, argv);
  SetSceneMode();
  FillPictures();
  PaintBackground();
  rt::RuntimeEnd(0);
}

}  // namespace kx::app
