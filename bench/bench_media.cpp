// SPDX-License-Identifier: GPL-2.0-or-later
// CPU cost of the radio and the music box while they play, as a share of one core: a live
// 64 kbit/s WMA stream over MMS-over-HTTP from a server on 127.0.0.1, and the built-in music
// box, each played for 20 s into ALSA's "default" device. The device writes into a FIFO that
// the benchmark drains at exactly real time (48 kHz stereo), so both are paced as by a sound
// card and none is needed. Reports the player's worker thread alone and the whole process
// (which includes the server's and the drain's threads); and the music box's synthesis alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>
#include <atomic>
#include <algorithm>

#include "platform/audio_output.h"
#include "platform/media_control.h"
#include "platform/music_box.h"
#include "harness/stream_servers.h"

namespace {

struct Setup {
  std::string dir;
  std::string capture;  // a FIFO
  std::atomic<uint64_t> drained{0};  // bytes taken from it
};

// Takes the device's output from the FIFO at real time, as a sound card would.
void Drain(Setup* s) {
  constexpr double kBytesPerSecond = kx::platform::kAudioRate * kx::platform::kAudioChannels * 2;
  int fd = open(s->capture.c_str(), O_RDONLY | O_NONBLOCK);
  const auto start = std::chrono::steady_clock::now();
  std::vector<char> buf(1 << 16);
  for (;;) {
    // In periods of 50 ms, as a sound card or a sound server takes them.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double due = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * kBytesPerSecond;
    while (static_cast<double>(s->drained.load()) < due) {
      const size_t want = std::min<size_t>(buf.size(), static_cast<size_t>(due - static_cast<double>(s->drained.load())) + 1);
      const ssize_t n = read(fd, buf.data(), want);
      if (n <= 0) {
        // Nobody is writing: time goes by unplayed, as on a card.
        s->drained.store(static_cast<uint64_t>(due));
        break;
      }
      s->drained.fetch_add(static_cast<uint64_t>(n));
    }
  }
}

// Before main(): ALSA must see the configuration from its first use on.
const Setup& TheSetup() {
  static const Setup* setup = [] {
    auto* s = new Setup;
    std::string pattern = (std::filesystem::temp_directory_path() / "kx-bench-media-XXXXXX").string();
    if (mkdtemp(pattern.data())) s->dir = pattern;
    s->capture = s->dir + "/capture.fifo";
    mkfifo(s->capture.c_str(), 0600);
    std::string config = s->dir + "/asound.conf";
    if (FILE* f = std::fopen(config.c_str(), "w")) {
      std::fprintf(f, "pcm.!default { type file slave.pcm { type null } file \"%s\" format \"raw\" }\n",
                   s->capture.c_str());
      std::fclose(f);
    }
    setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
    std::thread(Drain, s).detach();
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

// Plays `open`'s device for 20 s per iteration; reports the shares of one core.
void PlayFor20s(benchmark::State& state, const std::string& open) {
  Setup& setup = const_cast<Setup&>(TheSetup());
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
    uint64_t drained0 = setup.drained.load();
    kx::platform::MediaSendString("Play AS1 from 0");
    std::this_thread::sleep_for(std::chrono::seconds(20));
    cpu += CpuSeconds() - cpu0;
    worker_cpu += WorkerCpuSeconds() - worker0;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    played += static_cast<double>(setup.drained.load() - drained0) / (kx::platform::kAudioRate * kx::platform::kAudioChannels * 2);
    kx::platform::MediaSendString("close AS1");
  }
  state.counters["player_cpu_percent_of_one_core"] = wall > 0 ? 100.0 * worker_cpu / wall : 0;
  state.counters["process_cpu_percent_of_one_core"] = wall > 0 ? 100.0 * cpu / wall : 0;
  state.counters["audio_s_played"] = played;
}

void BM_MusicBoxFor20s(benchmark::State& state) { PlayFor20s(state, "open musicbox: type MPEGVIDEO alias AS1"); }
BENCHMARK(BM_MusicBoxFor20s)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The synthesis alone: one second of the loop per iteration, at 48 kHz stereo.
void BM_MusicBoxRenderOneSecond(benchmark::State& state) {
  kx::platform::MusicBox box(kx::platform::kAudioRate);
  std::vector<int16_t> pcm(kx::platform::kAudioRate * kx::platform::kAudioChannels);
  for (auto _ : state) {
    box.Render(pcm.data(), kx::platform::kAudioRate, kx::platform::kAudioChannels);
    benchmark::DoNotOptimize(pcm.data());
  }
  // CPU per second of sound is the share of one core the synthesis takes while it plays.
  state.counters["share_of_one_core_percent"] =
      benchmark::Counter(static_cast<double>(state.iterations()) / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MusicBoxRenderOneSecond)->Unit(benchmark::kMillisecond);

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
  PlayFor20s(state, open);
}
BENCHMARK(BM_PlayLiveWma64kFor20s)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
