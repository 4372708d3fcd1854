// SPDX-License-Identifier: GPL-2.0-or-later
// The stream module's entry point: checks that the program is of the same ABI and version,
// quiets and starts FFmpeg and hands out the table of stream routines.
#include "platform/stream_module/stream.h"

namespace kx::platform::module {
namespace {

const StreamModuleApi kApi = {
    .abi = MEDIA_MODULE_ABI,
    .size = sizeof(StreamModuleApi),
    .fetch = Fetch,
    .stream_open = StreamOpen,
    .stream_set_output = StreamSetOutput,
    .stream_seek = StreamSeek,
    .stream_decode = StreamDecode,
    .stream_close = StreamClose,
    .stream_metadata = StreamMetadata,
};

}  // namespace
}  // namespace kx::platform::module

// Called once, by the program's loader; null refuses the program.
extern "C" __attribute__((visibility("default"))) const kx::platform::StreamModuleApi* kx_stream_module_open(
    const kx::platform::MediaHostApi* host) {
  using namespace kx::platform;
  if (!module::AcceptHost(host)) return nullptr;
  if (!module::StartFfmpeg()) return nullptr;
  return &module::kApi;
}
