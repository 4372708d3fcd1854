// SPDX-License-Identifier: GPL-2.0-or-later
// The snowflake step: restore, move, save, draw, pause.
#include "app/snowflakes.h"

#include "app/pictures.h"

namespace kx::app {

int32_t flake_x[FLAKE_SLOTS];
int32_t flake_y[FLAKE_SLOTS];
int32_t flake_visible[FLAKE_SLOTS];
int32_t flake_cut_x[FLAKE_SLOTS];
int32_t flake_cut_y[FLAKE_SLOTS];
int32_t flake_drift[FLAKE_SLOTS];
int32_t flake_under[FLAKE_SLOTS][FLAKE_AREA_ELEMENTS];

const gfx::ArrayDescriptor flake_under_descriptor = {
    flake_under, flake_under, static_cast<int32_t>(sizeof flake_under), 4, 2,
    {{FLAKE_SLOTS, 0, FLAKE_SLOTS - 1}, {FLAKE_AREA_ELEMENTS, 0, FLAKE_AREA_ELEMENTS - 1}}};

void StepFlakeWith(int32_t slot, double (*rnd)(float), void (*sleep_ms)(int32_t)) {
  if (slot < 1 || slot >= FLAKE_SLOTS) return;
  const int i = slot;
  // A slot's area is all zero before its first save: a 0 x 0 image that draws nothing.
  gfx::PutImage(nullptr, static_cast<float>(flake_x[i]), static_cast<float>(flake_visible[i] * flake_y[i]),
                flake_under[i], gfx::PUT_WHOLE_IMAGE, 0, 0, 0, 0, gfx::PUT_MODE_PSET, gfx::PutCopy, -1, 0, 0);
  flake_y[i] += 1;
  flake_drift[i] = static_cast<int32_t>(static_cast<int64_t>(rnd(1.0f) * 5.0) + 1);
  if (flake_drift[i] == 1) flake_x[i] -= 1;
  if (flake_drift[i] == 3) flake_x[i] += 1;
  if (flake_x[i] < 0) flake_x[i] = 0;
  if (flake_x[i] > 300) flake_x[i] = 300;
  if (flake_y[i] == 460) flake_y[i] = -42;
  flake_cut_y[i] = flake_y[i] > 417 ? flake_y[i] - 417 : 0;
  flake_cut_x[i] = flake_x[i] > 262 ? flake_x[i] - 262 : 0;
  flake_visible[i] = flake_y[i] >= 0 ? 1 : 0;
  // 40 x 43 pixels (one column more than the snowflake), cut at column 301 and row 459; while
  // the flake is partly above the top the area starts at row 0.
  gfx::GetImage(nullptr, static_cast<float>(flake_x[i]), static_cast<float>(flake_visible[i] * flake_y[i]),
                static_cast<float>(flake_x[i] + 39 - flake_cut_x[i]),
                static_cast<float>(flake_y[i] + 42 - flake_cut_y[i]), flake_under[i], 0,
                &flake_under_descriptor);
  gfx::PutImage(nullptr, static_cast<float>(flake_x[i]), static_cast<float>(flake_y[i]), SnowflakeImage,
                gfx::PUT_WHOLE_IMAGE, 0, 0, 0, 0, gfx::PUT_MODE_TRANS, gfx::PutTrans, -1, 0, 0);
  sleep_ms(2);
}

}  // namespace kx::app
