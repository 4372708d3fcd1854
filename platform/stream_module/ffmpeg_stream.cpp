// SPDX-License-Identifier: GPL-2.0-or-later
// Streams through FFmpeg: libavformat for the protocols and containers, libavcodec to decode,
// libswresample to convert to the output's format. Every network wait polls the stream's
// control record, so that quitting, the open bound and the stall bound end it.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/module_host/host.h"
#include "platform/stream_module/stream.h"

namespace kx::platform {
namespace module {
namespace {

// A read that brings nothing for this long ends the playback: the stream has stalled.
constexpr auto kReadStallBound = std::chrono::seconds(4);
// A stream that turns to garbage: this many undecodable packets in a row end the playback.
constexpr int kMaxBadPackets = 64;
// The protocols a stream may use, including those that http, https, mmsh and HLS run over;
// nothing that reads local files or runs programs.
constexpr const char* kProtocolWhitelist = "http,https,tcp,tls,mmsh,mmst,httpproxy,crypto";
constexpr const char* kMaxRedirects = "5";
// Files FFmpeg may open for one stream without a sound in between: the address itself, and for
// HLS its variant lists, reloads, segments and keys. More mean a list that names itself,
// directly or in a ring, which FFmpeg would otherwise fetch and grow on until the deadline.
constexpr int kMaxOpensWithoutSound = 16;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t StallDeadline() { return NowNs() + std::chrono::nanoseconds(kReadStallBound).count(); }

// Polled by FFmpeg in every network wait (at least every 100 ms) and between reads.
int InterruptCallback(void* opaque) {
  const auto* c = static_cast<const MediaStreamControl*>(opaque);
  return c->quit->load(std::memory_order_relaxed) || Exiting() ||
         NowNs() > c->deadline_ns->load(std::memory_order_relaxed);
}

void SilentLog(void*, int, const char*, va_list) {}

void SetNetworkOptions(AVDictionary** opts) {
  av_dict_set(opts, "protocol_whitelist", kProtocolWhitelist, 0);
  // Servers (the station directory above all) ask clients to name themselves.
  // Never destroyed: a radio worker may still be opening a stream while the program exits.
  static const std::string& agent = *new std::string(std::string("weihnachten/") + (Host() ? Host()->version : "0"));
  av_dict_set(opts, "user_agent", agent.c_str(), 0);
  av_dict_set(opts, "max_redirects", kMaxRedirects, 0);
}

int CountedOpen(AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary** options);

}  // namespace
}  // namespace module

// One open stream: demuxer, decoder and converter to the output's format.
struct MediaStream {
  MediaStreamControl* control = nullptr;
  AVFormatContext* fmt = nullptr;
  AVCodecContext* cc = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwrContext* swr = nullptr;
  AVChannelLayout in_layout{};
  int in_format = -1;
  int in_rate = 0;
  int out_rate = 48000;
  int out_channels = 2;
  int stream_index = -1;
  int bad_packets = 0;
  int opens = 0;  // files opened since the last sound
  int (*default_io_open)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) = nullptr;
  bool started = false;
  bool draining = false;
  std::vector<int16_t> pcm;

  ~MediaStream() {
    swr_free(&swr);
    av_channel_layout_uninit(&in_layout);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&cc);
    avformat_close_input(&fmt);
  }

  bool Open(const char* url) {
    AVFormatContext* f = avformat_alloc_context();
    if (!f) return false;
    f->interrupt_callback.callback = module::InterruptCallback;
    f->interrupt_callback.opaque = control;
    // Every file the demuxer opens, nested HLS lists and segments included, passes the count.
    f->opaque = this;
    default_io_open = f->io_open;
    f->io_open = module::CountedOpen;
    AVDictionary* opts = nullptr;
    module::SetNetworkOptions(&opts);
    // HLS reuses one connection for list reloads unless told not to, and such a reload opens
    // nothing that could be counted.
    av_dict_set(&opts, "http_persistent", "0", 0);
    // Internet radios send what plays (ICY metadata) within the stream when asked to; the
    // http protocol takes the blocks out of the audio and keeps the last one.
    av_dict_set(&opts, "icy", "1", 0);
    // Enough to know the codec; a live stream is not read for seconds before it plays.
    av_dict_set(&opts, "probesize", "131072", 0);
    av_dict_set(&opts, "analyzeduration", "1000000", 0);
    int r = avformat_open_input(&f, url, nullptr, &opts);  // frees f on failure
    av_dict_free(&opts);
    if (r < 0) return false;
    fmt = f;
    if (avformat_find_stream_info(fmt, nullptr) < 0) return false;
    const AVCodec* codec = nullptr;
    stream_index = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream_index < 0 || !codec) return false;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
      if (static_cast<int>(i) != stream_index) fmt->streams[i]->discard = AVDISCARD_ALL;
    }
    cc = avcodec_alloc_context3(codec);
    if (!cc || avcodec_parameters_to_context(cc, fmt->streams[stream_index]->codecpar) < 0) return false;
    cc->thread_count = 1;  // one stream of audio needs no decoder threads
    if (avcodec_open2(cc, codec, nullptr) < 0) return false;
    if (cc->sample_rate <= 0 || cc->ch_layout.nb_channels <= 0) return false;
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    return frame && packet;
  }

  void Seek(int64_t ms) {
    if (!started && ms == 0) return;
    control->deadline_ns->store(module::StallDeadline());
    int64_t ts = ms * (AV_TIME_BASE / 1000);
    if (avformat_seek_file(fmt, -1, INT64_MIN, ts, ts, 0) >= 0) {
      avcodec_flush_buffers(cc);
      swr_free(&swr);
      draining = false;
    }
  }

  MediaDecode Decode(size_t& frames) {
    frames = 0;
    for (;;) {
      int r = avcodec_receive_frame(cc, frame);
      if (r == 0) {
        bool ok = Convert(frames);
        av_frame_unref(frame);
        if (!ok) return MediaDecode::kError;
        if (frames > 0) {
          opens = 0;
          return MediaDecode::kFrames;
        }
        continue;
      }
      if (r == AVERROR_EOF) return MediaDecode::kEnd;
      if (r != AVERROR(EAGAIN) || draining) return MediaDecode::kError;
      // The deadline is reset before every read: only a stall ends the stream, not its length.
      control->deadline_ns->store(module::StallDeadline());
      r = av_read_frame(fmt, packet);
      if (r == AVERROR_EOF) {
        avcodec_send_packet(cc, nullptr);
        draining = true;
        continue;
      }
      if (r < 0) return MediaDecode::kError;
      if (packet->stream_index == stream_index) {
        started = true;
        r = avcodec_send_packet(cc, packet);
        if (r < 0 && r != AVERROR(EAGAIN)) {
          if (++bad_packets > module::kMaxBadPackets) {
            av_packet_unref(packet);
            return MediaDecode::kError;
          }
        } else {
          bad_packets = 0;
        }
      }
      av_packet_unref(packet);
    }
  }

  bool Convert(size_t& frames) {
    AVChannelLayout layout{};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0) {
      av_channel_layout_default(&layout, frame->ch_layout.nb_channels > 0 ? frame->ch_layout.nb_channels
                                                                          : cc->ch_layout.nb_channels);
    } else if (av_channel_layout_copy(&layout, &frame->ch_layout) < 0) {
      return false;
    }
    // Streams may change format mid-way (a radio switching programmes): follow them.
    bool same = swr && frame->format == in_format && frame->sample_rate == in_rate &&
                av_channel_layout_compare(&layout, &in_layout) == 0;
    if (!same) {
      swr_free(&swr);
      av_channel_layout_uninit(&in_layout);
      AVChannelLayout out_layout{};
      av_channel_layout_default(&out_layout, out_channels);
      int r = swr_alloc_set_opts2(&swr, &out_layout, AV_SAMPLE_FMT_S16, out_rate, &layout,
                                  static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
      av_channel_layout_uninit(&out_layout);
      if (r < 0 || frame->sample_rate <= 0 || swr_init(swr) < 0) {
        av_channel_layout_uninit(&layout);
        swr_free(&swr);
        return false;
      }
      av_channel_layout_copy(&in_layout, &layout);
      in_format = frame->format;
      in_rate = frame->sample_rate;
    }
    av_channel_layout_uninit(&layout);
    int room = swr_get_out_samples(swr, frame->nb_samples);
    if (room < 0) return false;
    pcm.resize(static_cast<size_t>(room + 1) * static_cast<size_t>(out_channels));
    auto* out = reinterpret_cast<uint8_t*>(pcm.data());
    int n = swr_convert(swr, &out, room + 1, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (n < 0) return false;
    frames = static_cast<size_t>(n);
    return true;
  }
};

namespace module {
namespace {

int CountedOpen(AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary** options) {
  auto* stream = static_cast<MediaStream*>(s->opaque);
  if (++stream->opens > kMaxOpensWithoutSound) return AVERROR(ELOOP);
  return stream->default_io_open(s, pb, url, flags, options);
}

}  // namespace

bool StartFfmpeg() {
  av_log_set_level(AV_LOG_QUIET);
  av_log_set_callback(SilentLog);
  return avformat_network_init() >= 0;
}

int64_t Fetch(const char* url, MediaStreamControl* control, char* buffer, size_t capacity) {
  AVIOInterruptCB interrupt{InterruptCallback, control};
  AVDictionary* opts = nullptr;
  SetNetworkOptions(&opts);
  AVIOContext* io = nullptr;
  int r = avio_open2(&io, url, AVIO_FLAG_READ, &interrupt, &opts);
  av_dict_free(&opts);
  if (r < 0) return -1;
  size_t got = 0;
  while (got < capacity) {
    const int want = capacity - got > (1 << 16) ? (1 << 16) : static_cast<int>(capacity - got);
    r = avio_read(io, reinterpret_cast<unsigned char*>(buffer) + got, want);
    if (r == AVERROR_EOF || r == 0) break;
    if (r < 0) {
      avio_closep(&io);
      return -1;
    }
    got += static_cast<size_t>(r);
  }
  avio_closep(&io);
  return static_cast<int64_t>(got);
}

MediaStream* StreamOpen(const char* url, MediaStreamControl* control) {
  auto* s = new (std::nothrow) MediaStream;
  if (!s) return nullptr;
  s->control = control;
  if (!s->Open(url)) {
    delete s;
    return nullptr;
  }
  return s;
}

void StreamSetOutput(MediaStream* s, unsigned rate, unsigned channels) {
  if (!s) return;
  s->out_rate = static_cast<int>(rate);
  s->out_channels = static_cast<int>(channels);
  swr_free(&s->swr);  // rebuilt for the next frame
}

void StreamSeek(MediaStream* s, int64_t ms) {
  if (s) s->Seek(ms);
}

MediaDecode StreamDecode(MediaStream* s, const int16_t** pcm, size_t* frames) {
  *frames = 0;
  if (!s) return MediaDecode::kError;
  MediaDecode d = s->Decode(*frames);
  *pcm = s->pcm.data();
  return d;
}

void StreamClose(MediaStream* s) { delete s; }

size_t StreamMetadata(MediaStream* s, char* buffer, size_t capacity) {
  if (!buffer || capacity == 0) return 0;
  buffer[0] = '\0';
  if (!s || !s->fmt || !s->fmt->pb) return 0;
  // An option of the http protocol under the stream's I/O context; other protocols lack it.
  uint8_t* packet = nullptr;
  if (av_opt_get(s->fmt->pb, "icy_metadata_packet", AV_OPT_SEARCH_CHILDREN, &packet) < 0 || !packet) return 0;
  const size_t n = std::min(std::strlen(reinterpret_cast<const char*>(packet)), capacity - 1);
  std::memcpy(buffer, packet, n);
  buffer[n] = '\0';
  av_free(packet);
  return n;
}

}  // namespace module
}  // namespace kx::platform
