// SPDX-License-Identifier: GPL-2.0-or-later
// The runtime entry points of the screen statements, dispatched through the console hooks.
#pragma once
#include <cstdint>

namespace kx::rt {

// View print area, 0-based rows; -1 means not set.
extern int32_t view_print_top;
extern int32_t view_print_bottom;
// Resolves -1 to the first and last row of the grid and stores the resolved values.
int32_t ViewPrintTop();
int32_t ViewPrintBottom();

int32_t ClearScreen(int32_t mode);
int32_t SetTextGrid(int32_t columns, int32_t rows);
int32_t SetPages(int32_t work, int32_t visible);
int32_t ViewPrint(int32_t top, int32_t bottom, int32_t move_cursor);
// Grid size through the get_size hook or the terminal.
void GridSize(int32_t* columns, int32_t* rows);

}  // namespace kx::rt
