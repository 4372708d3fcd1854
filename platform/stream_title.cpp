// SPDX-License-Identifier: GPL-2.0-or-later
// The title in an internet radio's metadata block (see stream_title.h).
#include "platform/stream_title.h"

#include "platform/station_list.h"

namespace kx::platform {

std::string StreamTitleOf(std::string_view block) {
  block = block.substr(0, block.find('\0'));  // blocks are padded with NULs to 16 bytes
  constexpr std::string_view kKey = "StreamTitle='";
  const size_t key = block.find(kKey);
  if (key == std::string_view::npos) return {};
  std::string_view value = block.substr(key + kKey.size());
  const size_t end = value.find("';");
  if (end != std::string_view::npos) {
    value = value.substr(0, end);
  } else if (!value.empty() && value.back() == '\'') {
    value.remove_suffix(1);  // the last field, without its semicolon
  }
  return SafeText(value, kMaxStreamTitleSize);
}

}  // namespace kx::platform
