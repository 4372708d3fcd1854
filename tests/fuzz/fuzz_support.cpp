// SPDX-License-Identifier: GPL-2.0-or-later
// Shared pieces of the fuzz targets (see fuzz_support.h).
#include "fuzz_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include "runtime/runtime.h"

namespace kx::fuzz {

void StartRuntime() {
  // A function-local static is initialized once per process, so however many targets or calls
  // reach here, the startup list and RuntimeInit run a single time, the list first.
  static const bool started = [] {
    // Kept static so the argv array handed to RuntimeInit, and the name it points at, stay valid
    // for the whole process.
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    rt::RunStartupList();
    rt::RuntimeInit(1, argv, 0);
    return true;
  }();
  (void)started;
}

void StartDrawing() {
  QuietAudio(false);
  setenv("ZODEV", "null", 1);
  StartRuntime();
}

Grid ReadGrid(Input& in) {
  Grid g;
  g.kind = in.Byte();
  // 1 + byte % 40 keeps columns in 1..40: byte 79 gives 40, byte 80 gives 1.
  g.columns = 1 + in.Byte() % 40;
  g.rows = 1 + in.Byte() % 25;
  return g;
}

void QuietAudio(bool sink) {
  const int fd = memfd_create("kx-fuzz-asound", 0);
  if (fd < 0) std::abort();
  const std::string config = sink ? "pcm.!default { type null }\n" : "# no devices\n";
  if (write(fd, config.data(), config.size()) != static_cast<ssize_t>(config.size())) std::abort();
  // ALSA reads the configuration through the memfd's /proc path, so fd is left open; closing it
  // would make that path vanish.
  setenv("ALSA_CONFIG_PATH", ("/proc/self/fd/" + std::to_string(fd)).c_str(), 1);
}

float Coordinate(Input& in) {
  const uint8_t kind = in.Byte();
  // Kinds below 0xF0 (240 of 256) give an int16, halved when the kind is odd, so kind 7 with value
  // -3 gives -1.5; the other 16 kinds take four raw bytes as a float.
  if (kind < 0xF0) return static_cast<float>(in.Value<int16_t>()) / ((kind & 1) ? 2.0f : 1.0f);
  return in.Value<float>();
}

}  // namespace kx::fuzz
