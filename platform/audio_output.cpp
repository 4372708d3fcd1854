// SPDX-License-Identifier: GPL-2.0-or-later
// The audio output over the media module's table (see audio_output.h).
#include "platform/audio_output.h"

#include "platform/module_loader.h"

namespace kx::platform {

bool AudioOutput::Open(unsigned buffer_ms) {
  // Closing first releases any device this object already holds, so calling Open again reopens
  // instead of leaking the old output.
  Close();
  api_ = MediaModule();
  if (!api_) return false;
  out_ = api_->audio_open(buffer_ms, &rate_, &channels_);
  return out_ != nullptr;
}

AudioOutput::WriteResult AudioOutput::Write(const int16_t* samples, size_t frames, const std::atomic<bool>* cancel) {
  if (!out_) return WriteResult::kFailed;
  // The module's result is mapped onto WriteResult; any value other than done or cancelled counts
  // as kFailed.
  switch (api_->audio_write(out_, samples, frames, cancel)) {
    case MediaWrite::kDone: return WriteResult::kDone;
    case MediaWrite::kCancelled: return WriteResult::kCancelled;
    default: return WriteResult::kFailed;
  }
}

void AudioOutput::Drain(std::chrono::steady_clock::time_point until, const std::atomic<bool>* cancel) {
  if (!out_) return;
  // The module takes the deadline as a raw nanosecond count of steady_clock's time since its
  // epoch.
  api_->audio_drain(out_, std::chrono::duration_cast<std::chrono::nanoseconds>(until.time_since_epoch()).count(), cancel);
}

void AudioOutput::Flush() {
  if (out_) api_->audio_flush(out_);
}

void AudioOutput::Close() {
  if (!out_) return;
  api_->audio_close(out_);
  // Clearing out_ makes later calls, including the destructor's Close, do nothing.
  out_ = nullptr;
}

}  // namespace kx::platform
