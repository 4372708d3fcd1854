// SPDX-License-Identifier: GPL-2.0-or-later
// The music box as a device's source: "musicbox:", and the stand-in for a station that fails.
#include <strings.h>

#include <algorithm>
#include <vector>

#include "platform/audio_output.h"
#include "platform/media_control.h"
#include "platform/media_source.h"
#include "platform/music_box.h"

namespace kx::platform {
namespace {

// Rendered this much at a time (1/10 s): few writes, as a decoder's frames.
constexpr unsigned kChunksPerSecond = 10;

class MusicBoxSource final : public MediaSource {
 public:
  void SetOutput(unsigned rate, unsigned channels) override {
    rate_ = rate;
    channels_ = channels;
    if (!box_ || box_rate_ != rate) Restart();
  }

  // The carols start afresh.
  void Seek(int64_t) override { Restart(); }

  Next Decode(const int16_t** pcm, size_t* frames) override {
    if (!box_) return Next::kError;
    const size_t chunk = std::max(1u, rate_ / kChunksPerSecond);
    pcm_.resize(chunk * channels_);
    box_->Render(pcm_.data(), chunk, channels_);
    moves_ = 0;
    *pcm = pcm_.data();
    *frames = chunk;
    return Next::kFrames;
  }

  bool IsMusicBox() const override { return true; }
  // A move asked for while paused names its carol at once, though the box takes it on only
  // when it plays again.
  std::string Title() const override {
    const std::vector<MusicBoxCarol>& carols = MusicBoxCarols();
    const long n = static_cast<long>(carols.size());
    const long at = box_ ? static_cast<long>(box_->carol()) : 0;
    return carols[static_cast<size_t>(((at + moves_) % n + n) % n)].title;
  }
  bool Skip(int step, const SourceOpening&) override {
    if (!box_) Restart();
    box_->Skip(step);
    moves_ += step;
    return true;
  }

 private:
  void Restart() {
    box_ = std::make_unique<MusicBox>(rate_);
    moves_ = 0;
    box_rate_ = rate_;
  }

  std::unique_ptr<MusicBox> box_;
  long moves_ = 0;  // skips the box has not rendered yet
  unsigned box_rate_ = 0;
  unsigned rate_ = kAudioRate;
  unsigned channels_ = kAudioChannels;
  std::vector<int16_t> pcm_;
};

bool Claims(const std::string& url) { return strcasecmp(url.c_str(), MEDIA_MUSIC_BOX_URL) == 0; }

std::unique_ptr<MediaSource> Open(const std::string&, const SourceOpening&) { return OpenMusicBox(); }

}  // namespace

std::unique_ptr<MediaSource> OpenMusicBox() { return std::make_unique<MusicBoxSource>(); }

const SourceKind kMusicBoxSource = {Claims, Open};

}  // namespace kx::platform
