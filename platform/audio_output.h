// SPDX-License-Identifier: GPL-2.0-or-later
// The audio output shared by the radio, the music box and the beep: ALSA's "default" playback
// device through the media module, signed 16-bit interleaved, written in bounded waits. Not
// thread-safe: one object per worker. Without the module nothing opens.
#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/module_api.h"

namespace kx::platform {

// Format asked of the device; plug, dmix, PulseAudio and PipeWire give exactly this. A plain
// sound card may settle on another rate or channel count: use rate() and channels().
inline constexpr unsigned kAudioRate = 48000;
inline constexpr unsigned kAudioChannels = 2;

class AudioOutput {
 public:
  enum class WriteResult { kDone, kCancelled, kFailed };

  AudioOutput() = default;
  ~AudioOutput() { Close(); }
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Loads the media module if need be and opens the device with about buffer_ms of buffer;
  // playback starts once half of it is filled (or at Drain). False when no output opens.
  bool Open(unsigned buffer_ms);
  bool is_open() const { return out_ != nullptr; }
  unsigned rate() const { return rate_; }
  unsigned channels() const { return channels_; }

  // Writes `frames` interleaved frames, never more than about a buffer ahead of the clock, even
  // to a device that never blocks. Waits for room in steps of 50 ms; gives up with kFailed
  // when the device errs beyond recovery or takes nothing for 2 s (a stalled sound server),
  // with kCancelled as soon as *cancel turns true or the process starts exiting (which fades
  // the sound out first). The first frames after the open, a Flush or a queue that ran dry
  // fade in over 5 ms.
  WriteResult Write(const int16_t* samples, size_t frames, const std::atomic<bool>* cancel);

  // Lets the written frames play out, ending in a fade, but returns by `until` at the latest.
  void Drain(std::chrono::steady_clock::time_point until, const std::atomic<bool>* cancel);

  // Fades out what is playing within a few milliseconds (taking back from the device what it
  // has not played yet, where it can), discards the rest and makes the device ready for new
  // frames. Waits 80 ms at most.
  void Flush();

  // Fades out and closes, as Flush does.
  void Close();

 private:
  const MediaModuleApi* api_ = nullptr;
  MediaAudioOutput* out_ = nullptr;
  unsigned rate_ = 0;
  unsigned channels_ = 0;
};

}  // namespace kx::platform
