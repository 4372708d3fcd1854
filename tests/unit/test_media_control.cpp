// SPDX-License-Identifier: GPL-2.0-or-later
// The radio: media-control command strings against stream servers of our own on 127.0.0.1, the
// output captured through ALSA to a file, exit while playing, and the beep.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio_output.h"
#include "platform/beep.h"
#include "platform/media_control.h"
#include "platform/music_box.h"
#include "harness/alsa_capture.h"
#include "support/pitch.h"
#include "harness/stream_servers.h"
#include "support/test_support.h"

// The test process's environment, which RunProbe copies for the probe.
extern char** environ;

namespace kx::platform {
namespace {

using Clock = std::chrono::steady_clock;
using kx::test::StreamServer;
using kx::test::ToneFormat;

// Seconds elapsed on the steady clock since t, as a double.
double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Test media, made once per test program with the ffmpeg program.
std::string ToneFile(ToneFormat format, int hz, double seconds) {
  // One temporary directory serves the whole test program. Files are looked up by name, so a tone
  // with the same pitch, whole seconds and extension is made by the ffmpeg program only once.
  static const std::string dir = kx::test::MakeTempDir("media");
  // Seconds are truncated to a whole number in the name. Every format other than kAsfWma64k gets
  // the .mp3 extension.
  std::string path = dir + "/tone-" + std::to_string(hz) + "-" + std::to_string(static_cast<int>(seconds)) +
                     (format == ToneFormat::kAsfWma64k ? ".asf" : ".mp3");
  // An empty path means the file could not be made; every caller asserts on it.
  if (!std::filesystem::exists(path) && !kx::test::MakeToneFile(path, format, hz, seconds)) return {};
  return path;
}

// Asks for the device's mode through a 32-byte result buffer. A failing status comes back as
// "error N", which never equals a mode and puts the error number in the test's message.
std::string Mode(const std::string& alias) {
  char mode[32] = "?";
  int32_t r = MediaSendString(("status " + alias + " mode").c_str(), mode, sizeof mode);
  return r == MEDIA_OK ? mode : "error " + std::to_string(r);
}

// Waits (bounded) until the device is no longer playing; returns the seconds waited.
double WaitUntilNotPlaying(const std::string& alias, double bound_s) {
  // Polls every 20 ms. Any answer other than "playing", an error included, ends the wait, and so
  // does the bound, so callers check the mode again themselves.
  Clock::time_point start = Clock::now();
  while (Mode(alias) == "playing" && SecondsSince(start) < bound_s) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return SecondsSince(start);
}

struct Tone {
  double seconds = 0;         // from the first to the last loud sample
  double hz = 0;              // over that span, by rising zero crossings
  double worst_window_hz = 0;  // the 0.25 s window farthest from `hz` (a gap or glitch shows here)
};

// Works on the left channel only, stepping by kAudioChannels. A sample counts as loud when its
// magnitude is above 1000. The span from the first to the last loud sample gives the seconds.
// Rising zero crossings over that span, divided by its length, give the pitch: for example, 1320
// crossings over 3.0 s make 440 Hz.
Tone MeasureTone(const std::vector<int16_t>& samples) {
  const size_t ch = kAudioChannels;
  const size_t frames = samples.size() / ch;
  auto left = [&](size_t i) { return samples[i * ch]; };
  // first == frames marks that no loud sample has been seen yet.
  size_t first = frames;
  size_t last = 0;
  for (size_t i = 0; i < frames; ++i) {
    if (std::abs(left(i)) > 1000) {
      if (first == frames) first = i;
      last = i;
    }
  }
  Tone tone;
  // No loud samples, or only one, leave an all-zero Tone, which fails every ExpectTone.
  if (first >= last) return tone;
  auto crossings = [&](size_t from, size_t to) {
    int n = 0;
    // A rising crossing is a negative sample followed by one at or above zero.
    for (size_t i = from + 1; i < to; ++i) n += left(i - 1) < 0 && left(i) >= 0;
    return n;
  };
  tone.seconds = static_cast<double>(last - first) / kAudioRate;
  tone.hz = crossings(first, last) / tone.seconds;
  tone.worst_window_hz = tone.hz;
  // A window is a quarter second of frames, so the crossings in one window times 4 give Hz.
  const size_t window = kAudioRate / 4;
  // The first and last windows hold the codec's fade in and out.
  for (size_t at = first + window; at + 2 * window <= last; at += window) {
    double hz = crossings(at, at + window) * 4.0;
    // Keeps the window whose pitch lies farthest from the overall pitch.
    if (std::abs(hz - tone.hz) > std::abs(tone.worst_window_hz - tone.hz)) tone.worst_window_hz = hz;
  }
  return tone;
}

void ExpectTone(const Tone& tone, double hz, double min_seconds) {
  EXPECT_GE(tone.seconds, min_seconds);
  EXPECT_NEAR(tone.hz, hz, hz * 0.03);
  EXPECT_NEAR(tone.worst_window_hz, hz, hz * 0.06) << "a gap or glitch inside the tone";
}

// Every command here is refused while it is parsed. Keywords and aliases match in any case ('PLAY
// nope', 'CLOSE nope'). The result buffer starts as "stale" and must come back empty for every
// error.
TEST(MediaControl, CommandsAreParsedIntoTheirErrorNumbers) {
  struct Case {
    const char* command;
    int32_t expected;
  };
  const Case kCases[] = {
      {"", MEDIA_ERR_NO_COMMAND},
      {" \t ", MEDIA_ERR_NO_COMMAND},
      {"rewind AS1", MEDIA_ERR_UNKNOWN_COMMAND},
      {"opened http://127.0.0.1:9/x alias A1", MEDIA_ERR_UNKNOWN_COMMAND},
      {"open", MEDIA_ERR_MISSING_PARAMETER},
      {"open http://127.0.0.1:9/x", MEDIA_ERR_MISSING_PARAMETER},
      {"open http://127.0.0.1:9/x type MPEGVIDEO", MEDIA_ERR_MISSING_PARAMETER},
      {"open http://127.0.0.1:9/x type", MEDIA_ERR_MISSING_PARAMETER},
      {"open http://127.0.0.1:9/x type MPEGVIDEO alias", MEDIA_ERR_MISSING_PARAMETER},
      {"open http://127.0.0.1:9/x type MPEGVIDEO alias A1 wait", MEDIA_ERR_UNKNOWN_KEYWORD},
      {"open http://127.0.0.1:9/x shape round alias A1", MEDIA_ERR_UNKNOWN_KEYWORD},
      {"open \"http://127.0.0.1:9/a b alias A1", MEDIA_ERR_BAD_ARGUMENT},
      {"open \"\" alias A1", MEDIA_ERR_BAD_ARGUMENT},
      {"open gopher://127.0.0.1:9/christmas alias A1", MEDIA_ERR_UNSUPPORTED_URL},
      {"open concat:/etc/passwd|/etc/passwd alias A1", MEDIA_ERR_UNSUPPORTED_URL},
      {"open data:audio/mpeg,abc alias A1", MEDIA_ERR_UNSUPPORTED_URL},
      // Nothing that reads local files or runs programs.
      {"open /etc/passwd type MPEGVIDEO alias A1", MEDIA_ERR_UNSUPPORTED_URL},
      {"open file:///etc/passwd alias A1", MEDIA_ERR_UNSUPPORTED_URL},
      {"open \"/nonexistent/with blank.mp3\" alias A1", MEDIA_ERR_UNSUPPORTED_URL},
      {"open pipe:0 alias A1", MEDIA_ERR_UNSUPPORTED_URL},
      {"open subfile,,start,0,end,9,,:/etc/passwd alias A1", MEDIA_ERR_UNSUPPORTED_URL},
      {"open http:relative alias A1", MEDIA_ERR_UNSUPPORTED_URL},
      {"open http:// alias A1", MEDIA_ERR_UNSUPPORTED_URL},
      // A stream address holds no blanks, control bytes or quotes.
      {"open \"http://127.0.0.1:9/a b\" alias A1", MEDIA_ERR_UNSUPPORTED_URL},
      {"open http://127.0.0.1:9/a\x01" "b alias A1", MEDIA_ERR_UNSUPPORTED_URL},
      {"open http://127.0.0.1:9/a\x7F alias A1", MEDIA_ERR_UNSUPPORTED_URL},
      {"play", MEDIA_ERR_MISSING_PARAMETER},
      {"play NOPE", MEDIA_ERR_UNKNOWN_ALIAS},
      {"PLAY nope FROM 0", MEDIA_ERR_UNKNOWN_ALIAS},
      {"play NOPE from", MEDIA_ERR_MISSING_PARAMETER},
      {"play NOPE from abc", MEDIA_ERR_BAD_ARGUMENT},
      {"play NOPE from -1", MEDIA_ERR_BAD_ARGUMENT},
      {"play NOPE from 12x", MEDIA_ERR_BAD_ARGUMENT},
      {"play NOPE from 99999999999999999999999", MEDIA_ERR_BAD_ARGUMENT},
      {"play NOPE to 5", MEDIA_ERR_UNKNOWN_KEYWORD},
      {"stop", MEDIA_ERR_MISSING_PARAMETER},
      {"stop NOPE", MEDIA_ERR_UNKNOWN_ALIAS},
      {"Stop NOPE now", MEDIA_ERR_UNKNOWN_KEYWORD},
      {"CLOSE nope", MEDIA_ERR_UNKNOWN_ALIAS},
      {"status NOPE", MEDIA_ERR_MISSING_PARAMETER},
      {"status NOPE mode", MEDIA_ERR_UNKNOWN_ALIAS},
      {"status NOPE volume", MEDIA_ERR_UNKNOWN_KEYWORD},
  };
  for (const Case& c : kCases) {
    char ret[16] = "stale";
    EXPECT_EQ(MediaSendString(c.command, ret, sizeof ret), c.expected) << '"' << c.command << '"';
    EXPECT_STREQ(ret, "") << "the result buffer is cleared: " << c.command;
  }
  // A null command counts as no command.
  EXPECT_EQ(MediaSendString(nullptr), MEDIA_ERR_NO_COMMAND);
  // A URL of more than 4096 bytes is refused as unsupported.
  const std::string too_long = "open http://127.0.0.1:9/" + std::string(4096, 'a') + " alias A1";
  EXPECT_EQ(MediaSendString(too_long.c_str()), MEDIA_ERR_UNSUPPORTED_URL) << "a URL over 4 KiB";
}

// The ASF tone is served over MMS. The open must leave the device stopped, and play must run it to
// the stream's end. The captured output must hold at least 3 of the 4 seconds at 440 Hz.
TEST(MediaControl, MmsStreamOpensAndPlaysTheTone) {
  kx::test::ResetAlsaCapture();
  std::string asf = ToneFile(ToneFormat::kAsfWma64k, 440, 4);
  ASSERT_FALSE(asf.empty()) << "the ffmpeg program could not make the test media";
  // The server starts with the test, reports a start-up failure through error(), and listens on
  // port().
  StreamServer server({.kind = StreamServer::Kind::kMms, .media = kx::test::ReadFileBytes(asf)});
  ASSERT_EQ(server.error(), "");
  const std::string host = "127.0.0.1:" + std::to_string(server.port());

  // The program's own two commands.
  ASSERT_EQ(MediaSendString(("open mms://" + host + "/christmas type MPEGVIDEO alias AS1").c_str()), MEDIA_OK);
  EXPECT_EQ(Mode("AS1"), "stopped");
  ASSERT_EQ(MediaSendString("Play AS1 from 0"), MEDIA_OK);
  // The captured output takes samples faster than real time: on a busy machine the four
  // seconds may have played out before the state is asked. The tone below shows the play.
  const std::string after_play = Mode("AS1");
  EXPECT_TRUE(after_play == "playing" || after_play == "stopped") << after_play;
  // Allows up to 15 s for the four seconds of stream to end.
  WaitUntilNotPlaying("AS1", 15);
  EXPECT_EQ(Mode("AS1"), "stopped") << "the stream's end ends the playback";
  ExpectTone(MeasureTone(kx::test::ReadAlsaCapture()), 440, 3.0);
  EXPECT_EQ(MediaSendString("close AS1"), MEDIA_OK);

  // MMS over HTTP: a header request, then the play request on a second connection.
  std::vector<std::string> requests = server.Requests();
  // The server must have seen at least the header request and the play request. The first must ask
  // for the path given in the open, and the last must carry xPlayStrm=1.
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0].rfind("GET /christmas ", 0), 0u) << requests[0];
  EXPECT_NE(requests.back().find("xPlayStrm=1"), std::string::npos);
}

// The scheme and keywords are upper case, and the alias changes case between commands. Aliases
// compare without regard to case, so RADIO1 is already in use and radio1 plays. The path reaches
// the server exactly as typed.
TEST(MediaControl, HttpStreamPlaysWithKeywordsInAnyCaseAndTheUrlKept) {
  kx::test::ResetAlsaCapture();
  std::string mp3 = ToneFile(ToneFormat::kMp3, 880, 4);
  ASSERT_FALSE(mp3.empty()) << "the ffmpeg program could not make the test media";
  StreamServer server({.kind = StreamServer::Kind::kHttp, .media = kx::test::ReadFileBytes(mp3)});
  ASSERT_EQ(server.error(), "");
  const std::string url = "HTTP://127.0.0.1:" + std::to_string(server.port()) + "/Radio/Christmas.MP3";

  ASSERT_EQ(MediaSendString(("OPEN " + url + " TYPE mpegvideo ALIAS Radio1").c_str()), MEDIA_OK);
  // Opening again under the same alias in another case is refused while the first device is open.
  EXPECT_EQ(MediaSendString(("open " + url + " alias RADIO1").c_str()), MEDIA_ERR_ALIAS_IN_USE);
  ASSERT_EQ(MediaSendString("play radio1 FROM 0"), MEDIA_OK);
  WaitUntilNotPlaying("Radio1", 15);
  ExpectTone(MeasureTone(kx::test::ReadAlsaCapture()), 880, 3.0);
  EXPECT_EQ(MediaSendString("Close RADIO1"), MEDIA_OK);
  // After close, the alias is gone.
  EXPECT_EQ(MediaSendString("play radio1"), MEDIA_ERR_UNKNOWN_ALIAS);
  ASSERT_FALSE(server.Requests().empty());
  EXPECT_EQ(server.Requests()[0].rfind("GET /Radio/Christmas.MP3 ", 0), 0u) << server.Requests()[0];
}

// Peers that hang up, or send garbage with or without a 200 status first, must fail the open
// within 5 s and leave no alias behind.
TEST(MediaControl, PeersThatRefuseHangUpOrSendGarbageFailTheOpen) {
  struct Case {
    const char* name;
    const char* scheme;
    StreamServer::Kind kind;
    bool garbage_status;
  };
  const Case kCases[] = {
      {"hang-up", "http", StreamServer::Kind::kHangUp, false},
      {"hang-up", "mms", StreamServer::Kind::kHangUp, false},
      {"garbage", "http", StreamServer::Kind::kGarbage, false},
      {"garbage after 200", "http", StreamServer::Kind::kGarbage, true},
      {"garbage", "mms", StreamServer::Kind::kGarbage, false},
      {"garbage after 200", "mms", StreamServer::Kind::kGarbage, true},
  };
  for (const Case& c : kCases) {
    StreamServer::Options options;
    options.kind = c.kind;
    options.garbage_status = c.garbage_status;
    StreamServer server(options);
    ASSERT_EQ(server.error(), "");
    std::string command = std::string("open ") + c.scheme + "://127.0.0.1:" + std::to_string(server.port()) +
                          "/christmas type MPEGVIDEO alias Bad";
    Clock::time_point start = Clock::now();
    EXPECT_EQ(MediaSendString(command.c_str()), MEDIA_ERR_CANNOT_OPEN) << c.name << ' ' << c.scheme;
    EXPECT_LT(SecondsSince(start), 5.0) << c.name << ' ' << c.scheme;
    // The failed open leaves no device under its alias.
    EXPECT_EQ(MediaSendString("status Bad mode"), MEDIA_ERR_UNKNOWN_ALIAS);
    // "mms" is tried as MMS over HTTP, then as MMS over TCP: two connections.
    EXPECT_EQ(server.AcceptedConnections(), std::string(c.scheme) == "mms" ? 2 : 1) << c.name << ' ' << c.scheme;
  }
  // A port that refuses connections fails the open for each scheme, mmsh included.
  for (const char* scheme : {"mms", "mmsh", "http"}) {
    std::string command = std::string("open ") + scheme + "://127.0.0.1:" + std::to_string(kx::test::RefusingPort()) +
                          "/christmas alias Bad";
    EXPECT_EQ(MediaSendString(command.c_str()), MEDIA_ERR_CANNOT_OPEN) << "refused, " << scheme;
  }
}

// The server accepts but never answers. The open waits out its bound (between 4.5 and 6 s here),
// returns MEDIA_ERR_NOT_READY and keeps no alias. It must then close its connection within 3 s.
TEST(MediaControl, SilentServerOpenGivesUpWithinItsBoundAndWindsDown) {
  StreamServer::Options options;
  options.kind = StreamServer::Kind::kSilent;
  StreamServer server(options);
  ASSERT_EQ(server.error(), "");
  Clock::time_point start = Clock::now();
  std::string command = "open mms://127.0.0.1:" + std::to_string(server.port()) + "/christmas type MPEGVIDEO alias AS1";
  EXPECT_EQ(MediaSendString(command.c_str()), MEDIA_ERR_NOT_READY);
  double took = SecondsSince(start);
  EXPECT_GE(took, 4.5);
  EXPECT_LT(took, 6.0);
  EXPECT_EQ(MediaSendString("status AS1 mode"), MEDIA_ERR_UNKNOWN_ALIAS);
  // The abandoned attempt lets go of its connection by itself.
  Clock::time_point wait = Clock::now();
  while (server.OpenConnections() > 0 && SecondsSince(wait) < 3) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(server.OpenConnections(), 0);
}

// Each case opens a live MMS stream whose server quits after its seventh packet in one of three
// ways. Playback must end on its own and leave the device stopped within bound_s of the server's
// last packet. The capture must hold at least 1.5 s of the tone.
TEST(MediaControl, StreamThatStallsBreaksOffOrTurnsToGarbageEndsThePlayback) {
  std::string asf = ToneFile(ToneFormat::kAsfWma64k, 440, 4);
  ASSERT_FALSE(asf.empty()) << "the ffmpeg program could not make the test media";
  struct Case {
    const char* name;
    long stall_after;
    long hang_up_after;
    long garbage_after;
    double bound_s;  // after the last packet
  };
  // Seven packets of 0.4 s, then silence (the read gives up after 4 s), a closed connection, or
  // random bytes.
  const Case kCases[] = {
      {"stall", 7, -1, -1, 6.5}, {"hang-up", -1, 7, -1, 2.5}, {"garbage", -1, -1, 7, 2.5}};
  // The stall's 6.5 s leaves room for the 4 s read timeout; a hang-up or garbage needs no such
  // wait, hence 2.5 s.
  for (const Case& c : kCases) {
    StreamServer server({.kind = StreamServer::Kind::kMms,
                         .media = kx::test::ReadFileBytes(asf),
                         .live = true,
                         .burst_s = 1.0,
                         .stall_after = c.stall_after,
                         .hang_up_after = c.hang_up_after,
                         .garbage_after = c.garbage_after});
    ASSERT_EQ(server.error(), "");
    std::string command = "open mms://127.0.0.1:" + std::to_string(server.port()) + "/christmas alias AS1";
    ASSERT_EQ(MediaSendString(command.c_str()), MEDIA_OK) << c.name;
    // The capture is reset after the open, so it holds only what play writes.
    kx::test::ResetAlsaCapture();
    ASSERT_EQ(MediaSendString("play AS1 from 0"), MEDIA_OK);
    WaitUntilNotPlaying("AS1", 15);
    EXPECT_EQ(Mode("AS1"), "stopped") << c.name;
    ASSERT_TRUE(server.StoppedAt().has_value()) << c.name;
    EXPECT_LT(SecondsSince(*server.StoppedAt()), c.bound_s) << c.name;
    ExpectTone(MeasureTone(kx::test::ReadAlsaCapture()), 440, 1.5);
    // A stream that broke is not restarted: play now gives MEDIA_ERR_NOT_READY, yet close still
    // succeeds.
    EXPECT_EQ(MediaSendString("play AS1"), MEDIA_ERR_NOT_READY) << c.name << ": the broken stream is not played again";
    EXPECT_EQ(MediaSendString("close AS1"), MEDIA_OK);
  }
}

// Two devices side by side: the live MMS one is played, stopped and played again, while the HTTP
// one stays stopped throughout.
TEST(MediaControl, StopPlayAndCloseWithSeveralDevices) {
  kx::test::ResetAlsaCapture();
  std::string asf = ToneFile(ToneFormat::kAsfWma64k, 440, 4);
  std::string mp3 = ToneFile(ToneFormat::kMp3, 880, 4);
  ASSERT_FALSE(asf.empty() || mp3.empty()) << "the ffmpeg program could not make the test media";
  StreamServer live({.kind = StreamServer::Kind::kMms, .media = kx::test::ReadFileBytes(asf), .live = true, .burst_s = 1.5});
  StreamServer radio({.kind = StreamServer::Kind::kHttp, .media = kx::test::ReadFileBytes(mp3)});
  ASSERT_EQ(live.error() + radio.error(), "");
  ASSERT_EQ(MediaSendString(("open mms://127.0.0.1:" + std::to_string(live.port()) + "/christmas alias AS1").c_str()), MEDIA_OK);
  ASSERT_EQ(MediaSendString(("open http://127.0.0.1:" + std::to_string(radio.port()) + "/ alias AS2").c_str()), MEDIA_OK);

  // The capture file's size in bytes, or 0 before the file exists.
  auto captured = [] { return std::filesystem::exists(kx::test::AlsaCapturePath()) ? std::filesystem::file_size(kx::test::AlsaCapturePath()) : 0; };
  // Waits up to 5 s, checking every 20 ms, for the capture to reach `bytes`.
  auto wait_for_bytes = [&](uintmax_t bytes) {
    Clock::time_point start = Clock::now();
    while (captured() < bytes && SecondsSince(start) < 5) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return captured() >= bytes;
  };
  // Samples are 16 bits: kAudioRate frames of kAudioChannels samples, 2 bytes each.
  const uintmax_t one_second = kAudioRate * kAudioChannels * 2;

  ASSERT_EQ(MediaSendString("play AS1 from 0"), MEDIA_OK);
  EXPECT_TRUE(wait_for_bytes(one_second));
  EXPECT_EQ(Mode("AS1"), "playing");
  EXPECT_EQ(Mode("AS2"), "stopped");
  ASSERT_EQ(MediaSendString("stop AS1"), MEDIA_OK);
  EXPECT_EQ(Mode("AS1"), "stopped");
  uintmax_t after_stop = captured();
  // 600 ms with no growth shows that stop halts the writer.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(captured(), after_stop) << "nothing is written once stopped";

  // Play again carries on with the live stream; the output starts afresh.
  ASSERT_EQ(MediaSendString("play AS1"), MEDIA_OK);
  EXPECT_EQ(Mode("AS1"), "playing");
  EXPECT_TRUE(wait_for_bytes(one_second / 2));
  ASSERT_EQ(MediaSendString("close AS1"), MEDIA_OK);
  EXPECT_EQ(MediaSendString("status AS1 mode"), MEDIA_ERR_UNKNOWN_ALIAS);
  Clock::time_point wait = Clock::now();
  while (live.OpenConnections() > 0 && SecondsSince(wait) < 3) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(live.OpenConnections(), 0) << "close lets go of the stream";

  EXPECT_EQ(Mode("AS2"), "stopped") << "the other device is untouched";
  EXPECT_EQ(MediaSendString("close AS2"), MEDIA_OK);
}

// The bytes of a text, used for route bodies.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// One routes server holds PLS, M3U and M3U8 lists, redirect chains and malformed lists, while a
// plain HTTP server holds the real stream. Each open must succeed or fail as listed within 5.5 s,
// and each success must play the 880 Hz tone.
TEST(MediaControl, PlaylistsAndRedirectsLeadToTheirStream) {
  std::string mp3 = ToneFile(ToneFormat::kMp3, 880, 4);
  ASSERT_FALSE(mp3.empty()) << "the ffmpeg program could not make the test media";
  StreamServer stream({.kind = StreamServer::Kind::kHttp, .media = kx::test::ReadFileBytes(mp3)});
  ASSERT_EQ(stream.error(), "");
  const std::string live = "http://127.0.0.1:" + std::to_string(stream.port()) + "/live.mp3";
  const std::string dead = "http://127.0.0.1:" + std::to_string(kx::test::RefusingPort()) + "/dead.mp3";
  std::string garbage(3000, '\0');
  // A fixed byte pattern computed from the index, the same on every run, standing for a list that
  // is not text.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>(i * 7919 >> 3);
  StreamServer::Options options;
  options.kind = StreamServer::Kind::kRoutes;
  // Each route is a path, content type, body and redirect target. {self} names this routes server,
  // so /moved.mp3 leads to /again.mp3 and on to the stream.
  options.routes = {
      {"/xmas.pls", "audio/x-scpls", Bytes("[playlist]\nFile1=" + dead + "\nFile2=file:///etc/passwd\nFile3=" + live + "\n"), ""},
      {"/xmas.m3u", "audio/x-mpegurl", Bytes("#EXTM3U\n#EXTINF:-1,Weihnachten\n" + live + "\n"), ""},
      {"/plain.m3u8", "application/vnd.apple.mpegurl", Bytes("#EXTM3U\n" + live + "\n"), ""},
      {"/moved.mp3", "", {}, "{self}/again.mp3"},
      {"/again.mp3", "", {}, live},
      {"/self.m3u", "audio/x-mpegurl", Bytes("{self}/self.m3u\n{self}/self.m3u\n"), ""},
      {"/bad.pls", "audio/x-scpls", Bytes("[playlist]\nFile1=pipe:0\nFile2=/etc/passwd\nFile3=data:,x\n"), ""},
      {"/garbage.m3u", "audio/x-mpegurl", Bytes(garbage), ""},
      {"/huge.m3u", "audio/x-mpegurl", Bytes(live + "\n" + std::string(70000, '#')), ""},
      {"/loop.mp3", "", {}, "{self}/loop.mp3"},
      {"/hop1.mp3", "", {}, "{self}/hop2.mp3"}, {"/hop2.mp3", "", {}, "{self}/hop3.mp3"},
      {"/hop3.mp3", "", {}, "{self}/hop4.mp3"}, {"/hop4.mp3", "", {}, "{self}/hop5.mp3"},
      {"/hop5.mp3", "", {}, "{self}/hop6.mp3"}, {"/hop6.mp3", "", {}, live},
  };
  StreamServer lists(options);
  ASSERT_EQ(lists.error(), "");
  const std::string base = "http://127.0.0.1:" + std::to_string(lists.port());
  struct Case {
    const char* path;
    int32_t expected;
  };
  // These fail: a list that names only itself, one with only refused addresses, one of unreadable
  // bytes, and one with 70000 trailing bytes. So do a missing route, a redirect to itself and a
  // chain of six redirects.
  const Case kCases[] = {
      {"/xmas.pls", MEDIA_OK},  // the first entry is refused by its server, the second by us
      {"/xmas.m3u", MEDIA_OK},
      {"/plain.m3u8", MEDIA_OK},
      {"/moved.mp3", MEDIA_OK},  // two redirects
      {"/self.m3u", MEDIA_ERR_CANNOT_OPEN},
      {"/bad.pls", MEDIA_ERR_CANNOT_OPEN},
      {"/garbage.m3u", MEDIA_ERR_CANNOT_OPEN},
      {"/huge.m3u", MEDIA_ERR_CANNOT_OPEN},
      {"/missing.pls", MEDIA_ERR_CANNOT_OPEN},
      {"/loop.mp3", MEDIA_ERR_CANNOT_OPEN},
      {"/hop1.mp3", MEDIA_ERR_CANNOT_OPEN},  // six redirects: one more than followed
  };
  for (const Case& c : kCases) {
    kx::test::ResetAlsaCapture();
    Clock::time_point start = Clock::now();
    EXPECT_EQ(MediaSendString(("open " + base + c.path + " type MPEGVIDEO alias List").c_str()), c.expected) << c.path;
    EXPECT_LT(SecondsSince(start), 5.5) << c.path;
    // Only the lists that reach the stream are played.
    if (c.expected != MEDIA_OK) continue;
    ASSERT_EQ(MediaSendString("play List from 0"), MEDIA_OK) << c.path;
    WaitUntilNotPlaying("List", 15);
    ExpectTone(MeasureTone(kx::test::ReadAlsaCapture()), 880, 3.0);
    EXPECT_EQ(MediaSendString("close List"), MEDIA_OK);
  }
}

// Two tone files are joined byte for byte: 2 s of 440 Hz in the first file's format, then 2 s of
// 660 Hz in 22.05 kHz mono. Playback must go on through the change.
TEST(MediaControl, StreamThatChangesRateAndChannelsMidWayPlaysOn) {
  const std::string dir = kx::test::MakeTempDir("change");
  ASSERT_TRUE(kx::test::MakeToneFile(dir + "/a.mp3", ToneFormat::kMp3, 440, 2) &&
              kx::test::MakeToneFile(dir + "/b.mp3", ToneFormat::kMp3Mono22k, 660, 2))
      << "the ffmpeg program could not make the test media";
  std::vector<uint8_t> both = kx::test::ReadFileBytes(dir + "/a.mp3");
  std::vector<uint8_t> second = kx::test::ReadFileBytes(dir + "/b.mp3");
  both.insert(both.end(), second.begin(), second.end());
  StreamServer server({.kind = StreamServer::Kind::kHttp, .media = both});
  ASSERT_EQ(server.error(), "");
  kx::test::ResetAlsaCapture();
  ASSERT_EQ(MediaSendString(("open http://127.0.0.1:" + std::to_string(server.port()) + "/x.mp3 alias AS1").c_str()), MEDIA_OK);
  ASSERT_EQ(MediaSendString("play AS1"), MEDIA_OK);
  WaitUntilNotPlaying("AS1", 15);
  EXPECT_EQ(Mode("AS1"), "stopped");
  EXPECT_EQ(MediaSendString("close AS1"), MEDIA_OK);
  std::vector<int16_t> pcm = kx::test::ReadAlsaCapture();
  // More than 3.5 s of stereo samples shows that both halves reached the output.
  ASSERT_GT(pcm.size(), kAudioRate * kAudioChannels * 7 / 2) << "both halves, about 4 s";
  // The first half at 440 Hz, the second (now 22.05 kHz mono, converted) at 660 Hz.
  EXPECT_NEAR(kx::test::DominantHz(pcm.data() + kAudioRate * kAudioChannels / 2, kAudioRate / 4, kAudioChannels, kAudioRate, 200, 2000), 440, 10);
  EXPECT_NEAR(kx::test::DominantHz(pcm.data() + pcm.size() - kAudioRate * kAudioChannels, kAudioRate / 4, kAudioChannels, kAudioRate, 200, 2000), 660, 15);
}

// The ffmpeg program's HLS muxer writes a playlist and its segments into a temporary directory. A
// routes server serves the playlist and every segment made. Opening and playing must give at least
// 3 s of 550 Hz.
TEST(MediaControl, HlsPlaylistIsPlayedByFfmpegAsItIs) {
  const std::string dir = kx::test::MakeTempDir("hls");
  // Four one-second segments of AAC in MPEG-TS, as the ffmpeg program's HLS muxer writes them.
  const std::string source = "sine=frequency=550:sample_rate=44100:duration=4";
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                   source, "-ac", "2", "-c:a", "aac", "-b:a", "64k", "-f", "hls", "-hls_time", "1",
                                   "-hls_list_size", "0", "-hls_segment_filename", dir + "/seg%d.ts", dir + "/live.m3u8"};
  std::string command;
  // Each argument is wrapped in single quotes for the shell that std::system runs.
  for (const std::string& a : args) command += "'" + a + "' ";
  ASSERT_EQ(std::system(command.c_str()), 0) << "the ffmpeg program could not make the test media";
  StreamServer::Options options;
  options.kind = StreamServer::Kind::kRoutes;
  options.routes.push_back({"/live.m3u8", "application/vnd.apple.mpegurl", kx::test::ReadFileBytes(dir + "/live.m3u8"), ""});
  // Serves seg0.ts, seg1.ts and so on, up to the first number with no file.
  for (int i = 0; std::filesystem::exists(dir + "/seg" + std::to_string(i) + ".ts"); ++i) {
    const std::string name = "seg" + std::to_string(i) + ".ts";
    options.routes.push_back({"/" + name, "video/mp2t", kx::test::ReadFileBytes(dir + "/" + name), ""});
  }
  StreamServer server(options);
  ASSERT_EQ(server.error(), "");
  kx::test::ResetAlsaCapture();
  ASSERT_EQ(MediaSendString(("open http://127.0.0.1:" + std::to_string(server.port()) + "/live.m3u8 alias AS1").c_str()), MEDIA_OK);
  ASSERT_EQ(MediaSendString("play AS1 from 0"), MEDIA_OK);
  WaitUntilNotPlaying("AS1", 15);
  EXPECT_EQ(MediaSendString("close AS1"), MEDIA_OK);
  ExpectTone(MeasureTone(kx::test::ReadAlsaCapture()), 550, 3.0);
}

// This process's resident memory, and its peak since the last ResetPeakRss, in KiB.
long StatusKib(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  }
  return -1;
}
// On Linux, writing 5 to clear_refs resets the process's peak resident size, VmHWM, to its current
// size. Returns false if the write fails.
bool ResetPeakRss() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }

// An HLS list that names itself, directly, in a ring or as its own segment, would be fetched
// again and again until the open's bound, growing all the while; it is refused after a
// handful of fetches, in a fraction of the bound, with memory to match.
TEST(MediaControl, HlsListThatNamesItselfIsRefusedAfterAHandfulOfFetches) {
  // EXT-X-STREAM-INF makes these master lists, whose next line is a variant list to fetch.
  const std::string head = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=64000\n";
  StreamServer::Options options;
  options.kind = StreamServer::Kind::kRoutes;
  // self.m3u8 names itself, ring-a and ring-b name each other, and segment.m3u8 is a media list
  // with itself as both segments.
  options.routes = {
      {"/self.m3u8", "application/vnd.apple.mpegurl", Bytes(head + "{self}/self.m3u8\n"), ""},
      {"/ring-a.m3u8", "application/vnd.apple.mpegurl", Bytes(head + "ring-b.m3u8\n"), ""},
      {"/ring-b.m3u8", "application/vnd.apple.mpegurl", Bytes(head + "ring-a.m3u8\n"), ""},
      {"/segment.m3u8", "application/vnd.apple.mpegurl",
       Bytes("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nsegment.m3u8\n#EXTINF:1,\nsegment.m3u8\n"), ""},
  };
  StreamServer server(options);
  ASSERT_EQ(server.error(), "");
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  struct Case {
    const char* path;
    int32_t expected;
    double within_s;
  };
  const Case kCases[] = {
      {"/self.m3u8", MEDIA_ERR_CANNOT_OPEN, 4.0},
      {"/ring-a.m3u8", MEDIA_ERR_CANNOT_OPEN, 4.0},
      // A live list is reloaded once per target duration: slow enough to run to the bound.
      {"/segment.m3u8", MEDIA_ERR_NOT_READY, 6.0},
  };
  // The stream module loaded first, so that its mapping is not counted.
  EXPECT_EQ(MediaSendString(("open " + base + "/missing.m3u8 alias AS1").c_str()), MEDIA_ERR_CANNOT_OPEN);
  for (const Case& c : kCases) {
    const size_t before = server.Requests().size();
    // Resetting the peak makes VmHWM, read afterwards, the highest resident size during this open.
    ASSERT_TRUE(ResetPeakRss());
    const long rss = StatusKib("VmRSS:");
    Clock::time_point start = Clock::now();
    EXPECT_EQ(MediaSendString(("open " + base + c.path + " alias AS1").c_str()), c.expected) << c.path;
    EXPECT_LT(SecondsSince(start), c.within_s) << c.path;
    EXPECT_LE(server.Requests().size() - before, 20u) << c.path;
    // Unbounded, the lists took 50-90 MB more within the bound; a sanitizer's shadow inflates
    // the bounded few.
    EXPECT_LT(StatusKib("VmHWM:") - rss, 32 * 1024) << c.path << ": KiB more at the peak";
  }
}

// The music box from its start, as MusicBox renders it: `frames` stereo frames.
std::vector<int16_t> MusicBoxStart(size_t frames) {
  // A box at the output rate renders into a zeroed stereo buffer.
  MusicBox box(kAudioRate);
  std::vector<int16_t> pcm(frames * kAudioChannels);
  box.Render(pcm.data(), frames, kAudioChannels);
  return pcm;
}

// The largest step between neighbouring left-channel samples of frames [from, to).
int MaxStep(const std::vector<int16_t>& pcm, size_t from, size_t to) {
  int step = 0;
  // Starts at frame 1 at the least, so i - 1 is valid. Stops at the buffer's end even when `to`
  // lies beyond it.
  for (size_t i = std::max<size_t>(from, 1); i < to && i * kAudioChannels < pcm.size(); ++i) {
    step = std::max(step, std::abs(pcm[i * kAudioChannels] - pcm[(i - 1) * kAudioChannels]));
  }
  return step;
}

// A WAV file (48 kHz stereo, 16 bits) whose header announces `seconds` of a tone at a third of
// full scale, cut off after `cut_s`.
std::vector<uint8_t> CutOffWav(double hz, double seconds, double cut_s) {
  auto put = [](std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  const uint32_t data_bytes = static_cast<uint32_t>(seconds * kAudioRate) * kAudioChannels * 2;
  std::vector<uint8_t> wav = {'R', 'I', 'F', 'F'};
  put(wav, 36 + data_bytes, 4);
  for (char ch : std::string("WAVEfmt ")) wav.push_back(static_cast<uint8_t>(ch));
  put(wav, 16, 4);
  put(wav, 1, 2);  // PCM
  put(wav, kAudioChannels, 2);
  put(wav, kAudioRate, 4);
  put(wav, kAudioRate * kAudioChannels * 2, 4);
  put(wav, kAudioChannels * 2, 2);
  put(wav, 16, 2);
  for (char ch : std::string("data")) wav.push_back(static_cast<uint8_t>(ch));
  put(wav, data_bytes, 4);
  const size_t frames = static_cast<size_t>(cut_s * kAudioRate);
  for (size_t i = 0; i < frames; ++i) {
    // Amplitude 10000; the same little-endian sample goes to each channel.
    const auto v = static_cast<int16_t>(std::lround(10000 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / kAudioRate)));
    for (unsigned c = 0; c < kAudioChannels; ++c) put(wav, static_cast<uint16_t>(v), 2);
  }
  return wav;
}

// Where the music box's first `frames` frames begin in `capture`, or -1.
long FindMusicBox(const std::vector<int16_t>& capture, size_t frames) {
  const std::vector<int16_t> box = MusicBoxStart(frames);
  // The box's first sample off zero, past the output's fade-in (5 ms) at its start.
  size_t first = kAudioRate / 100 * kAudioChannels;
  while (first < box.size() && box[first] == 0) ++first;
  for (size_t at = first; at + box.size() - first <= capture.size(); at += kAudioChannels) {
    if (std::equal(box.begin() + first, box.end(), capture.begin() + at)) return static_cast<long>((at - first) / kAudioChannels);
  }
  return -1;
}

// Turns the music-box fallback on for a scope and off again however the test leaves it, ASSERT
// returns included.
struct FallbackGuard {
  FallbackGuard() { MediaSetMusicBoxFallback(true); }
  ~FallbackGuard() { MediaSetMusicBoxFallback(false); }
};

// With the fallback on, every open succeeds. A musicbox: address, a refused scheme and a refused
// port play the box from the first frame. A one-second station and a WAV cut off mid-wave play
// first, then hand over to the box without a click.
TEST(MediaControl, WithTheFallbackARefusedFailedOrEndedStationGivesWayToTheMusicBox) {
  std::string mp3 = ToneFile(ToneFormat::kMp3, 880, 1);
  ASSERT_FALSE(mp3.empty()) << "the ffmpeg program could not make the test media";
  StreamServer stream({.kind = StreamServer::Kind::kHttp, .media = kx::test::ReadFileBytes(mp3)});
  ASSERT_EQ(stream.error(), "");
  // A WAV file of two seconds of 880 Hz cut off at 1.2345 s: the station ends mid-wave (a codec
  // would end in its own fade).
  std::vector<uint8_t> cut = CutOffWav(880, 2.0, 1.2345);
  StreamServer cut_stream({.kind = StreamServer::Kind::kHttp, .media = cut});
  ASSERT_EQ(cut_stream.error(), "");
  FallbackGuard fallback;
  struct Case {
    std::string url;
    bool station_first;  // the station plays before the music box
  };
  const Case kCases[] = {
      {"musicbox:", false},
      {"file:///etc/passwd", false},
      {"http://127.0.0.1:" + std::to_string(kx::test::RefusingPort()) + "/x.mp3", false},
      {"http://127.0.0.1:" + std::to_string(stream.port()) + "/one-second.mp3", true},
      {"http://127.0.0.1:" + std::to_string(cut_stream.port()) + "/cut-off.wav", true},
  };
  // Two seconds of box frames must match exactly.
  const size_t kCompared = kAudioRate * 2;
  for (const Case& c : kCases) {
    kx::test::ResetAlsaCapture();
    ASSERT_EQ(MediaSendString(("open " + c.url + " type MPEGVIDEO alias AS1").c_str()), MEDIA_OK) << c.url;
    ASSERT_EQ(MediaSendString("play AS1 from 0"), MEDIA_OK);
    // The captured output runs at real time: wait for enough of it.
    Clock::time_point start = Clock::now();
    // Waits for the bytes of the two compared seconds plus three more, which leaves room for the
    // station's second before the box.
    const uintmax_t wanted = (kCompared + kAudioRate * 3) * kAudioChannels * 2;
    auto captured = [] {
      std::error_code ec;
      const uintmax_t size = std::filesystem::file_size(kx::test::AlsaCapturePath(), ec);
      return ec ? uintmax_t{0} : size;
    };
    while (captured() < wanted && SecondsSince(start) < 10) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(Mode("AS1"), "playing") << c.url << ": the music box plays on";
    // Closed before the capture is read: the box fills it far faster than real time, and a
    // slow read (under a sanitizer) would chase it without end.
    EXPECT_EQ(MediaSendString("close AS1"), MEDIA_OK);
    std::vector<int16_t> capture = kx::test::ReadAlsaCapture();
    const long at = FindMusicBox(capture, kCompared);
    ASSERT_GE(at, 0) << c.url << ": the music box is in the output";
    if (c.station_first) {
      // The box must start after 0.9 s of output, and the part before it must hold at least 0.8 s
      // of 880 Hz.
      EXPECT_GT(at, static_cast<long>(kAudioRate * 9 / 10)) << "after the station's second of sound";
      std::vector<int16_t> station(capture.begin(), capture.begin() + at * kAudioChannels);
      ExpectTone(MeasureTone(station), 880, 0.8);
      // The station's end fades out and the box fades in: from the station's last 10 ms into
      // the box's first 10 ms no step larger than the box's own.
      const size_t switch_at = static_cast<size_t>(at);
      const size_t ms10 = kAudioRate / 100;
      // The largest step across the 20 ms around the switch must not exceed the largest step in
      // the box's following second.
      EXPECT_LE(MaxStep(capture, switch_at - ms10, switch_at + ms10), MaxStep(capture, switch_at + ms10, switch_at + kAudioRate))
          << c.url << ": a click at the switch";
    } else {
      EXPECT_EQ(at, 0) << c.url << ": from the start";
    }
  }
}

// A wait poll that reports a quit after 300 ms must cut short the open on the silent server. The
// open must return MEDIA_ERR_NOT_READY between 0.25 and 1.5 s, with no alias and no music box. The
// connection must close within 3 s.
TEST(MediaControl, OpenGivesUpAtOnceWhenAQuitIsPending) {
  StreamServer::Options options;
  options.kind = StreamServer::Kind::kSilent;
  StreamServer server(options);
  ASSERT_EQ(server.error(), "");
  // Static so the capture-less lambdas can reach it. It is reset because a static keeps its value
  // across repeated runs of the test.
  static std::atomic<bool> quit{false};
  quit = false;
  MediaSetWaitPoll([] { return quit.load(); });
  FallbackGuard fallback;  // a quit does not start the music box either
  std::thread later([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    quit = true;
  });
  Clock::time_point start = Clock::now();
  const std::string command = "open mms://127.0.0.1:" + std::to_string(server.port()) + "/christmas alias AS1";
  EXPECT_EQ(MediaSendString(command.c_str()), MEDIA_ERR_NOT_READY);
  const double took = SecondsSince(start);
  later.join();
  // The poll is removed before anything else opens.
  MediaSetWaitPoll(nullptr);
  EXPECT_GE(took, 0.25);
  EXPECT_LT(took, 1.5) << "not the 5 s bound";
  EXPECT_EQ(MediaSendString("status AS1 mode"), MEDIA_ERR_UNKNOWN_ALIAS);
  Clock::time_point wait = Clock::now();
  while (server.OpenConnections() > 0 && SecondsSince(wait) < 3) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(server.OpenConnections(), 0) << "the connect winds down";
}

// Runs the probe program with `args` and its own ALSA configuration; returns the wait status.
struct ProbeRun {
  // Stays -1 until waitpid fills it, so a failed spawn leaves it at -1.
  int status = -1;
  double seconds = 0;
  int64_t exit_called_ns = 0;  // CLOCK_MONOTONIC when the probe called exit(), from its output
  int64_t ended_ns = 0;        // CLOCK_MONOTONIC when the probe was seen to end
  std::string stderr_text;
};

int64_t MonotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Starts KX_MEDIA_PROBE_PATH with `args` and the test's environment, but with its own
// ALSA_CONFIG_PATH. Stdin comes from /dev/null, stderr goes to a file, and stdout goes to
// `stdout_fd` or a file. Polls for the end every 5 ms and kills the probe after 20 s.
ProbeRun RunProbe(std::vector<std::string> args, const std::string& alsa_config, int stdout_fd = -1) {
  const std::string dir = kx::test::MakeTempDir("probe");
  const std::string err_path = dir + "/stderr.txt";
  const std::string out_path = dir + "/stdout.txt";
  args.insert(args.begin(), KX_MEDIA_PROBE_PATH);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_strings;
  // Any inherited ALSA_CONFIG_PATH is dropped, so the given one is the only one.
  for (char** e = environ; *e; ++e) {
    if (std::string(*e).rfind("ALSA_CONFIG_PATH=", 0) != 0) env_strings.emplace_back(*e);
  }
  env_strings.push_back("ALSA_CONFIG_PATH=" + alsa_config);
  std::vector<char*> envp;
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  else posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ProbeRun run;
  Clock::time_point start = Clock::now();
  pid_t pid = 0;
  int r = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // If the spawn fails, run keeps status -1 and zero times.
  if (r != 0) return run;
  while (waitpid(pid, &run.status, WNOHANG) == 0) {
    if (SecondsSince(start) > 20) {
      kill(pid, SIGKILL);
      waitpid(pid, &run.status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The end is stamped right after waitpid sees it, on the same monotonic clock the probe reads.
  run.ended_ns = MonotonicNs();
  run.seconds = SecondsSince(start);
  std::ifstream out(out_path);
  std::string word;
  // The probe's stdout starts with the word exit and a CLOCK_MONOTONIC time in ns. Any other first
  // word leaves 0, which the exit test rejects. With stdout_fd given, no file is written, so the
  // time stays 0.
  if (out >> word >> run.exit_called_ns && word != "exit") run.exit_called_ns = 0;
  std::ifstream in(err_path);
  run.stderr_text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return run;
}

// ThreadSanitizer sleeps for a second at exit so that late races show.
#if defined(__SANITIZE_THREAD__)
#define KX_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KX_UNDER_TSAN 1
#endif
#endif
#ifdef KX_UNDER_TSAN
// Allows for the sanitizer's sleep at exit.
constexpr double kExitBound = 2.5;
#else
constexpr double kExitBound = 1.5;
#endif

// The probe plays a live MMS stream and must exit with code 7, an empty stderr, and within
// kExitBound of calling exit(). This is checked while playing normally, while its ALSA output is
// blocked on a FIFO, and while the stream has stalled after three packets.
TEST(MediaControl, ExitWhilePlayingEndsAtOnceWithTheProgramsCode) {
  std::string asf = ToneFile(ToneFormat::kAsfWma64k, 440, 4);
  ASSERT_FALSE(asf.empty()) << "the ffmpeg program could not make the test media";
  struct Case {
    const char* name;
    bool stuck_output;  // the sound server takes nothing: the worker hangs in ALSA for ever
    long stall_after;   // the stream stalls: the worker waits in a network read
  };
  const Case kCases[] = {
      {"playing", false, -1},
      {"sound server stuck", true, -1},
      {"stream stalled", false, 3},
  };
  for (const Case& c : kCases) {
    StreamServer server({.kind = StreamServer::Kind::kMms,
                         .media = kx::test::ReadFileBytes(asf),
                         .live = true,
                         .burst_s = 1.0,
                         .stall_after = c.stall_after});
    ASSERT_EQ(server.error(), "");
    const std::string dir = kx::test::MakeTempDir("exit");
    std::string capture = dir + "/capture.raw";
    if (c.stuck_output) {
      // A FIFO nobody reads: opening it for writing never returns.
      capture = dir + "/fifo";
      ASSERT_EQ(mkfifo(capture.c_str(), 0600), 0);
    }
    // The probe's ALSA configuration points its output at the capture path.
    std::string config = kx::test::WriteAlsaCaptureConfig(dir, capture);
    const int kPlayMs = 800;
    ProbeRun run = RunProbe({"play", "mms://127.0.0.1:" + std::to_string(server.port()) + "/christmas",
                             std::to_string(kPlayMs)},
                            config);
    // The probe must exit normally, not by the 20 s SIGKILL or any other signal.
    ASSERT_TRUE(WIFEXITED(run.status)) << c.name << ": ended by signal " << (WIFSIGNALED(run.status) ? WTERMSIG(run.status) : 0);
    EXPECT_EQ(WEXITSTATUS(run.status), 7) << c.name << "\n" << run.stderr_text;
    EXPECT_EQ(run.stderr_text, "") << c.name;
    // From the call of exit() to the end of the process, as seen on the shared monotonic clock.
    ASSERT_NE(run.exit_called_ns, 0) << c.name;
    // Seconds from the probe's exit() call to the moment waitpid saw it end.
    double exit_s = static_cast<double>(run.ended_ns - run.exit_called_ns) / 1e9;
    EXPECT_LT(exit_s, kExitBound) << c.name;
    // The FIFO holds no bytes to count, so only the other cases check the capture.
    if (!c.stuck_output) {
      EXPECT_GT(std::filesystem::file_size(capture), 0u) << c.name << ": it was playing";
    }
  }
}

// Beep must return within a second and write exactly a quarter second of frames. Its tone must be
// 1000 Hz within 20 Hz and loud for more than 0.23 s.
TEST(Beep, WritesAQuarterSecondOf1000Hz) {
  kx::test::ResetAlsaCapture();
  Clock::time_point start = Clock::now();
  Beep();
  EXPECT_LT(SecondsSince(start), 1.0);
  std::vector<int16_t> samples = kx::test::ReadAlsaCapture();
  // kAudioRate / 4 frames of kAudioChannels samples: 250 ms to the frame.
  EXPECT_EQ(samples.size(), kAudioRate / 4 * kAudioChannels) << "exactly 250 ms";
  Tone tone = MeasureTone(samples);
  EXPECT_NEAR(tone.hz, 1000, 20);
  EXPECT_GT(tone.seconds, 0.23);
}

TEST(Beep, RingsTheTerminalBellWhenNoOutputOpens) {
  int master = -1;
  int slave = -1;
  // The probe's stdout becomes the pty's slave side, so a bell written there can be read back from
  // the master.
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string dir = kx::test::MakeTempDir("bell");
  const std::string empty_config = dir + "/asound.conf";
  // An ALSA configuration with no devices, so no output can open.
  std::ofstream(empty_config) << "# no devices at all\n";
  ProbeRun run = RunProbe({"beep"}, empty_config, slave);
  // The parent closes its copy of the slave, so once the probe has ended, reads on the master stop
  // instead of waiting.
  close(slave);
  std::string seen;
  char buf[64];
  pollfd p{master, POLLIN, 0};
  // Reads until 200 ms pass with nothing more to read.
  while (poll(&p, 1, 200) > 0) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<size_t>(n));
  }
  close(master);
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  // Exactly one bell character and nothing else.
  EXPECT_EQ(seen, "\a");
  EXPECT_EQ(run.stderr_text, "") << "ALSA stays quiet";
  EXPECT_LT(run.seconds, 2.0);
}

}  // namespace
}  // namespace kx::platform
