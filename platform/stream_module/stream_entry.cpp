// SPDX-License-Identifier: GPL-2.0-or-later
// The stream module's entry point: checks that the program is of the same ABI and version,
// quiets and starts FFmpeg and hands out the table of stream routines.
#include "platform/media_module/module.h"
#include "platform/media_module/stream_module_api.h"

namespace kx::platform::module {
namespace {

const StreamModuleApi kApi = {
    .abi = MEDIA_MODULE_ABI,
    .size = sizeof(StreamModuleApi),
    .streams = kStreamRoutines,
};

}  // namespace
}  // namespace kx::platform::module

// Called once, by the media module; null refuses the program.
extern "C" __attribute__((visibility("default"))) const kx::platform::StreamModuleApi* kx_stream_module_open(
    const kx::platform::MediaHostApi* host) {
  using namespace kx::platform;
  if (!module::AcceptHost(host)) return nullptr;
  if (!module::StartFfmpeg()) return nullptr;
  return &module::kApi;
}
