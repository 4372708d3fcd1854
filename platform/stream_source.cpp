// SPDX-License-Identifier: GPL-2.0-or-later
// Stations as a device's source: an http(s) or mms stream, or a playlist link to such streams,
// played through the stream module. The module is loaded on the first open.
#include <chrono>
#include <string>
#include <vector>

#include "platform/media_source.h"
#include "platform/module_loader.h"
#include "platform/stream_title.h"
#include "platform/stream_urls.h"

namespace kx::platform {
namespace {

class StreamSource final : public MediaSource {
 public:
  StreamSource(const StreamModuleApi* api, MediaStream* stream, std::string url)
      : api_(api), stream_(stream), url_(std::move(url)) {}
  ~StreamSource() override { api_->stream_close(stream_); }
  StreamSource(const StreamSource&) = delete;
  StreamSource& operator=(const StreamSource&) = delete;

  void SetOutput(unsigned rate, unsigned channels) override { api_->stream_set_output(stream_, rate, channels); }
  void Seek(int64_t ms) override { api_->stream_seek(stream_, ms); }

  std::string Station() const override { return url_; }
  std::string StreamTitle() const override { return title_; }
  void Release() override {
    api_->stream_close(stream_);
    stream_ = nullptr;
  }
  bool Resume(const SourceOpening& opening) override {
    if (stream_) return true;
    std::unique_ptr<MediaSource> again = OpenStreamSource(url_, opening);
    if (!again) return false;
    // Takes the new connection over from the source just opened.
    auto* other = static_cast<StreamSource*>(again.get());
    std::swap(stream_, other->stream_);
    return true;
  }

  Next Decode(const int16_t** pcm, size_t* frames) override {
    if (!stream_) return Next::kError;
    switch (api_->stream_decode(stream_, pcm, frames)) {
      case MediaDecode::kFrames:
        ReadTitle();
        return Next::kFrames;
      case MediaDecode::kEnd: return Next::kEnd;
      default: return Next::kError;
    }
  }

 private:
  // Asks the module for the radio's last metadata block now and then; a new block names what
  // plays now.
  void ReadTitle() {
    const auto now = std::chrono::steady_clock::now();
    if (now < next_title_read_) return;
    next_title_read_ = now + std::chrono::milliseconds(500);
    char block[4096];
    if (api_->stream_metadata(stream_, block, sizeof block) > 0) title_ = StreamTitleOf(block);
  }

  const StreamModuleApi* api_;
  MediaStream* stream_;
  std::string url_;
  std::string title_;  // as the stream last announced it
  std::chrono::steady_clock::time_point next_title_read_{};
};

bool Claims(const std::string& url) { return CleanUrl(url) && StreamSchemeAllowed(url); }

// The URL itself, or the entries of the playlist it links to, each mms:// address as MMS over
// HTTP and then over TCP; the first that opens within the bound.
std::unique_ptr<MediaSource> Open(const std::string& given, const SourceOpening& opening) {
  return OpenStreamSource(given, opening);
}

}  // namespace

std::unique_ptr<MediaSource> OpenStreamSource(const std::string& given, const SourceOpening& opening) {
  // Without the sound output there is nothing to play a station on: do not connect.
  if (!MediaModule()) return nullptr;
  const StreamModuleApi* api = StreamModule();
  if (!api) return nullptr;
  const std::string url = NormaliseUrl(given);
  std::vector<std::string> urls = {url};
  const PlaylistKind kind = PlaylistKindOf(url);
  if (kind != PlaylistKind::kNone) {
    std::string text(kMaxPlaylistSize + 1, '\0');
    const int64_t n = api->fetch(url.c_str(), opening.control, text.data(), text.size());
    if (n < 0 || static_cast<size_t>(n) > kMaxPlaylistSize) return nullptr;
    text.resize(static_cast<size_t>(n));
    Playlist list = ParsePlaylist(text, kind, url);
    if (!list.hls) urls = std::move(list.urls);
  }
  for (const std::string& entry : urls) {
    for (const std::string& candidate : CandidateUrls(entry)) {
      if (MediaStream* s = api->stream_open(candidate.c_str(), opening.control))
        return std::make_unique<StreamSource>(api, s, url);
      if (opening.Interrupted()) return nullptr;
    }
  }
  return nullptr;
}

const SourceKind kStreamSource = {Claims, Open};

}  // namespace kx::platform
