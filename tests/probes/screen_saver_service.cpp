// SPDX-License-Identifier: GPL-2.0-or-later
// A stand-in desktop service for the tests: owns org.freedesktop.ScreenSaver on the session bus
// it is given and prints one line per call ("Inhibit <app> <cookie>", "UnInhibit <cookie>").
// With "silent" it owns the name and never answers a call (a hung desktop service).
#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

uint32_t next_cookie = 41;
bool silent = false;

int OnInhibit(sd_bus_message* m, void*, sd_bus_error*) {
  const char* application = nullptr;
  const char* reason = nullptr;
  if (sd_bus_message_read(m, "ss", &application, &reason) < 0) return -EINVAL;
  if (silent) {
    std::printf("Inhibit-unanswered %s\n", application);
    std::fflush(stdout);
    sd_bus_message_ref(m);  // kept, never answered
    return 1;
  }
  const uint32_t cookie = ++next_cookie;
  std::printf("Inhibit %s %u\n", application, cookie);
  std::fflush(stdout);
  return sd_bus_reply_method_return(m, "u", cookie);
}

int OnUnInhibit(sd_bus_message* m, void*, sd_bus_error*) {
  uint32_t cookie = 0;
  if (sd_bus_message_read(m, "u", &cookie) < 0) return -EINVAL;
  std::printf("UnInhibit %u\n", cookie);
  std::fflush(stdout);
  return sd_bus_reply_method_return(m, "");
}

const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Inhibit", "ss", "u", OnInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("UnInhibit", "u", "", OnUnInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

}  // namespace

int main(int argc, char** argv) {
  silent = argc > 1 && std::strcmp(argv[1], "silent") == 0;
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return 1;
  if (sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                               kVtable, nullptr) < 0)
    return 1;
  if (sd_bus_request_name(bus, "org.freedesktop.ScreenSaver", 0) < 0) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    const int r = sd_bus_process(bus, nullptr);
    if (r < 0) return 1;
    if (r > 0) continue;
    if (sd_bus_wait(bus, UINT64_MAX) < 0) return 1;
  }
}
