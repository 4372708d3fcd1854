// SPDX-License-Identifier: GPL-2.0-or-later
// The window title as the window systems take it: UTF-8.
#pragma once
#include <string>

namespace kx::gfx {

// The title kept when it is UTF-8 already, else read as Latin-1.
std::string TitleUtf8(const char* title);

}  // namespace kx::gfx
