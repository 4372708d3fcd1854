// SPDX-License-Identifier: GPL-2.0-or-later
// Media-control command strings over FFmpeg and ALSA (see media_control.h).
//
// Each open device has one detached worker thread that owns every FFmpeg and ALSA object of
// that device: it opens the stream, waits for "play", decodes and writes the output. The
// command side talks to it only through the shared Device record (kept alive by shared_ptr on
// both sides) and never waits on it for longer than a fixed bound, because a name lookup or a
// stalled sound server cannot be interrupted.
#include "platform/media_control.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

#include <pthread.h>
#include <strings.h>

#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/audio_output.h"
#include "platform/worker_exit.h"

namespace kx::platform {
namespace {

using Clock = std::chrono::steady_clock;

// "open" returns after this at the latest.
constexpr auto kOpenBound = std::chrono::seconds(5);
// A read that brings nothing for this long ends the playback: the stream has stalled.
constexpr auto kReadStallBound = std::chrono::seconds(4);
// "stop" and "close" wait this long for the worker to let go of the output, then return anyway.
constexpr auto kCommandAckBound = std::chrono::milliseconds(500);
// About one second of output buffer: live servers send in bursts of ASF packets (0.4 s each at
// 64 kbit/s), and a second rides over the gaps.
constexpr unsigned kOutputBufferMs = 1000;
// A stream that turns to garbage: this many undecodable packets in a row end the playback.
constexpr int kMaxBadPackets = 64;
// The protocols a stream may use, including those that http, https and mmsh run over.
constexpr const char* kProtocolWhitelist = "file,http,https,tcp,tls,mmsh,mmst,httpproxy";

enum class Phase { kOpening, kOpenFailed, kIdle, kPlaying, kFailed };

// Shared by the command side and the device's worker.
struct Device {
  std::string url;
  std::string type;  // recorded as given; the stream's own format decides how it is read

  std::mutex m;
  std::condition_variable cv;
  // Guarded by m.
  Phase phase = Phase::kOpening;
  uint64_t play_serial = 0;   // counts "play" commands
  int64_t play_from_ms = -1;  // -1: carry on where the stream is
  bool output_busy = false;   // the worker holds the audio output
  bool worker_done = false;

  std::atomic<bool> quit{false};    // "close", or "open" gave up: end everything
  std::atomic<bool> cancel{false};  // "stop" or "close": leave the audio waits at once
  std::atomic<int64_t> deadline_ns{0};  // FFmpeg network waits give up after this
};

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

int64_t ToNs(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Polled by FFmpeg in every network wait (at least every 100 ms) and between reads.
int InterruptCallback(void* opaque) {
  const auto* d = static_cast<const Device*>(opaque);
  return d->quit.load(std::memory_order_relaxed) || ProcessExiting() ||
         NowNs() > d->deadline_ns.load(std::memory_order_relaxed);
}

void SilentLog(void*, int, const char*, va_list) {}

void QuietFfmpeg() {
  static std::once_flag once;
  std::call_once(once, [] {
    av_log_set_level(AV_LOG_QUIET);
    av_log_set_callback(SilentLog);
    avformat_network_init();
  });
}

// libavformat has no "mms" scheme: try MMS over HTTP first, then MMS over TCP.
std::vector<std::string> CandidateUrls(const std::string& url) {
  if (url.size() > 6 && strncasecmp(url.c_str(), "mms://", 6) == 0) {
    return {"mmsh://" + url.substr(6), "mmst://" + url.substr(6)};
  }
  return {url};
}

// The scheme (lower case) of a URL, or "" for a local path.
std::string SchemeOf(const std::string& url) {
  size_t colon = url.find(':');
  if (colon == std::string::npos || colon < 2) return {};
  if (!std::isalpha(static_cast<unsigned char>(url[0]))) return {};
  std::string scheme;
  for (size_t i = 0; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
    scheme += static_cast<char>(std::tolower(c));
  }
  return scheme;
}

bool SchemeSupported(const std::string& scheme) {
  static constexpr const char* kSchemes[] = {"mms", "mmsh", "mmst", "http", "https", "file"};
  if (scheme.empty()) return true;
  for (const char* s : kSchemes) {
    if (scheme == s) return true;
  }
  return false;
}

// The scheme in lower case, the rest as given.
std::string NormaliseUrl(const std::string& url) {
  std::string scheme = SchemeOf(url);
  if (scheme.empty()) return url;
  return scheme + url.substr(scheme.size());
}

// One open stream: demuxer, decoder and converter to the output's format.
class Stream {
 public:
  enum class Next { kFrames, kEnd, kError };

  Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  ~Stream() { Close(); }

  bool Open(Device& d) {
    for (const std::string& url : CandidateUrls(d.url)) {
      AVFormatContext* fmt = avformat_alloc_context();
      if (!fmt) return false;
      fmt->interrupt_callback.callback = InterruptCallback;
      fmt->interrupt_callback.opaque = &d;
      AVDictionary* opts = nullptr;
      av_dict_set(&opts, "protocol_whitelist", kProtocolWhitelist, 0);
      // Enough to know the codec; a live stream is not read for seconds before it plays.
      av_dict_set(&opts, "probesize", "131072", 0);
      av_dict_set(&opts, "analyzeduration", "1000000", 0);
      int r = avformat_open_input(&fmt, url.c_str(), nullptr, &opts);  // frees fmt on failure
      av_dict_free(&opts);
      if (r >= 0) {
        fmt_ = fmt;
        break;
      }
      if (InterruptCallback(&d)) return false;
    }
    if (!fmt_ || avformat_find_stream_info(fmt_, nullptr) < 0) return false;
    const AVCodec* codec = nullptr;
    stream_index_ = av_find_best_stream(fmt_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream_index_ < 0 || !codec) return false;
    for (unsigned i = 0; i < fmt_->nb_streams; ++i) {
      if (static_cast<int>(i) != stream_index_) fmt_->streams[i]->discard = AVDISCARD_ALL;
    }
    cc_ = avcodec_alloc_context3(codec);
    if (!cc_ || avcodec_parameters_to_context(cc_, fmt_->streams[stream_index_]->codecpar) < 0) return false;
    cc_->thread_count = 1;  // one stream of audio needs no decoder threads
    if (avcodec_open2(cc_, codec, nullptr) < 0) return false;
    if (cc_->sample_rate <= 0 || cc_->ch_layout.nb_channels <= 0) return false;
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    return frame_ && packet_;
  }

  void SetOutputFormat(unsigned rate, unsigned channels) {
    out_rate_ = static_cast<int>(rate);
    out_channels_ = static_cast<int>(channels);
    swr_free(&swr_);  // rebuilt for the next frame
  }

  // Goes to `ms` from the start where the stream can seek; a live stream carries on.
  void Seek(Device& d, int64_t ms) {
    if (!started_ && ms == 0) return;
    d.deadline_ns.store(NowNs() + std::chrono::nanoseconds(kReadStallBound).count());
    int64_t ts = ms * (AV_TIME_BASE / 1000);
    if (avformat_seek_file(fmt_, -1, INT64_MIN, ts, ts, 0) >= 0) {
      avcodec_flush_buffers(cc_);
      swr_free(&swr_);
      draining_ = false;
    }
  }

  // Decodes until some frames of output are ready in `pcm` (interleaved, `frames` of them).
  Next Decode(Device& d, std::vector<int16_t>& pcm, size_t& frames) {
    frames = 0;
    for (;;) {
      int r = avcodec_receive_frame(cc_, frame_);
      if (r == 0) {
        bool ok = Convert(pcm, frames);
        av_frame_unref(frame_);
        if (!ok) return Next::kError;
        if (frames > 0) return Next::kFrames;
        continue;
      }
      if (r == AVERROR_EOF) return Next::kEnd;
      if (r != AVERROR(EAGAIN) || draining_) return Next::kError;
      // The deadline is reset before every read: only a stall ends the stream, not its length.
      d.deadline_ns.store(NowNs() + std::chrono::nanoseconds(kReadStallBound).count());
      r = av_read_frame(fmt_, packet_);
      if (r == AVERROR_EOF) {
        avcodec_send_packet(cc_, nullptr);
        draining_ = true;
        continue;
      }
      if (r < 0) return Next::kError;
      if (packet_->stream_index == stream_index_) {
        started_ = true;
        r = avcodec_send_packet(cc_, packet_);
        if (r < 0 && r != AVERROR(EAGAIN)) {
          if (++bad_packets_ > kMaxBadPackets) {
            av_packet_unref(packet_);
            return Next::kError;
          }
        } else {
          bad_packets_ = 0;
        }
      }
      av_packet_unref(packet_);
    }
  }

  void Close() {
    swr_free(&swr_);
    av_channel_layout_uninit(&in_layout_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&cc_);
    avformat_close_input(&fmt_);
  }

 private:
  bool Convert(std::vector<int16_t>& pcm, size_t& frames) {
    AVChannelLayout in_layout{};
    if (frame_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame_->ch_layout.nb_channels <= 0) {
      av_channel_layout_default(&in_layout, frame_->ch_layout.nb_channels > 0 ? frame_->ch_layout.nb_channels
                                                                              : cc_->ch_layout.nb_channels);
    } else if (av_channel_layout_copy(&in_layout, &frame_->ch_layout) < 0) {
      return false;
    }
    // Streams may change format mid-way (a radio switching programmes): follow them.
    bool same = swr_ && frame_->format == in_format_ && frame_->sample_rate == in_rate_ &&
                av_channel_layout_compare(&in_layout, &in_layout_) == 0;
    if (!same) {
      swr_free(&swr_);
      av_channel_layout_uninit(&in_layout_);
      AVChannelLayout out_layout{};
      av_channel_layout_default(&out_layout, out_channels_);
      int r = swr_alloc_set_opts2(&swr_, &out_layout, AV_SAMPLE_FMT_S16, out_rate_, &in_layout,
                                  static_cast<AVSampleFormat>(frame_->format), frame_->sample_rate, 0, nullptr);
      av_channel_layout_uninit(&out_layout);
      if (r < 0 || swr_init(swr_) < 0 || frame_->sample_rate <= 0) {
        av_channel_layout_uninit(&in_layout);
        swr_free(&swr_);
        return false;
      }
      av_channel_layout_copy(&in_layout_, &in_layout);
      in_format_ = frame_->format;
      in_rate_ = frame_->sample_rate;
    }
    av_channel_layout_uninit(&in_layout);
    int room = swr_get_out_samples(swr_, frame_->nb_samples);
    if (room < 0) return false;
    pcm.resize(static_cast<size_t>(room + 1) * static_cast<size_t>(out_channels_));
    auto* out = reinterpret_cast<uint8_t*>(pcm.data());
    int n = swr_convert(swr_, &out, room + 1, const_cast<const uint8_t**>(frame_->extended_data), frame_->nb_samples);
    if (n < 0) return false;
    frames = static_cast<size_t>(n);
    return true;
  }

  AVFormatContext* fmt_ = nullptr;
  AVCodecContext* cc_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwrContext* swr_ = nullptr;
  AVChannelLayout in_layout_{};
  int in_format_ = -1;
  int in_rate_ = 0;
  int out_rate_ = static_cast<int>(kAudioRate);
  int out_channels_ = static_cast<int>(kAudioChannels);
  int stream_index_ = -1;
  int bad_packets_ = 0;
  bool started_ = false;
  bool draining_ = false;
};

enum class Outcome { kStopped, kEnded, kFailed, kQuit };

// Plays until the stream ends or fails, or the device is stopped or closed. `handled` is the
// last "play" command taken on; a newer one restarts at its position.
Outcome Playback(Device& d, Stream& stream, AudioOutput& out, WorkerActivity& activity, uint64_t& handled,
                 int64_t from_ms) {
  if (!out.Open(kOutputBufferMs)) return Outcome::kFailed;
  activity.CheckPoint();
  stream.SetOutputFormat(out.rate(), out.channels());
  if (from_ms >= 0) stream.Seek(d, from_ms);
  std::vector<int16_t> pcm;
  for (;;) {
    activity.CheckPoint();
    bool restart = false;
    {
      std::lock_guard lock(d.m);
      if (d.quit.load()) return Outcome::kQuit;
      if (d.phase != Phase::kPlaying) return Outcome::kStopped;
      if (d.play_serial != handled) {
        handled = d.play_serial;
        from_ms = d.play_from_ms;
        restart = true;
      }
    }
    if (restart && from_ms >= 0) {
      out.Flush();
      stream.Seek(d, from_ms);
    }
    size_t frames = 0;
    Stream::Next next = stream.Decode(d, pcm, frames);
    activity.CheckPoint();
    if (next == Stream::Next::kEnd) {
      out.Drain(Clock::now() + std::chrono::milliseconds(kOutputBufferMs) + std::chrono::seconds(1), &d.cancel);
      return Outcome::kEnded;
    }
    if (next == Stream::Next::kError) return d.quit.load() ? Outcome::kQuit : Outcome::kFailed;
    if (out.Write(pcm.data(), frames, &d.cancel) == AudioOutput::WriteResult::kFailed) return Outcome::kFailed;
  }
}

void WorkerMain(std::shared_ptr<Device> d) {
  pthread_setname_np(pthread_self(), "kx-radio");  // for top -H and the benchmark
  WorkerActivity activity;
  Stream stream;
  bool opened = stream.Open(*d);
  activity.CheckPoint();
  {
    std::lock_guard lock(d->m);
    d->phase = opened ? Phase::kIdle : Phase::kOpenFailed;
  }
  d->cv.notify_all();

  AudioOutput out;
  uint64_t handled = 0;
  while (opened) {
    int64_t from_ms = -1;
    {
      std::unique_lock lock(d->m);
      activity.Leave();
      d->cv.wait(lock, [&] { return d->quit.load() || d->play_serial != handled; });
      if (d->quit.load()) break;
      handled = d->play_serial;
      from_ms = d->play_from_ms;
      d->output_busy = true;
    }
    activity.Enter();
    Outcome outcome = Playback(*d, stream, out, activity, handled, from_ms);
    activity.CheckPoint();
    out.Close();  // lets other programs have the device while this one is silent
    {
      std::lock_guard lock(d->m);
      d->output_busy = false;
      if (outcome == Outcome::kFailed) {
        d->phase = Phase::kFailed;
        opened = false;
      } else if (outcome == Outcome::kEnded && d->play_serial == handled && d->phase == Phase::kPlaying) {
        d->phase = Phase::kIdle;
      }
    }
    d->cv.notify_all();
    if (outcome == Outcome::kQuit) break;
  }
  activity.Enter();
  activity.CheckPoint();
  out.Close();
  stream.Close();
  {
    std::lock_guard lock(d->m);
    d->worker_done = true;
  }
  d->cv.notify_all();
}

// Devices by alias (lower case). Never destroyed: detached workers and exit() must not meet a
// destructed map or mutex.
struct Registry {
  std::mutex commands;  // one command at a time
  std::map<std::string, std::shared_ptr<Device>> devices;
};

Registry& Devices() {
  static Registry* registry = new Registry;
  return *registry;
}

std::string Lower(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Splits at blanks; "double quotes" hold a value with blanks. False on an unclosed quote.
bool Tokenize(const char* s, std::vector<std::string>& words) {
  while (*s) {
    while (*s && std::isspace(static_cast<unsigned char>(*s))) ++s;
    if (!*s) break;
    std::string word;
    if (*s == '"') {
      const char* end = std::strchr(s + 1, '"');
      if (!end) return false;
      word.assign(s + 1, end);
      s = end + 1;
    } else {
      while (*s && !std::isspace(static_cast<unsigned char>(*s))) word += *s++;
    }
    words.push_back(std::move(word));
  }
  return true;
}

bool ParseMs(const std::string& text, int64_t& ms) {
  // Milliseconds, decimal digits only; up to about 31 years.
  if (text.empty() || text.size() > 12) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
  return ec == std::errc() && end == text.data() + text.size() && ms >= 0;
}

void SetResult(char* ret, size_t ret_size, const char* text) {
  if (!ret || ret_size == 0) return;
  size_t n = std::strlen(text);
  if (n > ret_size - 1) n = ret_size - 1;
  std::memcpy(ret, text, n);
  ret[n] = '\0';
}

int32_t Open(const std::vector<std::string>& w) {
  if (w.size() < 2) return MEDIA_ERR_MISSING_PARAMETER;
  std::string alias;
  std::string type;
  for (size_t i = 2; i < w.size(); i += 2) {
    std::string key = Lower(w[i]);
    if (key != "type" && key != "alias") return MEDIA_ERR_UNKNOWN_KEYWORD;
    if (i + 1 >= w.size()) return MEDIA_ERR_MISSING_PARAMETER;
    (key == "type" ? type : alias) = w[i + 1];
  }
  if (alias.empty()) return MEDIA_ERR_MISSING_PARAMETER;
  if (w[1].empty()) return MEDIA_ERR_BAD_ARGUMENT;
  if (!SchemeSupported(SchemeOf(w[1]))) return MEDIA_ERR_UNSUPPORTED_URL;
  Registry& reg = Devices();
  std::string key = Lower(alias);
  if (reg.devices.count(key)) return MEDIA_ERR_ALIAS_IN_USE;

  QuietFfmpeg();
  QuietAlsa();
  InstallWorkerExitHandler();
  auto d = std::make_shared<Device>();
  d->url = NormaliseUrl(w[1]);
  d->type = type;
  const Clock::time_point give_up = Clock::now() + kOpenBound;
  d->deadline_ns.store(ToNs(give_up));
  try {
    std::thread(WorkerMain, d).detach();
  } catch (const std::system_error&) {
    return MEDIA_ERR_CANNOT_OPEN;
  }
  std::unique_lock lock(d->m);
  if (!d->cv.wait_until(lock, give_up, [&] { return d->phase != Phase::kOpening; })) {
    // Left to wind down on its own: the interrupt callback fires at the same deadline.
    d->quit.store(true);
    lock.unlock();
    d->cv.notify_all();
    return MEDIA_ERR_NOT_READY;
  }
  if (d->phase != Phase::kIdle) return MEDIA_ERR_CANNOT_OPEN;
  lock.unlock();
  reg.devices.emplace(key, std::move(d));
  return MEDIA_OK;
}

std::shared_ptr<Device> Find(const std::string& alias) {
  Registry& reg = Devices();
  auto it = reg.devices.find(Lower(alias));
  return it == reg.devices.end() ? nullptr : it->second;
}

int32_t Play(const std::vector<std::string>& w) {
  if (w.size() < 2) return MEDIA_ERR_MISSING_PARAMETER;
  int64_t from_ms = -1;
  for (size_t i = 2; i < w.size(); i += 2) {
    if (Lower(w[i]) != "from") return MEDIA_ERR_UNKNOWN_KEYWORD;
    if (i + 1 >= w.size()) return MEDIA_ERR_MISSING_PARAMETER;
    if (!ParseMs(w[i + 1], from_ms)) return MEDIA_ERR_BAD_ARGUMENT;
  }
  std::shared_ptr<Device> d = Find(w[1]);
  if (!d) return MEDIA_ERR_UNKNOWN_ALIAS;
  {
    std::lock_guard lock(d->m);
    if (d->phase == Phase::kFailed) return MEDIA_ERR_NOT_READY;
    if (d->phase == Phase::kPlaying && from_ms < 0) return MEDIA_OK;
    d->phase = Phase::kPlaying;
    d->play_from_ms = from_ms;
    ++d->play_serial;
    d->cancel.store(false);
  }
  d->cv.notify_all();
  return MEDIA_OK;
}

int32_t Stop(const std::vector<std::string>& w, bool close) {
  if (w.size() < 2) return MEDIA_ERR_MISSING_PARAMETER;
  if (w.size() > 2) return MEDIA_ERR_UNKNOWN_KEYWORD;
  std::shared_ptr<Device> d = Find(w[1]);
  if (!d) return MEDIA_ERR_UNKNOWN_ALIAS;
  if (close) Devices().devices.erase(Lower(w[1]));
  std::unique_lock lock(d->m);
  if (d->phase == Phase::kPlaying) d->phase = Phase::kIdle;
  d->cancel.store(true);
  if (close) d->quit.store(true);
  d->cv.notify_all();
  // Wait a little for the worker to let go of the output, so that a new device (or another
  // program) finds it free; a stuck worker is left behind.
  d->cv.wait_for(lock, kCommandAckBound, [&] { return close ? d->worker_done : !d->output_busy; });
  return MEDIA_OK;
}

int32_t Status(const std::vector<std::string>& w, char* ret, size_t ret_size) {
  if (w.size() < 3) return MEDIA_ERR_MISSING_PARAMETER;
  if (w.size() > 3 || Lower(w[2]) != "mode") return MEDIA_ERR_UNKNOWN_KEYWORD;
  std::shared_ptr<Device> d = Find(w[1]);
  if (!d) return MEDIA_ERR_UNKNOWN_ALIAS;
  std::lock_guard lock(d->m);
  const char* mode = d->phase == Phase::kPlaying ? "playing" : d->phase == Phase::kOpening ? "not ready" : "stopped";
  SetResult(ret, ret_size, mode);
  return MEDIA_OK;
}

int32_t Dispatch(const char* command, char* ret, size_t ret_size) {
  if (!command) return MEDIA_ERR_NO_COMMAND;
  std::vector<std::string> words;
  if (!Tokenize(command, words)) return MEDIA_ERR_BAD_ARGUMENT;
  if (words.empty()) return MEDIA_ERR_NO_COMMAND;
  std::string verb = Lower(words[0]);
  std::lock_guard lock(Devices().commands);
  if (verb == "open") return Open(words);
  if (verb == "play") return Play(words);
  if (verb == "stop") return Stop(words, false);
  if (verb == "close") return Stop(words, true);
  if (verb == "status") return Status(words, ret, ret_size);
  return MEDIA_ERR_UNKNOWN_COMMAND;
}

}  // namespace

int32_t MediaSendString(const char* command, char* ret, size_t ret_size) {
  SetResult(ret, ret_size, "");
  try {
    return Dispatch(command, ret, ret_size);
  } catch (const std::bad_alloc&) {
    return MEDIA_ERR_OUT_OF_MEMORY;
  } catch (const std::system_error&) {
    return MEDIA_ERR_CANNOT_OPEN;
  }
}

}  // namespace kx::platform
