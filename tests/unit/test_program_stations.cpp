// SPDX-License-Identifier: GPL-2.0-or-later
// The program with its stations from a directory server of the test's own on 127.0.0.1: a
// dead station is passed over for one that plays, whose click is counted and which the next
// start plays before it asks the directory again; a directory that gives nothing usable leaves
// the music box; --stations lists the playable stations.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/station.h"
#include "platform/music_box.h"
#include "platform/station_cache.h"
#include "support/pitch.h"
#include "harness/program_run.h"
#include "harness/stream_servers.h"
#include "support/test_support.h"

namespace kx::app {
namespace {

namespace fs = std::filesystem;
using test::StreamServer;
// The capture is 16-bit stereo at 48 kHz.
constexpr unsigned kRate = 48000, kChannels = 2;
// The first request of each run must be a GET of exactly this path.
constexpr const char* kListPath = "/json/stations/bytag/christmas?hidebroken=true&order=votes&reverse=true&limit=100";
constexpr const char* kDeadUuid = "dead0000-0000-0000-0000-000000000001";
constexpr const char* kLiveUuid = "1ee70000-0000-0000-0000-000000000002";

std::string Station(const std::string& uuid, const std::string& name, const std::string& url, int votes,
                    const std::string& codec = "MP3") {
  return "{\"stationuuid\":\"" + uuid + "\",\"name\":\"" + name + "\",\"url\":\"" + url +
         "\",\"url_resolved\":\"" + url + "\",\"codec\":\"" + codec +
         "\",\"bitrate\":128,\"lastcheckok\":1,\"hls\":0,\"votes\":" + std::to_string(votes) +
         ",\"tags\":\"christmas\",\"country\":\"Austria\"}";
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

StreamServer::Route ListRoute(const std::string& body) {
  return {.path = kListPath, .content_type = "application/json", .body = Bytes(body), .location = ""};
}

// Reads little-endian 16-bit samples; an odd trailing byte is dropped.
std::vector<int16_t> ReadCapture(const std::string& path) {
  std::vector<uint8_t> bytes = test::ReadFileBytes(path);
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return samples;
}

// The pitch a quarter second into the sound of the capture.
double FirstPitch(const std::vector<int16_t>& pcm) {
  // Skips samples quieter than 300 in either channel. Without half a second of frames after that
  // point it returns 0, which fails any pitch comparison. Otherwise it measures 125 ms of frames
  // starting 250 ms in.
  size_t first = 0;
  while (first < pcm.size() && std::abs(pcm[first]) < 300) ++first;
  if (pcm.size() < first + kRate * kChannels / 2) return 0;
  return test::DominantHz(pcm.data() + first + kRate / 4 * kChannels, kRate / 8, kChannels, kRate, 200, 3000);
}

// Callers end the prefix with a space to match one path exactly rather than every path it begins.
size_t CountRequests(const StreamServer& server, const std::string& prefix) {
  size_t n = 0;
  for (const std::string& r : server.Requests()) n += r.rfind(prefix, 0) == 0;
  return n;
}

class ProgramStations : public ::testing::Test {
 protected:
  // The live server sends 2 s of the 8 s tone at once, then 16000 bytes per second. The dead URL
  // points at a refusing port, so its connect fails at once.
  void SetUp() override {
    dir_ = test::MakeTempDir("stations");
    const std::string mp3 = dir_ + "/tone.mp3";
    ASSERT_TRUE(test::MakeToneFile(mp3, test::ToneFormat::kMp3, 660, 8)) << "ffmpeg could not make the test media";
    StreamServer::Options live{.kind = StreamServer::Kind::kHttp, .media = test::ReadFileBytes(mp3)};
    live.burst_s = 2;  // then at the stream's own pace, as a radio sends
    live.http_bytes_per_s = 16000;
    live_ = std::make_unique<StreamServer>(live);
    ASSERT_EQ(live_->error(), "");
    live_url_ = "http://127.0.0.1:" + std::to_string(live_->port()) + "/live.mp3";
    dead_url_ = "http://127.0.0.1:" + std::to_string(test::RefusingPort()) + "/dead.mp3";
  }

  // Keeps the cache under dir_, where ReadStationCache later looks for weihnachten/stations.json.
  std::vector<std::string> Env(const StreamServer& directory) const {
    return {"WEIHNACHTEN_DIRECTORY=http://127.0.0.1:" + std::to_string(directory.port()),
            "XDG_CACHE_HOME=" + dir_ + "/cache"};
  }

  std::string dir_, live_url_, dead_url_;
  std::unique_ptr<StreamServer> live_;
};

TEST_F(ProgramStations, DeadStationPassedOverTheLiveOneCountedAndPlayedFirstNextTime) {
  // The dead station has more votes, so it comes first and is tried first. The live name carries
  // an escape byte that must not survive into the cache.
  const std::string list = "[" + Station(kDeadUuid, "Dead Radio", dead_url_, 900) + "," +
                           Station(kLiveUuid, "Live \\u001b[31mRadio", live_url_, 800) + "]";
  StreamServer::Options options;
  options.kind = StreamServer::Kind::kRoutes;
  // Only the live station has a click route; the dead one's click must never be requested.
  options.routes = {ListRoute(list), {std::string("/json/url/") + kLiveUuid, "application/json", Bytes("{\"ok\":true}"), ""}};
  StreamServer directory(options);
  ASSERT_EQ(directory.error(), "");
  // The build's station when it is the directory's; otherwise the same, chosen on the command line.
  const std::vector<std::string> args =
      std::string(BuildStation()) == "directory:christmas" ? std::vector<std::string>{}
                                                           : std::vector<std::string>{"--radio", "directory:christmas"};
  test::ChildRun run = test::RunChild(KX_PROGRAM_PATH, args, dir_, dir_ + "/first.raw", Env(directory), 4000);
  EXPECT_TRUE(run.ran_on) << run.err;
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  const std::vector<std::string> asked = directory.Requests();
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0].rfind(std::string("GET ") + kListPath + " ", 0), 0u) << asked[0];
  EXPECT_NE(asked[0].find("User-Agent: weihnachten/"), std::string::npos) << asked[0];
  EXPECT_EQ(CountRequests(directory, std::string("GET /json/url/") + kLiveUuid + " "), 1u) << "the click";
  EXPECT_EQ(CountRequests(directory, std::string("GET /json/url/") + kDeadUuid), 0u);
  EXPECT_LT(std::abs(test::Cents(FirstPitch(ReadCapture(dir_ + "/first.raw")), 660)), 20) << "the served tone";

  // The cache names the live station; the next start plays it before it asks the directory.
  const platform::StationCache cache = platform::ReadStationCache(dir_ + "/cache/weihnachten/stations.json",
                                                                  "christmas", static_cast<int64_t>(time(nullptr)));
  ASSERT_TRUE(cache.last);
  EXPECT_EQ(cache.last->uuid, kLiveUuid);
  EXPECT_EQ(cache.last->name, "Live [31mRadio") << "the escape byte is gone";
  // Both stations are kept, the dead one included.
  EXPECT_EQ(cache.stations.size(), 2u);

  const size_t asked_before = directory.Requests().size();
  const size_t played_before = live_->Requests().size();
  std::atomic<size_t> asked_at_sound{SIZE_MAX};
  // Waits up to 20 s for the first request to the live stream, then notes how many directory
  // requests came before it. An unchanged count means the cached station was started first.
  std::thread watch([&] {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (live_->Requests().size() == played_before && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    asked_at_sound = directory.Requests().size();
  });
  run = test::RunChild(KX_PROGRAM_PATH, args, dir_, dir_ + "/second.raw", Env(directory), 4000);
  watch.join();
  EXPECT_EQ(asked_at_sound.load(), asked_before) << "no question to the directory before the station";
  EXPECT_LT(std::abs(test::Cents(FirstPitch(ReadCapture(dir_ + "/second.raw")), 660)), 20);
  // One list request per run: the second run refreshes the list after the station starts.
  EXPECT_EQ(CountRequests(directory, std::string("GET ") + kListPath), 2u) << "the list refreshed afterwards";
  EXPECT_EQ(CountRequests(directory, std::string("GET /json/url/") + kLiveUuid + " "), 2u);
}

TEST_F(ProgramStations, NothingUsableFromTheDirectoryLeavesTheMusicBox) {
  const std::string file_url = "file://" + dir_ + "/tone.mp3";
  struct Case {
    const char* name;
    StreamServer::Options options;
  };
  std::vector<Case> cases;
  auto routes = [](const std::string& body) {
    StreamServer::Options options;
    options.kind = StreamServer::Kind::kRoutes;
    options.routes = {ListRoute(body)};
    return options;
  };
  // Every case must end in the music box, with one stderr line naming the station.
  cases.push_back({"every station dead", routes("[" + Station(kDeadUuid, "Dead", dead_url_, 9) + "]")});
  cases.push_back({"a file URL", routes("[" + Station(kLiveUuid, "File", file_url, 9) + "," +
                                        Station(kDeadUuid, "Dead", dead_url_, 1) + "]")});
  // The array is never closed.
  cases.push_back({"malformed JSON", routes("[" + Station(kLiveUuid, "Live", live_url_, 9))});
  cases.push_back({"wrong types", routes("[{\"stationuuid\":1,\"name\":[],\"url\":{},\"codec\":2,\"lastcheckok\":"
                                         "\"1\",\"url_resolved\":\"" + live_url_ + "\"}]")});
  // 10 MB of spaces follow a usable station.
  cases.push_back({"10 MB", routes("[" + Station(kLiveUuid, "Live", live_url_, 9) + "," +
                                   std::string(10 << 20, ' ') + "]")});
  StreamServer::Options silent;
  silent.kind = StreamServer::Kind::kSilent;
  // Accepts connections but never answers, so only the connect bound ends the wait.
  cases.push_back({"silent directory", silent});
  // All at once: each takes the connect bound at most.
  std::vector<std::unique_ptr<StreamServer>> servers;
  // Each thread writes only its own slot of the pre-sized runs vector.
  std::vector<test::ChildRun> runs(cases.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < cases.size(); ++i) {
    servers.push_back(std::make_unique<StreamServer>(cases[i].options));
    ASSERT_EQ(servers[i]->error(), "") << cases[i].name;
    fs::create_directories(dir_ + "/" + std::to_string(i));
    // The port is read here: the list of servers grows while the earlier threads run.
    const int port = servers[i]->port();
    threads.emplace_back([&, i, port] {
      const std::string d = dir_ + "/" + std::to_string(i);
      runs[i] = test::RunChild(KX_PROGRAM_PATH, {"--radio", "directory:christmas"}, d, d + "/capture.raw",
                               {"WEIHNACHTEN_DIRECTORY=http://127.0.0.1:" + std::to_string(port),
                                "XDG_CACHE_HOME=" + d + "/cache"},
                               7000);
    });
  }
  for (std::thread& t : threads) t.join();
  const double first_note = platform::MusicBoxCarols()[0].notes[0].hz;
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_TRUE(runs[i].ran_on) << cases[i].name;
    EXPECT_TRUE(WIFEXITED(runs[i].status) && WEXITSTATUS(runs[i].status) == 0) << cases[i].name;
    // Chosen on the command line, the station that is not heard is named in one line.
    EXPECT_NE(runs[i].err.find("directory:christmas"), std::string::npos) << cases[i].name << ": " << runs[i].err;
    // Exactly one line on standard error.
    EXPECT_EQ(std::count(runs[i].err.begin(), runs[i].err.end(), '\n'), 1) << cases[i].name;
    const std::vector<int16_t> pcm = ReadCapture(dir_ + "/" + std::to_string(i) + "/capture.raw");
    EXPECT_LT(std::abs(test::Cents(FirstPitch(pcm), first_note)), 50) << cases[i].name << ": the music box";
  }
  EXPECT_TRUE(live_->Requests().empty()) << "no station of a broken answer was tried";
}

// With no station kept and no directory server found (as with the network down, here a
// directory address the program cannot use), the music box plays at once and FFmpeg is never
// loaded: it would stay mapped for the whole run.
TEST_F(ProgramStations, NoServerAndNoCacheLeaveTheStreamModuleUnloaded) {
  // An ftp address is not a usable directory, and no cache exists yet.
  const test::ChildRun run =
      test::RunChild(KX_PROGRAM_PATH, {"--radio", "directory:christmas"}, dir_, dir_ + "/capture.raw",
                     {"WEIHNACHTEN_DIRECTORY=ftp://127.0.0.1/", "XDG_CACHE_HOME=" + dir_ + "/cache"}, 3000);
  EXPECT_TRUE(run.ran_on) << run.err;
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
  // The stream module must stay unmapped, while the media module the music box plays through is
  // mapped.
  EXPECT_EQ(run.maps.find("weihnachten-stream.so"), std::string::npos);
  EXPECT_NE(run.maps.find("weihnachten-media.so"), std::string::npos) << "the music box's output";
  const double first_note = platform::MusicBoxCarols()[0].notes[0].hz;
  EXPECT_LT(std::abs(test::Cents(FirstPitch(ReadCapture(dir_ + "/capture.raw")), first_note)), 50);
}

TEST_F(ProgramStations, ListingShowsThePlayableStationsOnly) {
  auto routes_only = [](const std::string& body) {
    StreamServer::Options options;
    options.kind = StreamServer::Kind::kRoutes;
    options.routes = {ListRoute(body)};
    return options;
  };
  const std::string list = "[" + Station(kDeadUuid, "Dead \\\"Radio\\\"\\t1", dead_url_, 900) + "," +
                           Station(kLiveUuid, "Live", live_url_, 800, "AAC+") + "," +
                           Station("0f", "Flac", live_url_, 700, "FLAC") + "," +
                           Station("0e", "File", "file:///etc/passwd", 600) + "]";
  StreamServer directory(routes_only(list));
  ASSERT_EQ(directory.error(), "");
  struct Case {
    const char* name;
    std::string server;
    int status;
    std::string out;
  };
  // An unreachable directory gives exit status 1, empty output and one line on standard error.
  const Case kCases[] = {
      {"the directory", "http://127.0.0.1:" + std::to_string(directory.port()), 0,
       "Dead \"Radio\" 1\tMP3\t128 kbit/s\tAustria\t" + dead_url_ + "\nLive\tAAC+\t128 kbit/s\tAustria\t" +
           live_url_ + "\n"},
      {"no directory", "http://127.0.0.1:" + std::to_string(test::RefusingPort()), 1, ""},
  };
  for (const Case& c : kCases) {
    const std::string out = dir_ + "/out.txt";
    std::string keep;  // the sanitizers' settings, as the test runs under them
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
      if (const char* v = std::getenv(name)) keep += std::string(" ") + name + "='" + v + "'";
    }
    // env -i clears the environment, so only the directory, HOME and the sanitizer settings reach
    // the program; HOME points at dir_.
    const std::string command = "env -i" + keep + " WEIHNACHTEN_DIRECTORY=" + c.server + " HOME=" + dir_ + " " +
                                KX_PROGRAM_PATH + " --stations > " + out + " 2> " + dir_ + "/err.txt";
    // std::system returns a wait status, which the WIFEXITED and WEXITSTATUS checks below decode.
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << c.name;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.name;
    std::ifstream o(out), e(dir_ + "/err.txt");
    const std::string got((std::istreambuf_iterator<char>(o)), std::istreambuf_iterator<char>());
    const std::string err((std::istreambuf_iterator<char>(e)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, c.out) << c.name;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.status == 0 ? 0 : 1) << c.name << ": " << err;
  }
}

}  // namespace
}  // namespace kx::app
