// SPDX-License-Identifier: GPL-2.0-or-later
#include "harness/stream_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>

// Passed to posix_spawnp, so ffmpeg inherits this process's environment.
extern char** environ;

namespace kx::test {
namespace {

using Clock = std::chrono::steady_clock;

// Little-endian readers assembled byte by byte, independent of alignment and host order: Rd32 of
// 01 02 03 04 gives 0x04030201.
uint16_t Rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Rd32(const uint8_t* p) { return Rd16(p) | static_cast<uint32_t>(Rd16(p + 2)) << 16; }
uint64_t Rd64(const uint8_t* p) { return Rd32(p) | static_cast<uint64_t>(Rd32(p + 4)) << 32; }

// Writes the low 16 bits little-endian; Put32 writes its low half first.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// ASF object GUIDs as they lie in the file.
constexpr uint8_t kHeaderGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                     0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr uint8_t kDataGuid[16] = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                   0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr uint8_t kFilePropertiesGuid[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                             0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
// 16 + 8 + 16 + 8 + 2 = 50 bytes, after which the first packet starts.
constexpr size_t kDataObjectHead = 50;  // GUID, size, file id, packet count, reserved

constexpr uint16_t kChunkHeader = 0x4824;  // '$H'
constexpr uint16_t kChunkData = 0x4424;    // '$D'
constexpr uint16_t kChunkEnd = 0x4524;     // '$E'

// Frames a payload: type, length (payload + 8), sequence number, a zero byte, flags, the length
// again, then the payload; a 100-byte payload gives 112 bytes with both lengths 108.
std::vector<uint8_t> Chunk(uint16_t type, uint32_t seq, uint8_t flags, const uint8_t* payload, size_t size) {
  std::vector<uint8_t> out;
  out.reserve(size + 12);
  Put16(out, type);
  Put16(out, static_cast<uint32_t>(size + 8));
  Put32(out, seq);
  out.push_back(0);
  out.push_back(flags);
  Put16(out, static_cast<uint32_t>(size + 8));
  out.insert(out.end(), payload, payload + size);
  return out;
}

}  // namespace

// The served ASF file taken apart: header chunk payload and data packets.
struct StreamServer::Asf {
  std::vector<uint8_t> header;  // the whole header object and the first 50 bytes of the data object
  // Offset in the file of the first data packet: the header size plus the 50-byte data object
  // head.
  size_t first_packet = 0;
  size_t packet_size = 0;
  size_t packets = 0;
  double packet_seconds = 0;
  // Set only when every check passed and at least one whole packet exists; the server refuses the
  // file otherwise.
  bool ok = false;

  // Takes the file by reference because a live stream sets the broadcast flag in the file itself,
  // before header is copied, so the header chunk carries it too.
  Asf(std::vector<uint8_t>& file, bool live) {
    const uint8_t* f = file.data();
    // The header's children start at offset 30, so a shorter file cannot hold one.
    if (file.size() < 30 || std::memcmp(f, kHeaderGuid, 16) != 0) return;
    uint64_t header_size = Rd64(f + 16);
    // The data object's head must lie wholly inside the file; the first test also keeps
    // header_size + 50 from wrapping.
    if (header_size > file.size() || header_size + kDataObjectHead > file.size()) return;
    if (std::memcmp(f + header_size, kDataGuid, 16) != 0) return;
    size_t props = 0;
    // Walks the header's children by their 64-bit sizes; a size under 24 (GUID plus size) or one
    // running past the header ends the parse, which also keeps a zero size from looping forever.
    for (size_t at = 30; at + 24 <= header_size;) {
      uint64_t size = Rd64(f + at + 16);
      if (size < 24 || at + size > header_size) return;
      // If several File Properties objects appear, the last one wins.
      if (std::memcmp(f + at, kFilePropertiesGuid, 16) == 0) props = at;
      at += size;
    }
    // props stays 0 only when none was found, since children start at 30; the object must reach
    // 104 bytes to hold the fields read below.
    if (!props || props + 104 > header_size) return;
    packet_size = Rd32(f + props + 92);
    uint64_t declared = Rd64(f + props + 56);
    // The first value is taken in 100 ns units and the second in ms: 50,000,000 and 3000 give 5 -
    // 3 = 2 s.
    double play_s = static_cast<double>(Rd64(f + props + 64)) / 1e7 - static_cast<double>(Rd64(f + props + 80)) / 1e3;
    if (live) file[props + 88] |= 1;  // Broadcast: no end, no length
    first_packet = header_size + kDataObjectHead;
    if (packet_size == 0) return;
    // The smaller of the declared count and the whole packets present: 1000 bytes after
    // first_packet with packet_size 300 gives 3, even if 10 are declared.
    packets = std::min<size_t>(declared, (file.size() - first_packet) / packet_size);
    if (packets == 0) return;
    // Play time is spread evenly over the packets; when it is not positive, each packet counts as
    // 0.4 s.
    packet_seconds = play_s > 0 ? play_s / static_cast<double>(packets) : 0.4;
    // Everything before the first packet, so the header chunk also carries the data object's head.
    header.assign(f, f + first_packet);
    ok = true;
  }
};

// Has ffmpeg render a 44.1 kHz stereo sine into path; true only when ffmpeg could be started and
// exited with status 0.
bool MakeToneFile(const std::string& path, ToneFormat format, int hz, double seconds) {
  std::string source = "sine=frequency=" + std::to_string(hz) + ":sample_rate=44100:duration=" + std::to_string(seconds);
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                                   "-f", "lavfi", "-i", source, "-ac", "2"};
  if (format == ToneFormat::kAsfWma64k) {
    args.insert(args.end(), {"-c:a", "wmav2", "-b:a", "64k", "-f", "asf"});
  } else if (format == ToneFormat::kMp3Mono22k) {
    // This later -ac 1 overrides the earlier -ac 2, giving mono at 22050 Hz.
    args.insert(args.end(), {"-ac", "1", "-ar", "22050", "-c:a", "libmp3lame", "-b:a", "32k", "-f", "mp3"});
  } else {
    args.insert(args.end(), {"-c:a", "libmp3lame", "-b:a", "128k", "-f", "mp3"});
  }
  args.push_back(path);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdin read-only, stdout and stderr write-only, all on /dev/null, so ffmpeg's output never
  // mixes into the test's.
  for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd ? O_WRONLY : O_RDONLY, 0);
  pid_t pid = 0;
  // posix_spawnp looks ffmpeg up on PATH; if it cannot be found, the function returns false.
  int r = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (r != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A file that cannot be opened reads as an empty vector.
std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Port 0 lets the kernel choose a free loopback port; its number is read back and the socket
// closed. Returns 0 when binding fails.
int RefusingPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);  // bound but never listening: connects are refused
  return port;
}

// For MMS the media is parsed first; a bad file or a failed listen sets error_ and returns before
// any acceptor thread starts.
StreamServer::StreamServer(Options options) : options_(std::move(options)) {
  if (options_.kind == Kind::kMms) {
    asf_ = std::make_unique<Asf>(options_.media, options_.live);
    if (!asf_->ok) {
      error_ = "not an ASF file with fixed-size packets";
      return;
    }
  }
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listen_fd_, 16) != 0 || getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    error_ = std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno);
    return;
  }
  port_ = ntohs(addr.sin_port);
  // Started last, after port_ is set, because the workers it spawns read port_ and options_.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

// A second Stop finds no thread to join and listen_fd_ at -1.
StreamServer::~StreamServer() { Stop(); }

// Returns a copy taken under the lock, because workers append to requests_.
std::vector<std::string> StreamServer::Requests() const {
  std::lock_guard lock(m_);
  return requests_;
}

std::optional<Clock::time_point> StreamServer::StoppedAt() const {
  std::lock_guard lock(m_);
  return stopped_at_;
}

// The acceptor is joined first, so no worker is added after the swap; shutdown wakes workers
// blocked on their sockets; workers are joined outside the lock because each one takes m_ as it
// ends.
void StreamServer::Stop() {
  stop_.store(true);
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(m_);
    for (int fd : fds_) shutdown(fd, SHUT_RDWR);
    workers.swap(workers_);
  }
  for (std::thread& t : workers) t.join();
  // Closed only after the acceptor is joined, since AcceptLoop polls this descriptor.
  if (listen_fd_ >= 0) close(listen_fd_);
  listen_fd_ = -1;
}

// The 50 ms poll lets stop_ be seen within about that long; each accepted socket gets its own
// worker, and its fd is registered under m_ so Stop can shut it down.
void StreamServer::AcceptLoop() {
  while (!stop_.load()) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(m_);
    fds_.push_back(fd);
    open_connections_.fetch_add(1);
    accepted_connections_.fetch_add(1);
    // The worker removes its fd and closes it under m_, so Stop, which shuts down fds under the
    // same lock, never meets a closed descriptor.
    workers_.emplace_back([this, fd] {
      Serve(fd);
      std::lock_guard inner(m_);
      fds_.erase(std::find(fds_.begin(), fds_.end(), fd));
      close(fd);
      open_connections_.fetch_sub(1);
    });
  }
}

// Sends everything unless stop_ is set or the peer fails, waiting for writability in 50 ms polls;
// MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, and MSG_DONTWAIT keeps send from
// blocking.
bool StreamServer::Send(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    if (stop_.load()) return false;
    pollfd w{fd, POLLOUT, 0};
    if (poll(&w, 1, 50) <= 0) continue;
    ssize_t n = send(fd, p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    // EAGAIN and EINTR retry; 0 or any other error gives false.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Sleeps in steps of at most 20 ms; false as soon as stop_ is set, true once the time is reached.
bool StreamServer::Pause(Clock::time_point until) {
  while (Clock::now() < until) {
    if (stop_.load()) return false;
    auto step = std::min<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(20));
    std::this_thread::sleep_for(step);
  }
  return !stop_.load();
}

// Reads and discards whatever the peer sends, until it closes or errors, or stop_ is set.
void StreamServer::HoldUntilStopOrClose(int fd) {
  char sink[4096];
  while (!stop_.load()) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    if (recv(fd, sink, sizeof sink, 0) <= 0) return;  // the peer went away
  }
}

// Only the first stop is recorded; later calls leave that time.
void StreamServer::MarkStopped() {
  std::lock_guard lock(m_);
  if (!stopped_at_) stopped_at_ = Clock::now();
}

// For kHangUp the worker closes the socket as soon as this returns; kSilent accepts and never
// answers.
void StreamServer::Serve(int fd) {
  if (options_.kind == Kind::kHangUp) return;
  if (options_.kind == Kind::kSilent) return HoldUntilStopOrClose(fd);
  // The request head ends with an empty line; the MMS client's last line may lack its line
  // break, so a pause after some bytes also ends it.
  std::string request;
  // The read ends at the blank line, after 3 s in all, after 200 ms of quiet once a byte has
  // arrived, on close or on stop; a head of "GET / HTTP/1.0\r\n" alone ends 200 ms after it
  // arrives.
  auto give_up = Clock::now() + std::chrono::seconds(3);
  auto last_byte = Clock::now();
  while (!stop_.load() && Clock::now() < give_up && request.find("\r\n\r\n") == std::string::npos) {
    if (!request.empty() && Clock::now() - last_byte > std::chrono::milliseconds(200)) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    char buf[2048];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    request.append(buf, static_cast<size_t>(n));
    last_byte = Clock::now();
  }
  {
    std::lock_guard lock(m_);
    // Logged even when empty or cut short, so tests see one entry per connection that got this
    // far.
    requests_.push_back(request);
  }
  switch (options_.kind) {
    case Kind::kMms: return ServeMms(fd, request);
    case Kind::kHttp: return ServeHttp(fd, request);
    case Kind::kGarbage: return ServeGarbage(fd);
    case Kind::kRoutes: return ServeRoute(fd, request);
    default: return;
  }
}

// Without xPlayStrm=1 only the head and the header chunk are sent; with it, data chunks follow,
// paced, then an end chunk.
void StreamServer::ServeMms(int fd, const std::string& request) {
  const bool play = request.find("xPlayStrm=1") != std::string::npos;
  std::string head = std::string("HTTP/1.0 200 OK\r\nServer: kx-test\r\nContent-Type: ") +
                     (play ? "application/x-mms-framed" : "application/vnd.ms.wms-hdr.asfv1") +
                     "\r\nPragma: no-cache,client-id=1193046\r\n\r\n";
  // asf_ is set and valid here, because the constructor returned before starting the acceptor for
  // a file that failed to parse.
  std::vector<uint8_t> header = Chunk(kChunkHeader, 0, 0x0C, asf_->header.data(), asf_->header.size());
  if (!Send(fd, head.data(), head.size()) || !Send(fd, header.data(), header.size()) || !play) return;

  const Clock::time_point start = Clock::now();
  const uint8_t* packets = options_.media.data() + asf_->first_packet;
  // stall_after, hang_up_after and garbage_after count packets and are checked before each one:
  // hang_up_after 3 sends packets 0..2 and then closes; a count never reached, such as a negative
  // one, has no effect.
  for (long sent = 0;; ++sent) {
    if (sent == options_.stall_after) {
      MarkStopped();
      return HoldUntilStopOrClose(fd);
    }
    if (sent == options_.hang_up_after) return MarkStopped();
    if (sent == options_.garbage_after) {
      MarkStopped();
      if (SendGarbage(fd, 65536)) HoldUntilStopOrClose(fd);
      return;
    }
    size_t index = static_cast<size_t>(sent);
    // Past the last packet a live stream wraps around (with 5 packets, sent 7 serves index 2);
    // otherwise the loop ends and the end chunk follows.
    if (index >= asf_->packets) {
      if (!options_.live) break;
      index %= asf_->packets;
    }
    if (options_.burst_s >= 0) {
      // Packet sent is due sent * packet_seconds after the start, less burst_s: with 0.4 s packets
      // and burst_s 2, packets 0..5 go at once and packet 10 waits until 2 s; a negative burst_s
      // turns pacing off.
      double due = static_cast<double>(sent) * asf_->packet_seconds - options_.burst_s;
      if (due > 0 && !Pause(start + std::chrono::microseconds(static_cast<int64_t>(due * 1e6)))) return;
    }
    // Sequence numbers start at 1, while packet indices start at 0.
    std::vector<uint8_t> chunk = Chunk(kChunkData, static_cast<uint32_t>(sent + 1), 0,
                                       packets + index * asf_->packet_size, asf_->packet_size);
    if (!Send(fd, chunk.data(), chunk.size())) return;
  }
  std::vector<uint8_t> end;
  Put16(end, kChunkEnd);
  Put16(end, 4);
  // Its 4-byte body holds the packet count plus 1.
  Put32(end, static_cast<uint32_t>(asf_->packets + 1));
  Send(fd, end.data(), end.size());
}

// Sends the media in 4096-byte steps after an ICY-style head; metadata blocks are inserted every
// icy_metaint audio bytes only when titles are set and the lowercased request has an
// "icy-metadata: 1" header line.
void StreamServer::ServeHttp(int fd, const std::string& request) {
  std::string lower = request;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool icy = !options_.icy_titles.empty() && options_.icy_metaint > 0 &&
                   lower.find("\r\nicy-metadata: 1\r\n") != std::string::npos;
  std::string head =
      "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-name: kx test radio\r\nicy-br: 128\r\n"
      "Cache-Control: no-cache\r\n";
  if (icy) head += "icy-metaint: " + std::to_string(options_.icy_metaint) + "\r\n";
  head += "\r\n";
  if (!Send(fd, head.data(), head.size())) return;
  // Audio bytes up to the next metadata block, and the title the last block named.
  size_t to_block = options_.icy_metaint;
  long shown = -1;
  auto send_audio = [&](size_t at, size_t n) {
    while (n > 0) {
      // With metadata on, a part never crosses the next block boundary.
      const size_t part = icy ? std::min(n, to_block) : n;
      if (!Send(fd, options_.media.data() + at, part)) return false;
      at += part;
      n -= part;
      // Until to_block reaches 0 the loop goes on; at 0 a block is sent and the count starts
      // again.
      if (!icy || (to_block -= part) > 0) continue;
      to_block = options_.icy_metaint;
      // Audio bytes sent so far divided by icy_title_bytes, capped at the last title: with 10000
      // title bytes and 3 titles, 15000 bytes give title 1 and 40000 give title 2.
      const long title = options_.icy_title_bytes > 0
                             ? std::min<long>(static_cast<long>(at) / options_.icy_title_bytes,
                                              static_cast<long>(options_.icy_titles.size()) - 1)
                             : 0;
      // A block of 16-byte units, its count first; an empty one when nothing changed.
      std::string block(1, '\0');
      if (title != shown) {
        shown = title;
        std::string text = "StreamTitle='" + options_.icy_titles[static_cast<size_t>(title)] + "';StreamUrl='';";
        // Zero-padded to a multiple of 16 and cut at 255 units, the most one count byte can name;
        // 40 bytes of text become 48, with count 3.
        text.resize(std::min<size_t>((text.size() + 15) / 16 * 16, 255 * 16), '\0');
        block[0] = static_cast<char>(text.size() / 16);
        block += text;
      }
      if (!Send(fd, block.data(), block.size())) return false;
    }
    return true;
  };
  const Clock::time_point start = Clock::now();
  const size_t total = options_.media.size();
  const size_t step = 4096;
  for (size_t at = 0; at < total; at += step) {
    size_t n = std::min(step, total - at);
    // Stall and hang-up positions are byte offsets, and the bytes before them are still sent:
    // hang_up_after 5000 sends bytes 4096..4999 in the second step and then closes.
    if (options_.stall_after >= 0 && at + n > static_cast<size_t>(options_.stall_after)) {
      send_audio(at, static_cast<size_t>(options_.stall_after) - at);
      MarkStopped();
      return HoldUntilStopOrClose(fd);
    }
    if (options_.hang_up_after >= 0 && at + n > static_cast<size_t>(options_.hang_up_after)) {
      send_audio(at, static_cast<size_t>(options_.hang_up_after) - at);
      return MarkStopped();
    }
    if (options_.burst_s >= 0) {
      // Paced as for MMS but by bytes: offset at is due at / http_bytes_per_s seconds after the
      // start, less burst_s.
      double due = static_cast<double>(at) / options_.http_bytes_per_s - options_.burst_s;
      if (due > 0 && !Pause(start + std::chrono::microseconds(static_cast<int64_t>(due * 1e6)))) return;
    }
    if (!send_audio(at, n)) return;
  }
}

// The path is the second space-separated word of the request line; the first route that matches it
// wins, a location gives a 302, and anything unmatched or malformed gets a 404. "{self}" is
// replaced by this server's base URL.
void StreamServer::ServeRoute(int fd, const std::string& request) {
  const size_t start = request.find(' ');
  const size_t end = start == std::string::npos ? std::string::npos : request.find(' ', start + 1);
  const std::string path = end == std::string::npos ? std::string() : request.substr(start + 1, end - start - 1);
  const std::string self = "http://127.0.0.1:" + std::to_string(port_);
  auto fill = [&](std::string text) {
    // Each search restarts from the beginning; self holds no "{self}", so the loop ends.
    for (size_t at; (at = text.find("{self}")) != std::string::npos;) text.replace(at, 6, self);
    return text;
  };
  for (const Route& route : options_.routes) {
    if (route.path != path) continue;
    if (!route.location.empty()) {
      const std::string head = "HTTP/1.0 302 Found\r\nLocation: " + fill(route.location) + "\r\nContent-Length: 0\r\n\r\n";
      Send(fd, head.data(), head.size());
      return;
    }
    const std::string body = fill(std::string(route.body.begin(), route.body.end()));
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: " + route.content_type + "\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n";
    if (Send(fd, head.data(), head.size())) Send(fd, body.data(), body.size());
    return;
  }
  static const char kNotFound[] = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
  // sizeof minus 1 leaves out the terminating zero.
  Send(fd, kNotFound, sizeof kNotFound - 1);
}

void StreamServer::ServeGarbage(int fd) {
  // With garbage_status a 200 head comes before 1 MiB of noise; without it, the noise is the whole
  // answer.
  if (options_.garbage_status) {
    static const char kHead[] = "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n";
    if (!Send(fd, kHead, sizeof kHead - 1)) return;
  }
  SendGarbage(fd, 1 << 20);
}

// Fills a block of up to 64 KiB from the xorshift state and sends it until bytes is covered; the
// state carries across blocks, so each block differs.
bool StreamServer::SendGarbage(int fd, size_t bytes) {
  uint32_t x = 2463534242u;  // xorshift: the same garbage every run
  std::vector<uint8_t> block(std::min<size_t>(bytes, 65536));
  for (size_t sent = 0; sent < bytes; sent += block.size()) {
    for (uint8_t& b : block) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      // Only the low 8 bits of each step are kept.
      b = static_cast<uint8_t>(x);
    }
    if (!Send(fd, block.data(), block.size())) return false;
  }
  return true;
}

}  // namespace kx::test
