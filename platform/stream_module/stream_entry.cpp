// SPDX-License-Identifier: GPL-2.0-or-later
// The stream module's entry point: checks that the program is of the same ABI and version,
// quiets and starts FFmpeg and hands out the table of stream routines.
#include <cstring>

#include "platform/media_module/module.h"
#include "platform/media_module/stream_module_api.h"

#ifndef KX_VERSION
#error "the module is built with the program's version"
#endif

namespace kx::platform::module {
namespace {

const MediaHostApi* g_host = nullptr;

const StreamModuleApi kApi = {
    .abi = MEDIA_MODULE_ABI,
    .size = sizeof(StreamModuleApi),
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

// Called once, by the media module; null refuses the program.
extern "C" __attribute__((visibility("default"))) const kx::platform::StreamModuleApi* kx_stream_module_open(
    const kx::platform::MediaHostApi* host) {
  using namespace kx::platform;
  if (!host || host->abi != MEDIA_MODULE_ABI || host->size != sizeof(MediaHostApi) || !host->version ||
      std::strcmp(host->version, KX_VERSION) != 0 || !host->process_exiting) {
    return nullptr;
  }
  module::g_host = host;
  if (!module::StartFfmpeg()) return nullptr;
  return &module::kApi;
}
