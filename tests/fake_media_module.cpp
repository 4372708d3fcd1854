// SPDX-License-Identifier: GPL-2.0-or-later
// Media modules that go wrong, for the tests of the program's loader: one whose start fails
// (KX_FAKE_REFUSE), one that answers with another ABI (KX_FAKE_OTHER_ABI), one without an
// entry point (neither).
#include "platform/media_module_api.h"

#if defined(KX_FAKE_OTHER_ABI)
namespace {
const kx::platform::MediaModuleApi other_abi = {
    .abi = kx::platform::MEDIA_MODULE_ABI + 1,
    .size = sizeof(kx::platform::MediaModuleApi),
    .audio_open = nullptr, .audio_write = nullptr, .audio_drain = nullptr, .audio_flush = nullptr,
    .audio_close = nullptr, .streams = {}};
}
#endif

#if defined(KX_FAKE_REFUSE) || defined(KX_FAKE_OTHER_ABI)
extern "C" __attribute__((visibility("default"))) const kx::platform::MediaModuleApi* kx_media_module_open(
    const kx::platform::MediaHostApi*) {
#ifdef KX_FAKE_REFUSE
  return nullptr;
#else
  return &other_abi;
#endif
}
#else
extern "C" __attribute__((visibility("default"))) int kx_media_module_something_else() { return 1; }
#endif
