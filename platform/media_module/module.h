// SPDX-License-Identifier: GPL-2.0-or-later
// Inside the media module: the ALSA routines its table exports.
#pragma once
#include "platform/module_host/host.h"

namespace kx::platform::module {

MediaAudioOutput* AudioOpen(unsigned buffer_ms, unsigned* rate, unsigned* channels);
MediaWrite AudioWrite(MediaAudioOutput* out, const int16_t* samples, size_t frames, const std::atomic<bool>* cancel);
void AudioDrain(MediaAudioOutput* out, int64_t until_ns, const std::atomic<bool>* cancel);
void AudioFlush(MediaAudioOutput* out);
void AudioClose(MediaAudioOutput* out);
void QuietAlsa();

}  // namespace kx::platform::module
