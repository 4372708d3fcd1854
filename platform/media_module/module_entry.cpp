// SPDX-License-Identifier: GPL-2.0-or-later
// The media module's entry point: checks that the program is of the same ABI and version,
// quiets ALSA and hands out the table of routines.
#include <cstring>

#include "platform/media_module/module.h"

#ifndef KX_VERSION
#error "the module is built with the program's version"
#endif

namespace kx::platform::module {
namespace {

const MediaHostApi* g_host = nullptr;

const MediaModuleApi kApi = {
    .abi = MEDIA_MODULE_ABI,
    .size = sizeof(MediaModuleApi),
    .audio_open = AudioOpen,
    .audio_write = AudioWrite,
    .audio_drain = AudioDrain,
    .audio_flush = AudioFlush,
    .audio_close = AudioClose,
    .fetch = Fetch,
    .stream_open = StreamOpen,
    .stream_set_output = StreamSetOutput,
    .stream_seek = StreamSeek,
    .stream_decode = StreamDecode,
    .stream_close = StreamClose,
};

}  // namespace

const MediaHostApi* Host() { return g_host; }

bool Exiting() { return g_host && g_host->process_exiting && g_host->process_exiting(); }

}  // namespace kx::platform::module

// Called once, by the program's loader; null refuses the program.
extern "C" __attribute__((visibility("default"))) const kx::platform::MediaModuleApi* kx_media_module_open(
    const kx::platform::MediaHostApi* host) {
  using namespace kx::platform;
  if (!host || host->abi != MEDIA_MODULE_ABI || host->size != sizeof(MediaHostApi) || !host->version ||
      std::strcmp(host->version, KX_VERSION) != 0 || !host->process_exiting) {
    return nullptr;
  }
  module::g_host = host;
  module::QuietAlsa();
  return &module::kApi;
}
