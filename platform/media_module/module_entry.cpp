// SPDX-License-Identifier: GPL-2.0-or-later
// The media module's entry point: checks that the program is of the same ABI and version,
// quiets ALSA and hands out the table of routines.
#include "platform/media_module/module.h"

namespace kx::platform::module {
namespace {

const MediaModuleApi kApi = {
    .abi = MEDIA_MODULE_ABI,
    .size = sizeof(MediaModuleApi),
    .audio_open = AudioOpen,
    .audio_write = AudioWrite,
    .audio_drain = AudioDrain,
    .audio_flush = AudioFlush,
    .audio_close = AudioClose,
};

}  // namespace

}  // namespace kx::platform::module

// Called once, by the program's loader; null refuses the program.
extern "C" __attribute__((visibility("default"))) const kx::platform::MediaModuleApi* kx_media_module_open(
    const kx::platform::MediaHostApi* host) {
  using namespace kx::platform;
  if (!module::AcceptHost(host)) return nullptr;
  module::QuietAlsa();
  return &module::kApi;
}
