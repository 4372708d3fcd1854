// SPDX-License-Identifier: GPL-2.0-or-later
// The view print area and the screen statements' routing when no graphics mode is active.
#include <gtest/gtest.h>

#include "runtime/runtime.h"
#include "runtime/screen_statements.h"

namespace kx::rt {
namespace {

int32_t updated_row = -99;
void RecordViewUpdate(int32_t last_row) { updated_row = last_row; }
void GridOf40x30(int32_t* c, int32_t* r) {
  *c = 40;
  *r = 30;
}

TEST(ScreenStatements, ViewPrintRules) {
  ConsoleHooks saved = Runtime().hooks;
  Runtime().hooks.view_update = RecordViewUpdate;
  Runtime().hooks.get_size = GridOf40x30;
  struct Case { int32_t top, bottom; int32_t result; int32_t want_top, want_bottom; };
  const Case cases[] = {
      {0, 0, 1 + 30 * 65536, 0, 29},
      {5, 10, 5 + 10 * 65536, 4, 9},
      {-1, -1, 5 + 10 * 65536, 4, 9},   // both kept: no change, same answer
      {-1, 12, 5 + 12 * 65536, 4, 11},  // top kept, bottom changed
      {10, 5, 0, 4, 11},                // reversed: rejected, nothing changes
      {0, 31, 0, 4, 11},                // below the grid
      {31, 31, 0, 4, 11},
      {30, 30, 30 + 30 * 65536, 29, 29},
  };
  for (const Case& c : cases) {
    updated_row = -99;
    EXPECT_EQ(ViewPrint(c.top, c.bottom, 0), c.result) << c.top << "," << c.bottom;
    EXPECT_EQ(view_print_top, c.want_top) << c.top << "," << c.bottom;
    EXPECT_EQ(view_print_bottom, c.want_bottom) << c.top << "," << c.bottom;
    const bool changed = c.result != 0 && !(c.top < 0 && c.bottom < 0);
    EXPECT_EQ(updated_row, changed ? c.want_bottom : -99) << c.top << "," << c.bottom;
  }
  view_print_top = view_print_bottom = -1;
  EXPECT_EQ(ViewPrintTop(), 0);
  EXPECT_EQ(ViewPrintBottom(), 29);
  Runtime().hooks = saved;
  view_print_top = view_print_bottom = -1;
}

TEST(ScreenStatements, PagesAboveFourAreRefused) {
  EXPECT_EQ(SetPages(5, 0), -1);
  EXPECT_EQ(SetPages(0, 5), -1);
}

}  // namespace
}  // namespace kx::rt
