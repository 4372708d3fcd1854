// SPDX-License-Identifier: GPL-2.0-or-later
// Modules that go wrong, for the tests of the program's loader: one whose start fails
// (KX_FAKE_REFUSE), one that answers with another ABI (KX_FAKE_OTHER_ABI), one that hands over
// a table with a null routine as either module (KX_FAKE_NULL_ROUTINE), one without an entry
// point (none of these).
#include "platform/module_api.h"

namespace {
using namespace kx::platform;

#if defined(KX_FAKE_OTHER_ABI)
const MediaModuleApi other_abi = {
    .abi = MEDIA_MODULE_ABI + 1, .size = sizeof(MediaModuleApi), .audio_open = nullptr, .audio_write = nullptr,
    .audio_drain = nullptr, .audio_flush = nullptr, .audio_close = nullptr};
#endif

#if defined(KX_FAKE_NULL_ROUTINE)
// Everything opens, so that a program which took the table would call the missing routine.
MediaAudioOutput* AudioOpen(unsigned, unsigned* rate, unsigned* channels) {
  *rate = 48000;
  *channels = 2;
  static int device;
  return reinterpret_cast<MediaAudioOutput*>(&device);
}
void AudioFlush(MediaAudioOutput*) {}
void AudioClose(MediaAudioOutput*) {}
const MediaModuleApi null_write = {
    .abi = MEDIA_MODULE_ABI, .size = sizeof(MediaModuleApi), .audio_open = AudioOpen, .audio_write = nullptr,
    .audio_drain = nullptr, .audio_flush = AudioFlush, .audio_close = AudioClose};

MediaStream* StreamOpen(const char*, MediaStreamControl*) {
  static int stream;
  return reinterpret_cast<MediaStream*>(&stream);
}
void StreamClose(MediaStream*) {}
const StreamModuleApi null_decode = {
    .abi = MEDIA_MODULE_ABI, .size = sizeof(StreamModuleApi), .fetch = nullptr, .stream_open = StreamOpen,
    .stream_set_output = nullptr, .stream_seek = nullptr, .stream_decode = nullptr, .stream_close = StreamClose,
    .stream_metadata = nullptr};
#endif
}  // namespace

#if defined(KX_FAKE_REFUSE) || defined(KX_FAKE_OTHER_ABI) || defined(KX_FAKE_NULL_ROUTINE)
extern "C" __attribute__((visibility("default"))) const MediaModuleApi* kx_media_module_open(const MediaHostApi*) {
#if defined(KX_FAKE_REFUSE)
  return nullptr;
#elif defined(KX_FAKE_OTHER_ABI)
  return &other_abi;
#else
  return &null_write;
#endif
}
#else
extern "C" __attribute__((visibility("default"))) int kx_media_module_something_else() { return 1; }
#endif

#if defined(KX_FAKE_NULL_ROUTINE)
extern "C" __attribute__((visibility("default"))) const StreamModuleApi* kx_stream_module_open(const MediaHostApi*) {
  return &null_decode;
}
#endif
