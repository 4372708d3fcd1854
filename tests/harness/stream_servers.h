// SPDX-License-Identifier: GPL-2.0-or-later
// Stream servers of our own on 127.0.0.1 for the radio tests and benchmark: MMS over HTTP for
// an ASF file, a plain HTTP stream as internet radios serve them (with their metadata blocks
// when asked), and peers that misbehave.
// Also makes the test media with the ffmpeg program.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kx::test {

enum class ToneFormat {
  kAsfWma64k,  // ASF with WMA version 2 audio at 64 kbit/s, 44.1 kHz stereo
  kMp3,        // MP3 at 128 kbit/s, 44.1 kHz stereo
  kMp3Mono22k, // MP3 at 32 kbit/s, 22.05 kHz mono
};

// Writes `seconds` of a sine of `hz` to `path` with the ffmpeg program; false if that fails.
bool MakeToneFile(const std::string& path, ToneFormat format, int hz, double seconds);

std::vector<uint8_t> ReadFileBytes(const std::string& path);

// A port on 127.0.0.1 where nothing listens: connections are refused.
int RefusingPort();

class StreamServer {
 public:
  enum class Kind {
    kMms,      // MMS over HTTP: '$H' header chunk, '$D' data packets, '$E' end
    kHttp,     // "HTTP/1.0 200 OK", audio headers, the body without a length, close at the end
    kSilent,   // accepts and never answers
    kGarbage,  // random bytes (after a 200 status line if garbage_status)
    kHangUp,   // accepts and closes at once
    kRoutes,   // HTTP by path: fixed answers (playlists, redirects); unknown paths get 404
  };
  // One path of a kRoutes server: a body of a given type, or a redirect to `location`. In
  // both, "{self}" stands for the server's own "http://127.0.0.1:port".
  struct Route {
    std::string path;
    std::string content_type;
    std::vector<uint8_t> body;
    std::string location;  // non-empty: "302 Found" to here
  };
  struct Options {
    Kind kind = Kind::kHttp;
    std::vector<uint8_t> media;  // kMms: an ASF file; kHttp: the stream's bytes
    bool live = false;           // kMms: Broadcast flag set, the data packets repeat without end
    double burst_s = -1;         // seconds of stream sent at once, then at the stream's own pace;
                                 // below 0: as fast as the peer reads
    double http_bytes_per_s = 16000;  // kHttp pace when burst_s >= 0
    long stall_after = -1;       // data packets (kMms) or bytes (kHttp), then nothing more
    long hang_up_after = -1;     // data packets (kMms) or bytes (kHttp), then close, no end mark
    long garbage_after = -1;     // kMms: data packets, then random bytes instead of chunks
    bool garbage_status = false;
    std::vector<Route> routes = {};  // kRoutes
    // kHttp as an Icecast server: to a client that asks for metadata ("Icy-MetaData: 1"), a
    // metadata block after every icy_metaint bytes of audio, naming icy_titles[i] from byte
    // i * icy_title_bytes of the stream on (the last title to its end).
    std::vector<std::string> icy_titles = {};
    long icy_title_bytes = 0;
    size_t icy_metaint = 8192;
  };

  explicit StreamServer(Options options);
  ~StreamServer();
  StreamServer(const StreamServer&) = delete;
  StreamServer& operator=(const StreamServer&) = delete;

  int port() const { return port_; }
  const std::string& error() const { return error_; }  // empty once listening
  std::vector<std::string> Requests() const;           // request heads, in arrival order
  int OpenConnections() const { return open_connections_.load(); }
  int AcceptedConnections() const { return accepted_connections_.load(); }
  // When a connection reached stall_after, hang_up_after or garbage_after, if one did.
  std::optional<std::chrono::steady_clock::time_point> StoppedAt() const;
  void Stop();  // closes everything and joins the server's threads

 private:
  struct Asf;
  void AcceptLoop();
  void Serve(int fd);
  void ServeMms(int fd, const std::string& request);
  void ServeHttp(int fd, const std::string& request);
  void ServeGarbage(int fd);
  void ServeRoute(int fd, const std::string& request);
  bool SendGarbage(int fd, size_t bytes);
  bool Send(int fd, const void* data, size_t size);
  bool Pause(std::chrono::steady_clock::time_point until);
  void HoldUntilStopOrClose(int fd);
  void MarkStopped();

  Options options_;
  std::unique_ptr<Asf> asf_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::string error_;
  std::atomic<bool> stop_{false};
  std::atomic<int> open_connections_{0};
  std::atomic<int> accepted_connections_{0};
  std::thread acceptor_;
  mutable std::mutex m_;
  std::vector<std::thread> workers_;
  std::vector<int> fds_;
  std::vector<std::string> requests_;
  std::optional<std::chrono::steady_clock::time_point> stopped_at_;
};

}  // namespace kx::test
