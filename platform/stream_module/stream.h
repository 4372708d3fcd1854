// SPDX-License-Identifier: GPL-2.0-or-later
// Inside the stream module: the routines over FFmpeg its table exports.
#pragma once
#include "platform/module_host/host.h"

namespace kx::platform::module {

bool StartFfmpeg();
int64_t Fetch(const char* url, MediaStreamControl* control, char* buffer, size_t capacity);
MediaStream* StreamOpen(const char* url, MediaStreamControl* control);
void StreamSetOutput(MediaStream* s, unsigned rate, unsigned channels);
void StreamSeek(MediaStream* s, int64_t ms);
MediaDecode StreamDecode(MediaStream* s, const int16_t** pcm, size_t* frames);
void StreamClose(MediaStream* s);
size_t StreamMetadata(MediaStream* s, char* buffer, size_t capacity);

}  // namespace kx::platform::module
