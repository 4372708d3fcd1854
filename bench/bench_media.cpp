// SPDX-License-Identifier: GPL-2.0-or-later
// CPU cost of the radio: a live 64 kbit/s WMA stream over MMS-over-HTTP from a server on
// 127.0.0.1, sent at its own pace, played for 20 s into ALSA's "default" device (captured to a
// file, so no sound card is needed). Reports CPU time as a share of one core: of the player's
// worker thread alone, and of the whole process (which includes the server's threads).
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/audio_output.h"
#include "platform/media_control.h"
#include "support/stream_servers.h"

namespace {

struct Setup {
  std::string dir;
  std::string capture;
};

// Before main(): ALSA must see the configuration from its first use on.
const Setup& TheSetup() {
  static const Setup* setup = [] {
    auto* s = new Setup;
    std::string pattern = (std::filesystem::temp_directory_path() / "kx-bench-media-XXXXXX").string();
    if (mkdtemp(pattern.data())) s->dir = pattern;
    s->capture = s->dir + "/capture.raw";
    std::string config = s->dir + "/asound.conf";
    if (FILE* f = std::fopen(config.c_str(), "w")) {
      std::fprintf(f, "pcm.!default { type file slave.pcm { type null } file \"%s\" format \"raw\" }\n",
                   s->capture.c_str());
      std::fclose(f);
    }
    setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
    return s;
  }();
  return *setup;
}
const bool kSetupDone = !TheSetup().dir.empty();

// CPU time of the player's worker threads (named "kx-radio"), from the scheduler's counters.
double WorkerCpuSeconds() {
  double total = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name != "kx-radio") continue;
    std::ifstream schedstat(task.path() / "schedstat");
    double ns = 0;
    if (schedstat >> ns) total += ns / 1e9;
  }
  return total;
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void BM_PlayLiveWma64kFor20s(benchmark::State& state) {
  const Setup& setup = TheSetup();
  const std::string asf = setup.dir + "/tone.asf";
  if (!std::filesystem::exists(asf) && !kx::test::MakeToneFile(asf, kx::test::ToneFormat::kAsfWma64k, 440, 10)) {
    state.SkipWithError("the ffmpeg program could not make the stream");
    return;
  }
  kx::test::StreamServer::Options options;
  options.kind = kx::test::StreamServer::Kind::kMms;
  options.media = kx::test::ReadFileBytes(asf);
  options.live = true;
  options.burst_s = 2.0;  // a live server's fast start, then real time
  kx::test::StreamServer server(options);
  if (!server.error().empty()) {
    state.SkipWithError(server.error().c_str());
    return;
  }
  const std::string open = "open mms://127.0.0.1:" + std::to_string(server.port()) + "/christmas type MPEGVIDEO alias AS1";
  double cpu = 0;
  double worker_cpu = 0;
  double wall = 0;
  double played = 0;
  for (auto _ : state) {
    if (kx::platform::MediaSendString(open.c_str()) != kx::platform::MEDIA_OK) {
      state.SkipWithError("open failed");
      return;
    }
    auto wall0 = std::chrono::steady_clock::now();
    double cpu0 = CpuSeconds();
    double worker0 = WorkerCpuSeconds();
    kx::platform::MediaSendString("Play AS1 from 0");
    std::this_thread::sleep_for(std::chrono::seconds(20));
    cpu += CpuSeconds() - cpu0;
    worker_cpu += WorkerCpuSeconds() - worker0;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    kx::platform::MediaSendString("close AS1");
    std::error_code ec;
    auto bytes = std::filesystem::file_size(setup.capture, ec);
    played += ec ? 0.0 : static_cast<double>(bytes) / (kx::platform::kAudioRate * kx::platform::kAudioChannels * 2);
  }
  state.counters["player_cpu_percent_of_one_core"] = wall > 0 ? 100.0 * worker_cpu / wall : 0;
  state.counters["process_cpu_percent_of_one_core"] = wall > 0 ? 100.0 * cpu / wall : 0;
  state.counters["audio_s_played"] = played;
}
BENCHMARK(BM_PlayLiveWma64kFor20s)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
