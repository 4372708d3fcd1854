// SPDX-License-Identifier: GPL-2.0-or-later
// Detached audio workers and the end of the process. At exit() the workers stop calling into
// FFmpeg and ALSA and park, so library destructors never run under a worker's feet; a worker
// stuck in a call that cannot be interrupted (a name lookup, a stalled sound server) is given a
// short grace period and then left where it is. Nothing here is ever joined or destroyed.
#pragma once

namespace kx::platform {

// Registers the exit handler once; call before starting a worker.
void InstallWorkerExitHandler();

// True once exit() has begun; workers must not start new library calls after that.
bool ProcessExiting();

// One per worker thread, on the worker's own stack. A worker is "busy" while it may be inside
// FFmpeg or ALSA; the exit handler waits (briefly) only for busy workers.
class WorkerActivity {
 public:
  WorkerActivity();  // starts busy
  ~WorkerActivity();
  WorkerActivity(const WorkerActivity&) = delete;
  WorkerActivity& operator=(const WorkerActivity&) = delete;

  void Enter();       // about to call libraries again; parks if the process is exiting
  void Leave();       // waiting on our own condition variable, no library calls
  void CheckPoint();  // parks if the process is exiting
  [[noreturn]] void Park();

 private:
  bool busy_ = false;
};

}  // namespace kx::platform
