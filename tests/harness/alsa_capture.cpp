// SPDX-License-Identifier: GPL-2.0-or-later
#include "harness/alsa_capture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "harness/stream_servers.h"
#include "support/test_support.h"

namespace kx::test {
namespace {

// The temporary directory and the raw capture file inside it, made once for the whole process.
struct Capture {
  std::string dir;
  std::string file;
};

void RemoveCaptureDir();

// Allocated on first use and never deleted, so it still exists when the atexit handler runs; the
// first call also points ALSA_CONFIG_PATH at the written configuration and registers the cleanup.
Capture& TheCapture() {
  static Capture* capture = [] {
    auto* c = new Capture;
    c->dir = MakeTempDir("alsa");
    c->file = c->dir + "/capture.raw";
    std::string config = WriteAlsaCaptureConfig(c->dir, c->file);
    setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
    std::atexit(RemoveCaptureDir);
    return c;
  }();
  return *capture;
}

void RemoveCaptureDir() {
  std::error_code ignored;
  // Errors are ignored, so a directory that is already gone at exit is no failure.
  std::filesystem::remove_all(TheCapture().dir, ignored);
}

// Runs before main(), so before any thread of the test program can touch ALSA or the environment.
const bool kCaptureReady = !TheCapture().file.empty();

}  // namespace

const std::string& AlsaCapturePath() { return TheCapture().file; }

// Unlinking a missing file is harmless here: its result is not checked.
void ResetAlsaCapture() { unlink(AlsaCapturePath().c_str()); }

std::vector<int16_t> ReadAlsaCapture() {
  std::vector<uint8_t> bytes = ReadFileBytes(AlsaCapturePath());
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    // Little-endian pairs: bytes 0x34, 0x12 give 0x1234; an odd trailing byte is dropped because
    // the count is halved.
    samples[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  }
  return samples;
}

std::string WriteAlsaCaptureConfig(const std::string& dir, const std::string& capture) {
  std::string path = dir + "/asound.conf";
  // The file plugin writes each sample raw to the capture path, then hands it on to the null
  // device.
  std::ofstream(path) << "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"" << capture
                      << "\"\n  format \"raw\"\n}\n";
  return path;
}

}  // namespace kx::test
