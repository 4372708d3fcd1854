// SPDX-License-Identifier: GPL-2.0-or-later
// The desktop's window scale from GDK_SCALE and Xft.dpi, and the user's choice.
#include <gtest/gtest.h>

#include "gfx/window_scale.h"

namespace kx::gfx {
namespace {

TEST(WindowScale, DesktopScaleFromGdkScaleElseXftDpi) {
  struct Case {
    const char* gdk_scale;
    const char* xft_dpi;
    int scale;
  };
  const Case kCases[] = {
      {nullptr, nullptr, 1},        {"2", nullptr, 2},          {"3", "96", 3},
      {"8", nullptr, 8},            {"1", "240", 1},            {nullptr, "96", 1},
      {nullptr, "143.9", 1},        {nullptr, "144", 2},        {nullptr, "144.0", 2},
      {nullptr, "239", 2},          {nullptr, "240", 3},        {nullptr, "480", 3},
      {nullptr, "144\t", 2},        // as the resource file may leave it
      // Garbage, zero, negative and huge values count as absent.
      {"0", "144", 2},              {"-2", nullptr, 1},         {"9", nullptr, 1},
      {"2x", nullptr, 1},           {"", "240", 3},             {"99999999999999999999", nullptr, 1},
      {nullptr, "-300", 1},         {nullptr, "abc", 1},        {nullptr, "1e400", 1},
      {nullptr, "99999999", 1},     {nullptr, "", 1},           {nullptr, "200dpi", 1},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(DesktopWindowScale(c.gdk_scale, c.xft_dpi), c.scale)
        << (c.gdk_scale ? c.gdk_scale : "(unset)") << " / " << (c.xft_dpi ? c.xft_dpi : "(unset)");
}

TEST(WindowScale, TheUserFactorIsOneToEightOrZeroForTheDesktops) {
  EXPECT_EQ(SetWindowScale(3), 0);
  EXPECT_EQ(UserWindowScale(), 3);
  EXPECT_EQ(SetWindowScale(9), 1);
  EXPECT_EQ(SetWindowScale(-1), 1);
  EXPECT_EQ(UserWindowScale(), 3);  // a refused factor changes nothing
  EXPECT_EQ(SetWindowScale(0), 0);
  EXPECT_EQ(UserWindowScale(), 0);
}

}  // namespace
}  // namespace kx::gfx
