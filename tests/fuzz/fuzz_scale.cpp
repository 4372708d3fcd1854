// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the texts that choose the window's scale: GDK_SCALE and the Xft.dpi
// resource as the desktop hands them over (either may be absent), and the user's factor.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "gfx/window_scale.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kx::gfx;
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t nul = input.find('\0');
  const std::string gdk = input.substr(0, nul);
  const std::string xft = nul == std::string::npos ? std::string() : input.substr(nul + 1);
  const char* gdk_text = flags & 1 ? gdk.c_str() : nullptr;
  const char* xft_text = flags & 2 ? xft.c_str() : nullptr;

  // A parsed factor is the decimal number the text is, digits and nothing else.
  const int parsed = ParseWindowScale(gdk_text);
  if (parsed < 0 || parsed > WINDOW_SCALE_MAX) std::abort();
  if (parsed > 0) {
    if (gdk.find_first_not_of("0123456789") != std::string::npos) std::abort();
    if (std::strtol(gdk.c_str(), nullptr, 10) != parsed) std::abort();
  }
  // The desktop's factor is always one a window can take, and GDK_SCALE wins when it is one.
  const int desktop = DesktopWindowScale(gdk_text, xft_text);
  if (desktop < 1 || desktop > WINDOW_SCALE_MAX) std::abort();
  if (parsed > 0 && desktop != parsed) std::abort();

  const int factor = static_cast<int>(static_cast<int8_t>(flags >> 2)) * 3;
  const bool taken = SetWindowScale(factor) == 0;
  if (taken != (factor >= 0 && factor <= WINDOW_SCALE_MAX)) std::abort();
  if (taken && UserWindowScale() != factor) std::abort();
  SetWindowScale(0);
  return 0;
}
