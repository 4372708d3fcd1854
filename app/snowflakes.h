// SPDX-License-Identifier: GPL-2.0-or-later
// The falling snowflakes: ten slots, each restoring the background it covered, moving one row
// down (and perhaps one column sideways), saving what lies under its new place and drawing
// the snowflake there.
#pragma once
#include <cstdint>

#include "gfx/image.h"
#include "runtime/keys.h"
#include "runtime/random.h"

namespace kx::app {

inline constexpr int32_t FLAKE_SLOTS = 11;         // slot 0 exists but is never stepped
inline constexpr int32_t FLAKE_AREA_ELEMENTS = 1781;  // 7124 bytes per saved area

// Program globals of the snowflakes (zero at load).
extern int32_t flake_x[FLAKE_SLOTS];        // left edge, kept within 0..300
extern int32_t flake_y[FLAKE_SLOTS];        // top edge, up to 459, then again from -42
extern int32_t flake_visible[FLAKE_SLOTS];  // 1 when flake_y >= 0 after the last step
extern int32_t flake_cut_x[FLAKE_SLOTS];    // saved-area columns right of column 301
extern int32_t flake_cut_y[FLAKE_SLOTS];    // saved-area rows below row 459
extern int32_t flake_drift[FLAKE_SLOTS];    // the last drift draw, 1..5
extern int32_t flake_under[FLAKE_SLOTS][FLAKE_AREA_ELEMENTS];
extern const gfx::ArrayDescriptor flake_under_descriptor;

// One step of slot 1..10 (other values do nothing), drawing its drift from rnd and pausing
// through sleep_ms. Tests and benchmarks pass their own; the program steps with StepFlake.
void StepFlakeWith(int32_t slot, double (*rnd)(float), void (*sleep_ms)(int32_t));
inline void StepFlake(int32_t slot) { StepFlakeWith(slot, rt::Rnd, rt::SleepMs); }

}  // namespace kx::app
