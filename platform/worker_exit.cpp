// SPDX-License-Identifier: GPL-2.0-or-later
// Exit coordination for the detached audio workers (see worker_exit.h).
#include "platform/worker_exit.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace kx::platform {
namespace {

// Plain atomics: constant-initialised and trivially destructible, so they stay valid while the
// static destructors run at exit.
std::atomic<bool> g_exiting{false};
std::atomic<int> g_busy_workers{0};
std::once_flag g_install_once;

// How long exit() may wait for busy workers to reach a point where they park. Workers check
// between packets, in every network wait (100 ms) and every audio wait (50 ms).
constexpr auto kExitGrace = std::chrono::milliseconds(300);

void OnExit() {
  g_exiting.store(true);
  const auto give_up = std::chrono::steady_clock::now() + kExitGrace;
  while (g_busy_workers.load() > 0 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

void InstallWorkerExitHandler() {
  std::call_once(g_install_once, [] { std::atexit(OnExit); });
}

bool ProcessExiting() { return g_exiting.load(std::memory_order_relaxed); }

WorkerActivity::WorkerActivity() { Enter(); }

WorkerActivity::~WorkerActivity() { Leave(); }

void WorkerActivity::Enter() {
  if (!busy_) {
    busy_ = true;
    g_busy_workers.fetch_add(1);
  }
  CheckPoint();
}

void WorkerActivity::Leave() {
  if (busy_) {
    busy_ = false;
    g_busy_workers.fetch_sub(1);
  }
}

void WorkerActivity::CheckPoint() {
  // Sequentially consistent with OnExit: either the handler sees this worker busy and waits,
  // or the worker sees the flag here and parks.
  if (g_exiting.load()) Park();
}

void WorkerActivity::Park() {
  Leave();
  // The process is ending: hold every resource as it is (freeing would call into libraries
  // that are being torn down) and wait for _exit to end the thread.
  for (;;) pause();
}

}  // namespace kx::platform
