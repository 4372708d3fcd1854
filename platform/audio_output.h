// SPDX-License-Identifier: GPL-2.0-or-later
// The audio output shared by the radio and the beep: ALSA's "default" playback device, opened
// non-blocking, signed 16-bit interleaved, written in bounded waits. Not thread-safe: one
// object per worker.
#pragma once
#include <alsa/asoundlib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace kx::platform {

// Format asked of the device; plug, dmix, PulseAudio and PipeWire give exactly this. A plain
// sound card may settle on another rate or channel count: use rate() and channels().
inline constexpr unsigned kAudioRate = 48000;
inline constexpr unsigned kAudioChannels = 2;

// Installs the silent ALSA error handler (once per process).
void QuietAlsa();

class AudioOutput {
 public:
  enum class WriteResult { kDone, kCancelled, kFailed };

  AudioOutput() = default;
  ~AudioOutput() { Close(); }
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Opens the device with about buffer_ms of buffer; playback starts once half of it is
  // filled (or at Drain). False when no output opens.
  bool Open(unsigned buffer_ms);
  bool is_open() const { return pcm_ != nullptr; }
  unsigned rate() const { return rate_; }
  unsigned channels() const { return channels_; }

  // Writes `frames` interleaved frames. Waits for room in steps of 50 ms; gives up with kFailed
  // when the device errs beyond recovery or takes nothing for kStallBound (a stalled sound
  // server), with kCancelled as soon as *cancel turns true or the process starts exiting.
  WriteResult Write(const int16_t* samples, size_t frames, const std::atomic<bool>* cancel);

  // Lets the written frames play out, but returns by `until` at the latest.
  void Drain(std::chrono::steady_clock::time_point until, const std::atomic<bool>* cancel);

  // Discards what is queued and makes the device ready for new frames.
  void Flush();

  void Close();

  static constexpr auto kStallBound = std::chrono::seconds(2);

 private:
  snd_pcm_t* pcm_ = nullptr;
  unsigned rate_ = 0;
  unsigned channels_ = 0;
  bool written_ = false;
};

}  // namespace kx::platform
