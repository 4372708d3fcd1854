// SPDX-License-Identifier: GPL-2.0-or-later
// Inside the media and stream modules: the routines their tables export, and the host's
// services. The media module holds the ALSA routines and hands the stream routines on to the
// stream module; the stream module holds the stream routines over FFmpeg.
#pragma once
#include "platform/media_module_api.h"

namespace kx::platform::module {

// The module's entry point keeps the program's table when the program is of the module's
// ABI and version; false refuses it.
bool AcceptHost(const MediaHostApi* host);
// The program's table, as the module's entry point accepted it.
const MediaHostApi* Host();
// True once the program has begun to exit.
bool Exiting();

MediaAudioOutput* AudioOpen(unsigned buffer_ms, unsigned* rate, unsigned* channels);
MediaWrite AudioWrite(MediaAudioOutput* out, const int16_t* samples, size_t frames, const std::atomic<bool>* cancel);
void AudioDrain(MediaAudioOutput* out, int64_t until_ns, const std::atomic<bool>* cancel);
void AudioFlush(MediaAudioOutput* out);
void AudioClose(MediaAudioOutput* out);
void QuietAlsa();

bool StartFfmpeg();
int64_t Fetch(const char* url, MediaStreamControl* control, char* buffer, size_t capacity);
MediaStream* StreamOpen(const char* url, MediaStreamControl* control);
void StreamSetOutput(MediaStream* s, unsigned rate, unsigned channels);
void StreamSeek(MediaStream* s, int64_t ms);
MediaDecode StreamDecode(MediaStream* s, const int16_t** pcm, size_t* frames);
void StreamClose(MediaStream* s);

// The stream routines as this module has them: the stream module's own, or the media module's,
// which hand on to those.
inline constexpr MediaStreamRoutines kStreamRoutines = {Fetch, StreamOpen, StreamSetOutput, StreamSeek, StreamDecode,
                                                       StreamClose};

}  // namespace kx::platform::module
