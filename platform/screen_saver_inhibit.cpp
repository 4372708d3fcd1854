// SPDX-License-Identifier: GPL-2.0-or-later
// The screen-saver inhibition on the session bus: one worker thread per inhibition connects,
// calls Inhibit, waits until it is told to give it back, calls UnInhibit and closes. sd-bus is
// loaded (session_bus.h) by the worker, the first time a window is shown: a program without a
// window never maps it, and a system without it simply has no inhibition.
#include "platform/screen_saver_inhibit.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/session_bus.h"

namespace kx::platform {

namespace {

constexpr const char* kService = "org.freedesktop.ScreenSaver";
constexpr const char* kPath = "/org/freedesktop/ScreenSaver";
constexpr const char* kInterface = "org.freedesktop.ScreenSaver";

struct Inhibition {
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;  // Uninhibit asked
  bool finished = false;  // the worker is done with the bus
  std::string application, reason;
};

std::mutex holder_mutex;
std::shared_ptr<Inhibition> held;

void Work(std::shared_ptr<Inhibition> in) {
  bool released;
  {
    std::unique_lock<std::mutex> guard(in->mutex);
    released = in->cv.wait_for(guard, std::chrono::milliseconds(INHIBIT_SETTLE_MS), [&] { return in->release; });
  }
  const SdBus* sd = released ? nullptr : LoadSdBus();
  sd_bus* bus = nullptr;
  uint32_t cookie = 0;
  bool inhibited = false;
  const uint64_t timeout = static_cast<uint64_t>(SESSION_BUS_CALL_MS) * 1000;
  if (sd && sd->open_user(&bus) >= 0) {
    sd->set_method_call_timeout(bus, timeout);
    sd_bus_message* reply = nullptr;
    if (sd->call_method(bus, kService, kPath, kInterface, "Inhibit", nullptr, &reply, "ss", in->application.c_str(),
                        in->reason.c_str()) >= 0 &&
        sd->message_read(reply, "u", &cookie) >= 0)
      inhibited = true;
    sd->message_unref(reply);
  }
  {
    std::unique_lock<std::mutex> guard(in->mutex);
    in->cv.wait(guard, [&] { return in->release; });
  }
  if (inhibited) sd->call_method(bus, kService, kPath, kInterface, "UnInhibit", nullptr, nullptr, "u", cookie);
  if (bus) sd->flush_close_unref(bus);
  std::lock_guard<std::mutex> guard(in->mutex);
  in->finished = true;
  in->cv.notify_all();
}

}  // namespace

void InhibitScreenSaver(const char* application, const char* reason) {
  std::lock_guard<std::mutex> guard(holder_mutex);
  if (held) return;
  auto in = std::make_shared<Inhibition>();
  in->application = application ? application : "";
  in->reason = reason ? reason : "";
  try {
    std::thread(Work, in).detach();
  } catch (const std::system_error&) {
    return;  // no thread: no inhibition, as without a bus
  }
  held = in;
}

void UninhibitScreenSaver() {
  std::shared_ptr<Inhibition> in;
  {
    std::lock_guard<std::mutex> guard(holder_mutex);
    in.swap(held);
  }
  if (!in) return;
  std::unique_lock<std::mutex> guard(in->mutex);
  in->release = true;
  in->cv.notify_all();
  // A bus that is slow to answer keeps only the worker; the process's exit closes its
  // connection, and the bus drops the inhibition with it.
  in->cv.wait_for(guard, std::chrono::milliseconds(UNINHIBIT_WAIT_MS), [&] { return in->finished; });
}

}  // namespace kx::platform
