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
#include "support/program_run.h"
#include "support/pitch.h"
#include "support/stream_servers.h"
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
  ASSERT_TRUE(test::MakeToneFile(mp3, test::ToneFormat::kMp3, 660, 3)) << "the ffmpeg program could not make the test media";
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
    test::ChildRun run = test::RunChild(KX_PROGRAM_PATH, c.args, home, home + "/capture.raw");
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
  // Long enough for a start under a sanitizer on a busy machine; the capture itself runs
  // faster than real time.
  test::ChildRun run = test::RunChild(KX_PROGRAM_PATH, args, dir, dir + "/capture.raw", {}, 4000);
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
    EXPECT_LT(run.end_s, 1.5) << "not the connect's 5 s bound";
    EXPECT_FALSE(fs::exists(dir + "/capture.raw")) << "no music box on the way out";
  }
}

}  // namespace
}  // namespace kx::app
