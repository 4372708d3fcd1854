// SPDX-License-Identifier: GPL-2.0-or-later
// Clear screen, text grid, page selection and the view print area: each goes to its console
// hook while a graphics mode is active and to the terminal otherwise.
#include "runtime/screen_statements.h"

#include "runtime/console.h"
#include "runtime/runtime.h"

namespace kx::rt {

// Both hold 0-based rows, and -1 means not yet set. ViewPrintTop and ViewPrintBottom fill them in
// on first use.
int32_t view_print_top = -1;
int32_t view_print_bottom = -1;

// Either pointer may be null. Both values are 0 when the hook or terminal reports nothing.
void GridSize(int32_t* columns, int32_t* rows) {
  int32_t c = 0, r = 0;
  if (auto* hook = Runtime().hooks.get_size) hook(&c, &r);
  else ConsoleGetSize(&c, &r);
  if (columns) *columns = c;
  if (rows) *rows = r;
}

int32_t ViewPrintTop() {
  if (view_print_top < 0) view_print_top = 0;
  return view_print_top;
}

int32_t ViewPrintBottom() {
  if (view_print_bottom < 0) {
    int32_t rows = 0;
    GridSize(nullptr, &rows);
    // Without a known grid height, the bottom defaults to row 24 (0-based), that is, 25 rows.
    view_print_bottom = rows > 0 ? rows - 1 : 24;
  }
  return view_print_bottom;
}

namespace {

// The locate entry as the screen statements use it: hook or terminal, no range checks.
int32_t LocateRoutine(int32_t row, int32_t column, int32_t cursor) {
  if (auto* hook = Runtime().hooks.locate) return hook(row, column, cursor);
  return ConsoleLocate(row, column, cursor);
}

}  // namespace

int32_t ClearScreen(int32_t mode) {
  RuntimeContext& rt = Runtime();
  int32_t result = rt.hooks.cls ? rt.hooks.cls(mode) : ConsoleCls(mode);
  // Clearing puts the print column back at 0, so zones count from the line start.
  rt.screen_device.print_column = 0;
  return result;
}

int32_t SetTextGrid(int32_t columns, int32_t rows) {
  RuntimeContext& rt = Runtime();
  int32_t result = rt.hooks.width ? rt.hooks.width(columns, rows) : ConsoleWidth(columns, rows);
  // The device width changes only for a positive column count. Any change resets the view print
  // area to the whole screen and returns 0, whatever the hook returned.
  if (columns > 0) rt.screen_device.width = columns;
  if (columns > 0 || rows > 0) {
    ViewPrint(0, 0, 1);
    return 0;
  }
  return result;
}

int32_t SetPages(int32_t work, int32_t visible) {
  // Pages above 4 are rejected with -1. Other values go to the hook or terminal unchecked.
  if (work > 4 || visible > 4) return -1;
  if (auto* hook = Runtime().hooks.page_set) return hook(work, visible);
  return ConsolePageSet(work, visible);
}

// Arguments are 1-based rows. 0 means the full extent, a negative value keeps the current edge,
// and only a positive or zero argument marks a change. For example, rows 5 and 20 return 5 + 20 *
// 65536 = 1310725.
int32_t ViewPrint(int32_t top, int32_t bottom, int32_t move_cursor) {
  int32_t rows = 0;
  GridSize(nullptr, &rows);
  if (rows == 0) rows = 25;
  bool change = false;
  if (top > 0) {
    change = true;
  } else if (top < 0) {
    top = ViewPrintTop() + 1;
  } else {
    top = 1;
    change = true;
  }
  if (bottom > 0) {
    change = true;
  } else if (bottom < 0) {
    bottom = ViewPrintBottom() + 1;
  } else {
    bottom = rows;
    change = true;
  }
  // An invalid or inverted range changes nothing and returns 0.
  if (bottom < top || top <= 0 || bottom <= 0 || top > rows || bottom > rows) return 0;
  if (change) {
    view_print_top = top - 1;
    view_print_bottom = bottom - 1;
    if (auto* hook = Runtime().hooks.view_update) hook(bottom - 1);
    else ConsoleViewUpdate(bottom - 1);
    // Only move_cursor = 1 locates to the area's top row, column 1, and resets the print column.
    if (move_cursor == 1) {
      LocateRoutine(top, 1, -1);
      Runtime().screen_device.print_column = 0;
    }
  }
  return top + bottom * 65536;
}

}  // namespace kx::rt
