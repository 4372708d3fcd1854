// SPDX-License-Identifier: GPL-2.0-or-later
// The beep: a 1000 Hz tone of 250 ms through the audio output, or the terminal bell when no
// output opens. The tone is played by a detached worker so that a stalled sound server cannot
// hold the caller for longer than kBeepBound.
#include "platform/beep.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include "platform/audio_output.h"
#include "platform/worker_exit.h"

namespace kx::platform {
namespace {

constexpr double kToneHz = 1000.0;
constexpr unsigned kToneMs = 250;
constexpr unsigned kBufferMs = 500;
// The caller waits for the tone and a little more, never longer.
constexpr auto kBeepBound = std::chrono::milliseconds(kToneMs + 500);

struct BeepState {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  bool opened = false;
};

// True while a beep worker has not finished; a second beep meanwhile rings the bell instead.
std::atomic<bool> g_beep_running{false};

void TerminalBell() {
  if (isatty(STDOUT_FILENO)) {
    ssize_t ignored = write(STDOUT_FILENO, "\a", 1);
    (void)ignored;
  }
}

std::vector<int16_t> MakeTone(unsigned rate, unsigned channels) {
  const size_t frames = static_cast<size_t>(rate) * kToneMs / 1000;
  const size_t ramp = rate / 200;  // 5 ms fade in and out against clicks
  std::vector<int16_t> samples(frames * channels);
  for (size_t i = 0; i < frames; ++i) {
    double gain = 1.0;
    if (i < ramp) gain = static_cast<double>(i) / ramp;
    if (frames - 1 - i < ramp) gain = static_cast<double>(frames - 1 - i) / ramp;
    double v = 0.3 * gain * std::sin(2.0 * std::numbers::pi * kToneHz * static_cast<double>(i) / rate);
    auto s = static_cast<int16_t>(std::lround(v * 32767.0));
    for (unsigned c = 0; c < channels; ++c) samples[i * channels + c] = s;
  }
  return samples;
}

void BeepWorker(std::shared_ptr<BeepState> state) {
  pthread_setname_np(pthread_self(), "kx-beep");
  WorkerActivity activity;
  AudioOutput out;
  bool opened = out.Open(kBufferMs);
  activity.CheckPoint();
  {
    std::lock_guard lock(state->m);
    state->opened = opened;
  }
  if (opened) {
    std::vector<int16_t> tone = MakeTone(out.rate(), out.channels());
    if (out.Write(tone.data(), tone.size() / out.channels(), nullptr) == AudioOutput::WriteResult::kDone) {
      out.Drain(std::chrono::steady_clock::now() + kBeepBound, nullptr);
    }
    activity.CheckPoint();
    out.Close();
  }
  {
    std::lock_guard lock(state->m);
    state->done = true;
  }
  state->cv.notify_all();
  g_beep_running.store(false);
}

}  // namespace

void Beep() {
  bool expected = false;
  if (!g_beep_running.compare_exchange_strong(expected, true)) {
    TerminalBell();  // the previous beep's output is still busy (or stuck)
    return;
  }
  InstallWorkerExitHandler();
  auto state = std::make_shared<BeepState>();
  try {
    std::thread(BeepWorker, state).detach();
  } catch (...) {
    g_beep_running.store(false);
    TerminalBell();
    return;
  }
  std::unique_lock lock(state->m);
  state->cv.wait_for(lock, kBeepBound, [&] { return state->done; });
  // No output opened (or none in time): the bell stands in for the tone.
  if (!state->opened) TerminalBell();
}

}  // namespace kx::platform
