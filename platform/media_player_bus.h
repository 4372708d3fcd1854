// SPDX-License-Identifier: GPL-2.0-or-later
// The program in the desktop's media controls: the MPRIS player interface on the session bus
// (org.mpris.MediaPlayer2.weihnachten, or .instance<pid> when another copy holds that name),
// showing what a media-control device plays and taking play, pause, next, previous, volume
// and quit. sd-bus is loaded at run time on a thread of its own: no bus, or one that never
// answers, costs the caller nothing.
#pragma once

namespace kx::platform {

// The bus name every copy asks for first.
inline constexpr const char* MEDIA_PLAYER_BUS_NAME = "org.mpris.MediaPlayer2.weihnachten";

// Starts the player for the device `alias`; returns at once. `quit` is called on the bus
// thread when the desktop asks the program to end. Does nothing after the first call.
void StartMediaPlayerBus(const char* alias, void (*quit)());

}  // namespace kx::platform
