// SPDX-License-Identifier: GPL-2.0-or-later
// The program in the desktop's media controls, on a private session bus with playerctl and
// busctl as the desktop: the player and its names, the carol's name as the title, next (also
// while paused), pause and play heard in the captured sound, volume, and Quit ending the program
// with status 0; a stream of a test server of our own on 127.0.0.1 with the titles it announces,
// made safe, and its connection let go of while paused.
#include <gtest/gtest.h>

#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/music_box.h"
#include "support/pitch.h"
#include "harness/program_run.h"
#include "harness/stream_servers.h"
#include "support/test_support.h"

namespace kx::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto give_up = Clock::now() + bound;
  while (!done()) {
    if (Clock::now() > give_up) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// A command's standard output, without the last newline.
std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* f = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buf[512];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    pclose(f);
  }
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// A private session bus: a dbus-daemon of the test's own, its address in this process's
// environment, so that playerctl, busctl and the programs started from here use it.
class PrivateBus {
 public:
  PrivateBus() : dir_(test::MakeTempDir("bus")), address_("unix:path=" + dir_ + "/bus") {
    std::vector<std::string> args = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ready_ = pid_ > 0 && WaitUntil([&] { return access((dir_ + "/bus").c_str(), F_OK) == 0; }, 10s);
  }
  ~PrivateBus() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ready() const { return ready_; }
  std::string Env() const { return "DBUS_SESSION_BUS_ADDRESS=" + address_; }

 private:
  std::string dir_, address_;
  pid_t pid_ = -1;
  bool ready_ = false;
  test::EnvGuard env_{"DBUS_SESSION_BUS_ADDRESS", address_.c_str()};
};

off_t FileSize(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// What a command prints while it runs (playerctl --follow: a line for each change it is
// signalled), until the object goes out of scope.
class Follow {
 public:
  explicit Follow(std::vector<std::string> args) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    reader_ = std::thread([this, fd = fds[0]] {
      char buf[512];
      for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
        std::lock_guard lock(m_);
        out_.append(buf, static_cast<size_t>(n));
      }
      close(fd);
    });
  }
  ~Follow() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
  }
  std::string Output() const {
    std::lock_guard lock(m_);
    return out_;
  }

 private:
  pid_t pid_ = -1;
  std::thread reader_;
  mutable std::mutex m_;
  std::string out_;
};

constexpr unsigned kRate = 48000, kChannels = 2;

// The pitch of the captured sound from byte `from` of the capture on, where it is not silent.
double PitchFrom(const std::string& capture, off_t from) {
  const std::vector<uint8_t> bytes = test::ReadFileBytes(capture);
  std::vector<int16_t> pcm;
  for (size_t i = static_cast<size_t>(std::max<off_t>(from, 0)) & ~size_t{1}; i + 1 < bytes.size(); i += 2)
    pcm.push_back(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8));
  size_t first = 0;
  while (first < pcm.size() && std::abs(pcm[first]) < 300) ++first;
  first -= first % kChannels;
  if (pcm.size() < first + kRate / 4 * kChannels) return 0;
  return test::DominantHz(pcm.data() + first, kRate / 8, kChannels, kRate, 200, 3000);
}

TEST(MediaPlayerBus, TheMusicBoxInTheDesktopsMediaControls) {
  PrivateBus bus;
  ASSERT_TRUE(bus.ready());
  const std::string dir = test::MakeTempDir("mpris");
  const std::string capture = dir + "/capture.raw";
  test::ChildRun run;
  std::thread program([&] {
    run = test::RunChild(KX_PROGRAM_PATH, {"--radio", "musicbox:"}, dir, capture, {bus.Env()}, 20000);
  });
  const std::string pc = "playerctl -p weihnachten ";
  const std::vector<MusicBoxCarol>& carols = MusicBoxCarols();
  EXPECT_TRUE(WaitUntil([&] { return Shell(pc + "metadata xesam:title") == carols[0].title; }, 15s))
      << Shell(pc + "metadata");
  EXPECT_EQ(Shell(pc + "metadata xesam:artist"), "Spieluhr");
  EXPECT_EQ(Shell(pc + "status"), "Playing");
  EXPECT_EQ(Shell("busctl --user get-property org.mpris.MediaPlayer2.weihnachten /org/mpris/MediaPlayer2 "
                "org.mpris.MediaPlayer2 Identity"),
            "s \"Weihnachten\"");

  Shell(pc + "next");
  EXPECT_TRUE(WaitUntil([&] { return Shell(pc + "metadata xesam:title") == carols[1].title; }, 5s)) << "the next carol";

  // Paused, the sound device is let go of and nothing more is written; play writes again.
  Shell(pc + "pause");
  EXPECT_TRUE(WaitUntil([&] { return Shell(pc + "status") == "Paused"; }, 5s));
  std::this_thread::sleep_for(300ms);
  const off_t paused = FileSize(capture);
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(FileSize(capture), paused) << "silent while paused";
  // Next while paused moves on to the next carol and stays paused, as desktop players do.
  Shell(pc + "next");
  EXPECT_TRUE(WaitUntil([&] { return Shell(pc + "metadata xesam:title") == carols[2].title; }, 5s))
      << "next while paused";
  EXPECT_EQ(Shell(pc + "status"), "Paused");
  EXPECT_EQ(FileSize(capture), paused) << "still silent";
  Shell(pc + "play");
  EXPECT_TRUE(WaitUntil([&] { return Shell(pc + "status") == "Playing"; }, 5s));
  EXPECT_TRUE(WaitUntil([&] { return FileSize(capture) > 48000; }, 5s)) << "sound again";
  EXPECT_EQ(Shell(pc + "metadata xesam:title"), carols[2].title) << "play goes on with the carol chosen";

  Shell(pc + "volume 0.25");
  EXPECT_EQ(Shell(pc + "volume"), "0.250000");

  // A second copy takes a name of its own.
  const std::string dir2 = test::MakeTempDir("mpris2");
  test::ChildRun second;
  std::thread program2([&] {
    second = test::RunChild(KX_PROGRAM_PATH, {"--radio", "musicbox:"}, dir2, dir2 + "/capture.raw", {bus.Env()}, 3000);
  });
  EXPECT_TRUE(WaitUntil([&] {
    return Shell("busctl --user list --no-pager | grep -c '^org.mpris.MediaPlayer2.weihnachten'") == "2";
  }, 10s)) << Shell("busctl --user list --no-pager");
  EXPECT_NE(Shell("busctl --user list --no-pager").find("org.mpris.MediaPlayer2.weihnachten.instance"), std::string::npos);
  program2.join();

  Shell("busctl --user call org.mpris.MediaPlayer2.weihnachten /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2 Quit");
  program.join();
  EXPECT_FALSE(run.ran_on) << "ended before it was told to by a signal";
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
}

TEST(MediaPlayerBus, AStreamsAnnouncedTitlesAndItsConnectionLetGoOfWhilePaused) {
  PrivateBus bus;
  ASSERT_TRUE(bus.ready());
  const std::string dir = test::MakeTempDir("mpris-stream");
  const std::string mp3 = dir + "/tone.mp3";
  ASSERT_TRUE(test::MakeToneFile(mp3, test::ToneFormat::kMp3, 660, 40)) << "ffmpeg could not make the test media";
  test::StreamServer::Options options{.kind = test::StreamServer::Kind::kHttp, .media = test::ReadFileBytes(mp3)};
  options.burst_s = 2;  // then at the stream's own pace (128 kbit/s), as a radio sends
  options.http_bytes_per_s = 16000;
  // The second title, ten seconds of audio in, holds what must not reach the bus as it is: a
  // terminal's control sequence and a byte that is no UTF-8; its apostrophe is part of it.
  options.icy_titles = {"Chor \xe2\x80\x93 Stille Nacht", "Rockin' Around\x1b]0;owned\x07 the Tree \xff"};
  options.icy_title_bytes = 160000;
  test::StreamServer radio(options);
  ASSERT_EQ(radio.error(), "");
  const std::string url = "http://127.0.0.1:" + std::to_string(radio.port()) + "/live.mp3";
  const std::string capture = dir + "/capture.raw";
  test::ChildRun run;
  std::thread program([&] { run = test::RunChild(KX_PROGRAM_PATH, {"--radio", url}, dir, capture, {bus.Env()}, 60000); });

  const std::string pc = "playerctl -p weihnachten ";
  EXPECT_TRUE(WaitUntil([&] { return Shell(pc + "metadata xesam:title") == "Chor \xe2\x80\x93 Stille Nacht"; }, 15s))
      << Shell(pc + "metadata");
  EXPECT_EQ(Shell(pc + "metadata xesam:artist"), url) << "the station";
  ASSERT_NE(radio.Requests().at(0).find("Icy-MetaData: 1"), std::string::npos) << "asked for the titles";
  {
    // The desktop learns of the new title from the player's signal.
    Follow follow({"playerctl", "-p", "weihnachten", "--follow", "metadata", "xesam:title"});
    const std::string safe = "Rockin' Around ]0;owned the Tree \xef\xbf\xbd";
    EXPECT_TRUE(WaitUntil([&] { return follow.Output().find(safe + "\n") != std::string::npos; }, 20s))
        << follow.Output();
  }

  // Paused, the stream's connection is closed and nothing more is heard; play connects again.
  Shell(pc + "pause");
  EXPECT_TRUE(WaitUntil([&] { return Shell(pc + "status") == "Paused"; }, 5s));
  EXPECT_TRUE(WaitUntil([&] { return radio.OpenConnections() == 0; }, 5s)) << "the server let go of";
  std::this_thread::sleep_for(300ms);
  const off_t paused = FileSize(capture);
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(FileSize(capture), paused) << "silent while paused";
  Shell(pc + "play");
  EXPECT_TRUE(WaitUntil([&] { return Shell(pc + "status") == "Playing"; }, 5s));
  EXPECT_EQ(radio.AcceptedConnections(), 2) << "connected again";
  // The capture starts afresh when the sound device is opened again.
  EXPECT_TRUE(WaitUntil([&] { return FileSize(capture) != paused; }, 10s)) << "sound again";
  const off_t from = FileSize(capture) < paused ? 0 : paused;
  EXPECT_TRUE(WaitUntil([&] { return FileSize(capture) > from + off_t{kRate * kChannels * 2}; }, 10s));
  EXPECT_LT(std::abs(test::Cents(PitchFrom(capture, from), 660)), 20) << "the stream's tone, not the music box";

  Shell("busctl --user call org.mpris.MediaPlayer2.weihnachten /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2 Quit");
  program.join();
  EXPECT_FALSE(run.ran_on) << run.err;
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
}

// Next while paused moves to the directory's other station and stays paused: that station is
// connected to (so that only one that plays is chosen) and let go of again until play.
TEST(MediaPlayerBus, NextWhilePausedMovesToTheNextStationAndStaysPaused) {
  PrivateBus bus;
  ASSERT_TRUE(bus.ready());
  const std::string dir = test::MakeTempDir("mpris-next");
  const std::string mp3 = dir + "/tone.mp3";
  ASSERT_TRUE(test::MakeToneFile(mp3, test::ToneFormat::kMp3, 660, 30)) << "ffmpeg could not make the test media";
  test::StreamServer::Options live{.kind = test::StreamServer::Kind::kHttp, .media = test::ReadFileBytes(mp3)};
  live.burst_s = 2;
  live.http_bytes_per_s = 16000;
  test::StreamServer first(live), second(live);
  ASSERT_EQ(first.error(), "");
  ASSERT_EQ(second.error(), "");
  auto station = [](const char* uuid, const char* name, const test::StreamServer& server) {
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/live.mp3";
    return std::string("{\"stationuuid\":\"") + uuid + "\",\"name\":\"" + name + "\",\"url\":\"" + url +
           "\",\"url_resolved\":\"" + url + "\",\"codec\":\"MP3\",\"bitrate\":128,\"lastcheckok\":1,\"hls\":0}";
  };
  const std::string list = "[" + station("a0000000-0000-0000-0000-000000000001", "Erster Sender", first) + "," +
                           station("b0000000-0000-0000-0000-000000000002", "Zweiter Sender", second) + "]";
  test::StreamServer::Options routes;
  routes.kind = test::StreamServer::Kind::kRoutes;
  routes.routes = {{"/json/stations/bytag/christmas?hidebroken=true&order=votes&reverse=true&limit=100",
                    "application/json", std::vector<uint8_t>(list.begin(), list.end()), ""}};
  test::StreamServer directory(routes);
  ASSERT_EQ(directory.error(), "");
  const std::vector<std::string> env = {bus.Env(), "WEIHNACHTEN_DIRECTORY=http://127.0.0.1:" + std::to_string(directory.port()),
                                        "XDG_CACHE_HOME=" + dir + "/cache"};
  test::ChildRun run;
  std::thread program([&] {
    run = test::RunChild(KX_PROGRAM_PATH, {"--radio", "directory:christmas"}, dir, dir + "/capture.raw", env, 60000);
  });

  const std::string pc = "playerctl -p weihnachten ";
  std::string playing;
  EXPECT_TRUE(WaitUntil([&] {
    playing = Shell(pc + "metadata xesam:artist");
    return playing == "Erster Sender" || playing == "Zweiter Sender";
  }, 15s)) << Shell(pc + "metadata");
  const bool first_plays = playing == "Erster Sender";
  test::StreamServer& other = first_plays ? second : first;
  const int other_before = other.AcceptedConnections();
  Shell(pc + "pause");
  EXPECT_TRUE(WaitUntil([&] { return Shell(pc + "status") == "Paused"; }, 5s));
  Shell(pc + "next");
  const std::string next_name = first_plays ? "Zweiter Sender" : "Erster Sender";
  EXPECT_TRUE(WaitUntil([&] { return Shell(pc + "metadata xesam:artist") == next_name; }, 10s)) << "moved";
  EXPECT_EQ(Shell(pc + "status"), "Paused") << "and stayed paused";
  EXPECT_GT(other.AcceptedConnections(), other_before) << "the next station was tried";
  EXPECT_TRUE(WaitUntil([&] { return first.OpenConnections() == 0 && second.OpenConnections() == 0; }, 5s))
      << "no server held while paused";
  Shell(pc + "play");
  EXPECT_TRUE(WaitUntil([&] { return Shell(pc + "status") == "Playing"; }, 5s));
  EXPECT_TRUE(WaitUntil([&] { return other.OpenConnections() == 1; }, 10s)) << "plays the station moved to";
  EXPECT_EQ(Shell(pc + "metadata xesam:artist"), next_name);

  Shell("busctl --user call org.mpris.MediaPlayer2.weihnachten /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2 Quit");
  program.join();
  EXPECT_FALSE(run.ran_on) << run.err;
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
}

}  // namespace
}  // namespace kx::platform
