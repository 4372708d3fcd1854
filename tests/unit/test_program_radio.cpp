// SPDX-License-Identifier: GPL-2.0-or-later
// The whole program's sound, run as a child on the "Null" driver with ALSA captured: a station
// given with --radio or in the configuration file plays, "off" in any of its places is silent,
// a build without a station plays the music box (its first notes' pitches, the accompaniment
// under them and no step at a strike found in the capture),
// and SIGTERM or SIGHUP during a connect that a silent host holds ends the program at once.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/station.h"
#include "platform/music_box.h"
#include "support/music_box_ear.h"
#include "harness/program_run.h"
#include "support/pitch.h"
#include "harness/stream_servers.h"
#include "support/test_support.h"

namespace kx::app {
namespace {

namespace fs = std::filesystem;
using test::StreamServer;
constexpr unsigned kRate = 48000, kChannels = 2;

std::vector<int16_t> ReadCapture(const std::string& path) {
  std::vector<uint8_t> bytes = test::ReadFileBytes(path);
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return samples;
}

void ExpectEndedNormally(const test::ChildRun& run, const std::string& name) {
  EXPECT_TRUE(run.ran_on) << name << ": " << run.err;
  ASSERT_TRUE(WIFEXITED(run.status)) << name;
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << name;
  EXPECT_EQ(run.err, "") << name;
}

// The command line's station, and the configuration file's, written as some editors write it
// with a byte-order mark first.
TEST(ProgramRadio, StationFromTheCommandLineOrTheConfigFilePlaysTheServedTone) {
  const std::string dir = test::MakeTempDir("radio");
  const std::string mp3 = dir + "/tone.mp3";
  ASSERT_TRUE(test::MakeToneFile(mp3, test::ToneFormat::kMp3, 660, 10)) << "the ffmpeg program could not make the test media";
  StreamServer server({.kind = StreamServer::Kind::kHttp, .media = test::ReadFileBytes(mp3)});
  ASSERT_EQ(server.error(), "");
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/weihnachten.mp3";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string config;
  };
  const Case kCases[] = {
      {"--radio", {"--radio", url}, ""},
      {"configuration file with a byte-order mark", {}, "\xEF\xBB\xBFradio = " + url + "\r\n"},
  };
  for (const Case& c : kCases) {
    const std::string home = test::MakeTempDir("radio");
    if (!c.config.empty()) {
      fs::create_directories(home + "/.config/weihnachten");
      std::ofstream(home + "/.config/weihnachten/weihnachten.conf") << c.config;
    }
    const size_t requests = server.Requests().size();
    // Long enough for a second of the tone after a slow connect: the output keeps to real time.
    test::ChildRun run = test::RunChild(KX_PROGRAM_PATH, c.args, home, home + "/capture.raw", {}, 4000);
    ExpectEndedNormally(run, c.name);
    ASSERT_GT(server.Requests().size(), requests) << c.name;
    EXPECT_EQ(server.Requests()[requests].rfind("GET /weihnachten.mp3 ", 0), 0u) << c.name;
    std::vector<int16_t> pcm = ReadCapture(home + "/capture.raw");
    size_t first = 0;
    while (first < pcm.size() && std::abs(pcm[first]) < 1000) ++first;
    ASSERT_GT(pcm.size(), first + kRate * kChannels) << c.name << ": a second of the tone";
    const double hz = test::DominantHz(pcm.data() + first + kRate / 2 * kChannels, kRate / 4, kChannels, kRate, 200, 3000);
    EXPECT_LT(std::abs(test::Cents(hz, 660)), 20) << c.name << ": " << hz;
  }
}

TEST(ProgramRadio, OffInAnyPlaceIsSilent) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    const char* config;
  };
  const Case kCases[] = {
      {"option", {"--radio", "off"}, {"WEIHNACHTEN_RADIO=musicbox:"}, nullptr},
      {"environment", {}, {"WEIHNACHTEN_RADIO=OFF"}, "radio = musicbox:\n"},
      {"configuration file", {}, {}, "# quiet, please\nradio = off\n"},
  };
  for (const Case& c : kCases) {
    const std::string dir = test::MakeTempDir("off");
    if (c.config) {
      fs::create_directories(dir + "/.config/weihnachten");
      std::ofstream(dir + "/.config/weihnachten/weihnachten.conf") << c.config;
    }
    test::ChildRun run = test::RunChild(KX_PROGRAM_PATH, c.args, dir, dir + "/capture.raw", c.env, 1000);
    ExpectEndedNormally(run, c.name);
    EXPECT_FALSE(fs::exists(dir + "/capture.raw")) << c.name << ": no sound device was opened";
  }
}

TEST(ProgramRadio, WithoutAStationTheMusicBoxPlaysItsFirstCarol) {
  // A build with a station of its own is asked for the music box by name.
  std::vector<std::string> args;
  if (BuildStation()[0]) args = {"--radio", "musicbox:"};
  const std::string dir = test::MakeTempDir("musicbox");
  // The capture runs at real time: the eleven notes take 7 s, and a start under a sanitizer on
  // a busy machine takes a while.
  test::ChildRun run = test::RunChild(KX_PROGRAM_PATH, args, dir, dir + "/capture.raw", {}, 9500);
  ExpectEndedNormally(run, "no station");
  const std::vector<int16_t> pcm = ReadCapture(dir + "/capture.raw");
  const platform::MusicBoxCarol& carol = platform::MusicBoxCarols()[0];
  const size_t notes = 11;
  ASSERT_GT(pcm.size(), static_cast<size_t>((carol.notes[notes].start_s + 0.5) * kRate * kChannels));
  const test::Heard heard{pcm.data(), pcm.size() / kChannels, kChannels, kRate};
  for (const std::string& fault : test::MelodyOffPitch(heard, carol, notes)) ADD_FAILURE() << fault;
  // Under the first bars' melody, the bass and the chords.
  for (const std::string& fault : test::AccompanimentMissing(heard, carol, 5)) ADD_FAILURE() << fault;
  // At each strike the step from one sample to the next is no larger than the ringing right
  // after it: no click.
  auto max_jump = [&](size_t from, size_t to) {
    int jump = 0;
    for (size_t i = std::max<size_t>(from, 1); i < to; ++i) {
      jump = std::max(jump, std::abs(pcm[i * kChannels] - pcm[(i - 1) * kChannels]));
    }
    return jump;
  };
  int peak = 0;
  for (int16_t v : pcm) peak = std::max(peak, std::abs(static_cast<int>(v)));
  EXPECT_LE(peak, platform::kMusicBoxPeak) << "-6 dBFS";
  for (const auto* line : {&carol.notes, &carol.accompaniment}) {
    for (const platform::MusicBoxNote& n : *line) {
      if (n.start_s > carol.notes[notes].start_s) break;
      const auto at = static_cast<size_t>(std::llround(n.start_s * kRate));
      if (at < 4) continue;
      EXPECT_LE(max_jump(at - 3, at + 4), max_jump(at + kRate / 200, at + kRate / 20) + 2) << "strike at " << n.start_s << " s";
    }
  }
}

// The largest step between neighbouring left-channel samples of frames [from, to).
int MaxStep(const std::vector<int16_t>& pcm, size_t from, size_t to) {
  int step = 0;
  for (size_t i = std::max<size_t>(from, 1); i < to && i * kChannels < pcm.size(); ++i) {
    step = std::max(step, std::abs(pcm[i * kChannels] - pcm[(i - 1) * kChannels]));
  }
  return step;
}

TEST(ProgramRadio, SoundFadesOutAtTheEndInsteadOfStoppingMidWave) {
  for (int signal : {SIGTERM, SIGHUP}) {
    const std::string dir = test::MakeTempDir("fade");
    test::ChildRun run = test::RunChild(KX_PROGRAM_PATH, {"--radio", "musicbox:"}, dir, dir + "/capture.raw", {}, 2500,
                                        signal);
    ExpectEndedNormally(run, "music box");
    EXPECT_LT(run.end_s, 3.0) << "no longer than a moment";
    const std::vector<int16_t> pcm = ReadCapture(dir + "/capture.raw");
    const size_t frames = pcm.size() / kChannels;
    ASSERT_GT(frames, kRate) << "a second of the music box";
    // The box's own sound: its largest step anywhere but the last 20 ms.
    const size_t tail = kRate / 50;
    const int own = MaxStep(pcm, 0, frames - tail);
    EXPECT_LE(MaxStep(pcm, frames - tail, frames), own) << "a step at the end larger than the box's own";
    for (size_t c = 0; c < kChannels; ++c) {
      EXPECT_LE(std::abs(pcm[pcm.size() - kChannels + c]), 64) << "the last sample is silence";
    }
  }
}

TEST(ProgramRadio, OutputKeepsToRealTimeOnDevicesThatNeverBlock) {
  // ALSA's null plugin takes everything at once; the file plugin over it writes what it takes.
#if defined(__SANITIZE_THREAD__)
  constexpr double kCpuShare = 0.8;
#elif defined(__SANITIZE_ADDRESS__)
  constexpr double kCpuShare = 0.4;
#else
  constexpr double kCpuShare = 0.15;  // the music box unpaced took a quarter of a core
#endif
  constexpr int kRunMs = 10000;
  constexpr double kBytesPerSecond = kRate * kChannels * 2;
  for (bool file : {false, true}) {
    const std::string dir = test::MakeTempDir("pace");
    std::vector<std::string> env;
    if (!file) {
      std::ofstream(dir + "/null.conf") << "pcm.!default { type null }\n";
      env.push_back("ALSA_CONFIG_PATH=" + dir + "/null.conf");
    }
    test::ChildRun run = test::RunChild(KX_PROGRAM_PATH, {"--radio", "musicbox:"}, dir, dir + "/capture.raw", env, kRunMs);
    const char* name = file ? "file plugin" : "null plugin";
    ExpectEndedNormally(run, name);
    EXPECT_LT(run.cpu_s, kCpuShare * kRunMs / 1000) << name << ": processor seconds in " << kRunMs / 1000 << " s";
    if (file) {
      // From the first note (after the start) to the exit, plus the buffer written ahead.
      const double seconds = static_cast<double>(fs::file_size(dir + "/capture.raw")) / kBytesPerSecond;
      EXPECT_GT(seconds, kRunMs / 1000.0 - 4) << "the capture's length in seconds";
      EXPECT_LT(seconds, kRunMs / 1000.0 + 2) << "the capture's length in seconds";
    }
  }
}

TEST(ProgramRadio, AStationTheUserChoseThatCannotBePlayedIsNamedOnStandardError) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    const char* says;
  };
  const Case kCases[] = {
      {"nobody listens", {"--radio", "http://127.0.0.1:1/x"}, {},
       "weihnachten: station http://127.0.0.1:1/x (--radio): cannot be opened; the music box plays instead\n"},
      {"a local file", {}, {"WEIHNACHTEN_RADIO=file:///etc/hostname"},
       "weihnachten: station file:///etc/hostname (WEIHNACHTEN_RADIO): refused: not an http, https or mms address, or a "
       "playlist link to one; the music box plays instead\n"},
  };
  for (const Case& c : kCases) {
    const std::string dir = test::MakeTempDir("lost");
    test::ChildRun run = test::RunChild(KX_PROGRAM_PATH, c.args, dir, dir + "/capture.raw", c.env, 2000);
    EXPECT_TRUE(run.ran_on) << c.name;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << c.name;
    EXPECT_EQ(run.err, c.says) << c.name;
    EXPECT_TRUE(fs::exists(dir + "/capture.raw")) << c.name << ": the music box plays";
  }
}

TEST(ProgramRadio, CloseSignalDuringAHeldConnectEndsTheProgramAtOnce) {
  StreamServer::Options options;
  options.kind = StreamServer::Kind::kSilent;
  StreamServer server(options);
  ASSERT_EQ(server.error(), "");
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/christmas.mp3";
  for (int signal : {SIGTERM, SIGHUP}) {
    const std::string dir = test::MakeTempDir("connect");
    test::ChildRun run = test::RunChild(KX_PROGRAM_PATH, {"--radio", url}, dir, dir + "/capture.raw", {}, 800, signal);
    ExpectEndedNormally(run, signal == SIGTERM ? "SIGTERM" : "SIGHUP");
    EXPECT_GE(server.AcceptedConnections(), 1) << "the connect was under way";
    EXPECT_LT(run.end_s, 3.0) << "not the connect's 5 s bound";
    EXPECT_FALSE(fs::exists(dir + "/capture.raw")) << "no music box on the way out";
  }
}

}  // namespace
}  // namespace kx::app
