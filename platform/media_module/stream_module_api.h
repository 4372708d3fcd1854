// SPDX-License-Identifier: GPL-2.0-or-later
// The interface between the media module and its stream module, the shared object that holds
// everything that needs FFmpeg. The media module loads it, from its own folder, the first time
// a station is fetched or opened, so that the music box and the beep never map FFmpeg. Both
// are built with the program: the stream module refuses a host of another ABI or version.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/media_module_api.h"

namespace kx::platform {

// The module's file name, beside the media module.
inline constexpr const char* STREAM_MODULE_FILE = "weihnachten-stream.so";
// The entry point's name and type; the host table is the program's own, passed on.
inline constexpr const char* STREAM_MODULE_ENTRY = "kx_stream_module_open";

// The stream module's table: the stream routines of MediaModuleApi, with the same contracts.
struct StreamModuleApi {
  uint32_t abi;   // MEDIA_MODULE_ABI
  uint32_t size;  // sizeof(StreamModuleApi)
  MediaStreamRoutines streams;
};

using StreamModuleEntry = const StreamModuleApi* (*)(const MediaHostApi* host);

}  // namespace kx::platform
