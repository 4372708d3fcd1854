// SPDX-License-Identifier: GPL-2.0-or-later
// What an internet radio says it plays: the StreamTitle of the metadata blocks it sends within
// the stream (ICY), read from outside input and made safe to show.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace kx::platform {

// Longest title kept, in bytes.
inline constexpr size_t kMaxStreamTitleSize = 256;

// The title of a metadata block such as "StreamTitle='Artist - Song';StreamUrl='';" (NUL
// padding and all), as SafeText makes it, cut to kMaxStreamTitleSize: "" when the block names
// none. The value runs to the first "';", so a title may hold apostrophes; a block cut short
// keeps what it has.
std::string StreamTitleOf(std::string_view block);

}  // namespace kx::platform
