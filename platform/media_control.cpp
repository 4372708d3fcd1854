// SPDX-License-Identifier: GPL-2.0-or-later
// Media-control command strings (see media_control.h).
//
// Each open device has one detached worker thread that owns every media-module object of
// that device: it loads the module, opens the stream, waits for "play", decodes (or renders
// the music box) and writes the output. The command side talks to it only through the shared
// Device record (kept alive by shared_ptr on both sides) and never waits on it for longer than
// a fixed bound, because a name lookup or a stalled sound server cannot be interrupted.
#include "platform/media_control.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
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
#include "platform/directory_source.h"
#include "platform/media_module.h"
#include "platform/music_box.h"
#include "platform/station_directory.h"
#include "platform/stream_urls.h"
#include "platform/worker_exit.h"

namespace kx::platform {
namespace {

using Clock = std::chrono::steady_clock;

// "open" returns after this at the latest.
constexpr auto kOpenBound = std::chrono::seconds(5);
// How often "open" asks the wait poll whether a quit is pending.
constexpr auto kPollStep = std::chrono::milliseconds(20);
// "stop" and "close" wait this long for the worker to let go of the output, then return anyway.
constexpr auto kCommandAckBound = std::chrono::milliseconds(500);
// About one second of output buffer: live servers send in bursts of ASF packets (0.4 s each at
// 64 kbit/s), and a second rides over the gaps.
constexpr unsigned kOutputBufferMs = 1000;
// The music box renders this much at a time (1/10 s): few writes, as a decoder's frames.
constexpr unsigned kMusicBoxChunksPerSecond = 10;

std::atomic<bool> g_music_box_fallback{false};
std::atomic<bool (*)()> g_wait_poll{nullptr};

enum class Phase { kOpening, kOpenFailed, kIdle, kPlaying, kFailed };

// Shared by the command side and the device's worker.
struct Device {
  std::string url;
  std::string type;        // recorded as given; the stream's own format decides how it is read
  bool music_box = false;  // the built-in music box, no stream at all
  bool fallback = false;   // the music box stands in when the stream fails

  std::mutex m;
  std::condition_variable cv;
  // Guarded by m.
  Phase phase = Phase::kOpening;
  uint64_t play_serial = 0;   // counts "play" commands
  int64_t play_from_ms = -1;  // -1: carry on where the stream is
  bool play_pending = false;  // "play" arrived while still opening
  bool output_busy = false;   // the worker holds the audio output
  bool worker_done = false;

  std::atomic<bool> quit{false};    // "close", or "open" gave up: end everything
  std::atomic<bool> cancel{false};  // "stop" or "close": leave the audio waits at once
  std::atomic<int64_t> deadline_ns{0};  // the module's network waits give up after this
  MediaStreamControl control{&quit, &deadline_ns};

  // For the desktop's media controls; guarded by m.
  int skip = 0;                     // "next" +1, "previous" -1, not yet taken on
  bool paused = false;              // "pause": stopped, a stream's connection let go
  std::string station;              // what plays: the station's name or URL; "" for the music box
  std::string title;                // the carol's name, or the station's
  uint64_t info_serial = 0;         // counts changes of the fields above and of the phase
};

// The gain on every sample written, 0 to 1, as 1/65536 steps.
std::atomic<int32_t> g_gain{65536};

int64_t ToNs(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

bool Interrupted(const Device& d) {
  return d.quit.load() || ProcessExiting() || ToNs(Clock::now()) > d.deadline_ns.load();
}

// Opens the device's stream: the URL itself, or the entries of the playlist it links to, each
// mms:// address as MMS over HTTP and then over TCP. Null when none opens within the bound.
MediaStream* OpenStream(Device& d, const MediaModuleApi& api, const std::string& url0) {
  std::vector<std::string> urls = {url0};
  const PlaylistKind kind = PlaylistKindOf(url0);
  if (kind != PlaylistKind::kNone) {
    std::string text(kMaxPlaylistSize + 1, '\0');
    const int64_t n = api.streams.fetch(url0.c_str(), &d.control, text.data(), text.size());
    if (n < 0 || static_cast<size_t>(n) > kMaxPlaylistSize) return nullptr;
    text.resize(static_cast<size_t>(n));
    Playlist list = ParsePlaylist(text, kind, url0);
    if (!list.hls) urls = std::move(list.urls);
  }
  for (const std::string& url : urls) {
    for (const std::string& candidate : CandidateUrls(url)) {
      if (MediaStream* s = api.streams.stream_open(candidate.c_str(), &d.control)) return s;
      if (Interrupted(d)) return nullptr;
    }
  }
  return nullptr;
}

// What the worker plays: a stream through the module, or the music box.
class Source {
 public:
  enum class Next { kFrames, kEnd, kError };

  Source() = default;
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  ~Source() { Close(); }

  void UseStream(const MediaModuleApi* api, MediaStream* stream) {
    Close();
    api_ = api;
    stream_ = stream;
  }
  void UseMusicBox() {
    Close();
    music_box_ = true;
  }
  bool is_stream() const { return stream_ != nullptr; }
  bool is_music_box() const { return music_box_; }
  // The carol that plays, or null before the box has begun.
  const MusicBoxCarol* carol() const { return box_ ? &MusicBoxCarols()[box_->carol()] : nullptr; }
  void SkipCarol(int step) {
    if (box_) box_->SkipCarol(step);
  }

  void SetOutput(unsigned rate, unsigned channels) {
    rate_ = rate;
    channels_ = channels;
    if (stream_) api_->streams.stream_set_output(stream_, rate, channels);
    if (music_box_ && (!box_ || box_rate_ != rate)) Restart();
  }

  // Goes to `ms` from the start where the stream can seek; the music box starts afresh.
  void Seek(int64_t ms) {
    if (stream_) api_->streams.stream_seek(stream_, ms);
    if (music_box_) Restart();
  }

  Next Decode(const int16_t** pcm, size_t* frames) {
    if (stream_) {
      switch (api_->streams.stream_decode(stream_, pcm, frames)) {
        case MediaDecode::kFrames: return Next::kFrames;
        case MediaDecode::kEnd: return Next::kEnd;
        default: return Next::kError;
      }
    }
    if (!box_) return Next::kError;
    const size_t chunk = std::max(1u, rate_ / kMusicBoxChunksPerSecond);
    box_pcm_.resize(chunk * channels_);
    box_->Render(box_pcm_.data(), chunk, channels_);
    *pcm = box_pcm_.data();
    *frames = chunk;
    return Next::kFrames;
  }

  void Close() {
    if (stream_) api_->streams.stream_close(stream_);
    stream_ = nullptr;
    music_box_ = false;
    box_.reset();
  }

 private:
  void Restart() {
    box_ = std::make_unique<MusicBox>(rate_);
    box_rate_ = rate_;
  }

  const MediaModuleApi* api_ = nullptr;
  MediaStream* stream_ = nullptr;
  bool music_box_ = false;
  std::unique_ptr<MusicBox> box_;
  unsigned box_rate_ = 0;
  unsigned rate_ = kAudioRate;
  unsigned channels_ = kAudioChannels;
  std::vector<int16_t> box_pcm_;
};

enum class Outcome { kStopped, kEnded, kSourceFailed, kOutputFailed, kQuit, kSkip };

// Tells the media controls what plays now; called with d.m held.
void SetInfo(Device& d, const std::string& station, const std::string& title) {
  if (d.station == station && d.title == title) return;
  d.station = station;
  d.title = title;
  ++d.info_serial;
}

// The samples scaled by the media controls' volume, in `scaled`, or as they were at full volume.
const int16_t* WithGain(const int16_t* pcm, size_t count, std::vector<int16_t>& scaled) {
  const int32_t gain = g_gain.load(std::memory_order_relaxed);
  if (gain >= 65536) return pcm;
  scaled.resize(count);
  for (size_t i = 0; i < count; ++i) scaled[i] = static_cast<int16_t>((pcm[i] * gain) >> 16);
  return scaled.data();
}

// Plays until the source ends or fails, or the device is stopped or closed. `handled` is the
// last "play" command taken on; a newer one restarts at its position.
Outcome Playback(Device& d, Source& source, AudioOutput& out, WorkerActivity& activity, uint64_t& handled,
                 int64_t from_ms) {
  if (!out.is_open() && !out.Open(kOutputBufferMs)) return Outcome::kOutputFailed;
  activity.CheckPoint();
  source.SetOutput(out.rate(), out.channels());
  if (from_ms >= 0) source.Seek(from_ms);
  std::vector<int16_t> scaled;
  for (;;) {
    activity.CheckPoint();
    bool restart = false;
    {
      std::lock_guard lock(d.m);
      if (d.quit.load()) return Outcome::kQuit;
      if (d.phase != Phase::kPlaying) return Outcome::kStopped;
      if (d.skip != 0) return Outcome::kSkip;
      if (const MusicBoxCarol* carol = source.carol()) SetInfo(d, "", carol->title);
      if (d.play_serial != handled) {
        handled = d.play_serial;
        from_ms = d.play_from_ms;
        restart = true;
      }
    }
    if (restart && from_ms >= 0) {
      out.Flush();
      source.Seek(from_ms);
    }
    const int16_t* pcm = nullptr;
    size_t frames = 0;
    Source::Next next = source.Decode(&pcm, &frames);
    activity.CheckPoint();
    if (next == Source::Next::kEnd) {
      if (!d.fallback) {
        out.Drain(Clock::now() + std::chrono::milliseconds(kOutputBufferMs) + std::chrono::seconds(1), &d.cancel);
      }
      return Outcome::kEnded;
    }
    if (next == Source::Next::kError) return d.quit.load() ? Outcome::kQuit : Outcome::kSourceFailed;
    pcm = WithGain(pcm, frames * out.channels(), scaled);
    if (out.Write(pcm, frames, &d.cancel) == AudioOutput::WriteResult::kFailed) return Outcome::kOutputFailed;
  }
}

// Workers started and not yet returned, closed devices' included.
std::atomic<int> g_live_workers{0};

void WorkerMain(std::shared_ptr<Device> d) {
  pthread_setname_np(pthread_self(), "kx-radio");  // for top -H and the benchmark
  WorkerActivity activity;
  Source source;
  bool opened = true;
  const MediaModuleApi* api = nullptr;
  std::unique_ptr<DirectorySource> directory;
  if (std::string tag; DirectoryTag(d->url, tag)) directory = std::make_unique<DirectorySource>(tag);
  // Opens the device's station (with a directory: the one `step` places on, 0 the current
  // one again) within the connect bound; with the fallback the music box stands in.
  auto open_station = [&](int step) {
    MediaStream* stream = nullptr;
    if (directory) {
      stream = directory->Open(api, &d->control, [&](const std::string& url) { return OpenStream(*d, *api, url); },
                               step);
    } else if (api && !d->url.empty()) {
      stream = OpenStream(*d, *api, d->url);
    }
    activity.CheckPoint();
    std::lock_guard lock(d->m);
    if (stream) {
      source.UseStream(api, stream);
      const std::string name = directory && directory->current() ? directory->current()->name : d->url;
      SetInfo(*d, name, name);
    } else if (d->fallback && !d->quit.load()) {
      source.UseMusicBox();
    } else {
      return false;
    }
    return true;
  };
  if (d->music_box) {
    source.UseMusicBox();
  } else {
    // The module is loaded here, on the worker, when the radio first needs it.
    api = MediaModule();
    opened = open_station(1);
  }
  {
    std::lock_guard lock(d->m);
    d->phase = !opened ? Phase::kOpenFailed : d->play_pending ? Phase::kPlaying : Phase::kIdle;
    ++d->info_serial;
  }
  d->cv.notify_all();

  AudioOutput out;
  uint64_t handled = 0;
  while (opened) {
    int64_t from_ms = -1;
    bool reopen = false;
    {
      std::unique_lock lock(d->m);
      activity.Leave();
      d->cv.wait(lock, [&] { return d->quit.load() || d->play_serial != handled; });
      if (d->quit.load()) break;
      handled = d->play_serial;
      from_ms = d->play_from_ms;
      d->output_busy = true;
      // A stream let go of at "pause" is connected again, as a new connect.
      reopen = !source.is_stream() && !source.is_music_box();
      if (reopen) d->deadline_ns.store(ToNs(Clock::now() + kOpenBound));
    }
    activity.Enter();
    Outcome outcome = reopen && !open_station(0) ? Outcome::kSourceFailed
                                                 : Playback(*d, source, out, activity, handled, from_ms);
    for (;;) {
      if (outcome == Outcome::kSkip) {
        int step = 0;
        {
          std::lock_guard lock(d->m);
          std::swap(step, d->skip);
          d->deadline_ns.store(ToNs(Clock::now() + kOpenBound));
        }
        out.Flush();
        if (source.is_music_box()) {
          source.SkipCarol(step);
        } else if (directory && source.is_stream()) {
          source.Close();
          if (!open_station(step)) outcome = Outcome::kSourceFailed;
        }
        if (outcome == Outcome::kSkip) outcome = Playback(*d, source, out, activity, handled, -1);
        continue;
      }
      // A station that ends or fails gives way to the music box, on the same output.
      if ((outcome == Outcome::kEnded || outcome == Outcome::kSourceFailed) && d->fallback && !d->quit.load() &&
          !source.is_music_box()) {
        source.UseMusicBox();
        outcome = Playback(*d, source, out, activity, handled, 0);
        continue;
      }
      break;
    }
    activity.CheckPoint();
    out.Close();  // lets other programs have the device while this one is silent
    bool close_stream = false;
    {
      std::lock_guard lock(d->m);
      d->output_busy = false;
      if (outcome == Outcome::kSourceFailed || outcome == Outcome::kOutputFailed) {
        d->phase = Phase::kFailed;
        opened = false;
      } else if (outcome == Outcome::kEnded && d->play_serial == handled && d->phase == Phase::kPlaying) {
        d->phase = Phase::kIdle;
      }
      close_stream = outcome == Outcome::kStopped && d->paused && source.is_stream();
      ++d->info_serial;
    }
    d->cv.notify_all();
    // Paused, a stream lets go of its server; the music box holds its place.
    if (close_stream) source.Close();
    if (outcome == Outcome::kQuit) break;
  }
  activity.Enter();
  activity.CheckPoint();
  out.Close();
  source.Close();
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
  const bool fallback = g_music_box_fallback.load();
  const bool music_box = Lower(w[1]) == MEDIA_MUSIC_BOX_URL;
  std::string tag;
  const bool directory = DirectoryTag(w[1], tag);
  const bool allowed = music_box || directory || (CleanUrl(w[1]) && StreamSchemeAllowed(w[1]));
  if (!allowed && !fallback) return MEDIA_ERR_UNSUPPORTED_URL;
  Registry& reg = Devices();
  std::string key = Lower(alias);
  if (reg.devices.count(key)) return MEDIA_ERR_ALIAS_IN_USE;

  InstallWorkerExitHandler();
  auto d = std::make_shared<Device>();
  // A refused URL, with the fallback on, is never opened: the device is the music box.
  d->music_box = music_box || !allowed;
  d->url = d->music_box ? std::string() : directory ? w[1] : NormaliseUrl(w[1]);
  d->type = type;
  d->fallback = fallback;
  const Clock::time_point give_up = Clock::now() + kOpenBound;
  d->deadline_ns.store(ToNs(give_up));
  g_live_workers.fetch_add(1);
  try {
    // The count drops once the worker has let go of its device and everything it held.
    std::thread(
        [](std::shared_ptr<Device> device) {
          WorkerMain(std::move(device));
          g_live_workers.fetch_sub(1);
        },
        d)
        .detach();
  } catch (const std::system_error&) {
    g_live_workers.fetch_sub(1);
    return MEDIA_ERR_CANNOT_OPEN;
  }
  std::unique_lock lock(d->m);
  bool (*poll)() = g_wait_poll.load();
  bool quit_pending = false;
  while (d->phase == Phase::kOpening && Clock::now() < give_up) {
    if (poll) {
      lock.unlock();
      quit_pending = poll();
      lock.lock();
      if (quit_pending) break;
    }
    d->cv.wait_until(lock, std::min(give_up, Clock::now() + kPollStep), [&] { return d->phase != Phase::kOpening; });
  }
  if (d->phase == Phase::kOpening && (quit_pending || !d->fallback)) {
    // Left to wind down on its own: the interrupt callback sees the quit at its next poll.
    d->quit.store(true);
    lock.unlock();
    d->cv.notify_all();
    return MEDIA_ERR_NOT_READY;
  }
  // With the fallback, a device still opening turns to the music box when its stream gives up
  // (the interrupt callback fires at the same deadline) and plays then if asked to meanwhile.
  // An open that the interrupt callback cut off at the deadline ran past its bound, even when
  // the worker's notice came before this wait timed out.
  if (d->phase == Phase::kOpenFailed) return Clock::now() >= give_up ? MEDIA_ERR_NOT_READY : MEDIA_ERR_CANNOT_OPEN;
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
    if (d->phase == Phase::kOpening) d->play_pending = true;
    else d->phase = Phase::kPlaying;
    d->paused = false;
    ++d->info_serial;
    d->play_from_ms = from_ms;
    ++d->play_serial;
    d->cancel.store(false);
  }
  d->cv.notify_all();
  return MEDIA_OK;
}

int32_t Stop(const std::vector<std::string>& w, bool close, bool pause = false) {
  if (w.size() < 2) return MEDIA_ERR_MISSING_PARAMETER;
  if (w.size() > 2) return MEDIA_ERR_UNKNOWN_KEYWORD;
  std::shared_ptr<Device> d = Find(w[1]);
  if (!d) return MEDIA_ERR_UNKNOWN_ALIAS;
  if (close) Devices().devices.erase(Lower(w[1]));
  std::unique_lock lock(d->m);
  if (d->phase == Phase::kPlaying) d->phase = Phase::kIdle;
  d->paused = pause;
  ++d->info_serial;
  d->play_pending = false;
  d->cancel.store(true);
  if (close) d->quit.store(true);
  d->cv.notify_all();
  // Wait a little for the worker to let go of the output, so that a new device (or another
  // program) finds it free; a stuck worker is left behind.
  d->cv.wait_for(lock, kCommandAckBound, [&] { return close ? d->worker_done : !d->output_busy; });
  return MEDIA_OK;
}

int32_t Skip(const std::vector<std::string>& w, int step) {
  if (w.size() < 2) return MEDIA_ERR_MISSING_PARAMETER;
  if (w.size() > 2) return MEDIA_ERR_UNKNOWN_KEYWORD;
  std::shared_ptr<Device> d = Find(w[1]);
  if (!d) return MEDIA_ERR_UNKNOWN_ALIAS;
  {
    std::lock_guard lock(d->m);
    if (d->phase == Phase::kFailed) return MEDIA_ERR_NOT_READY;
    d->skip = step;
    d->cancel.store(true);  // out of the audio wait at once
  }
  d->cv.notify_all();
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
  if (verb == "pause") return Stop(words, false, true);
  if (verb == "next") return Skip(words, 1);
  if (verb == "previous") return Skip(words, -1);
  if (verb == "status") return Status(words, ret, ret_size);
  return MEDIA_ERR_UNKNOWN_COMMAND;
}

}  // namespace

void MediaSetMusicBoxFallback(bool on) { g_music_box_fallback.store(on); }

MediaNowPlaying MediaWhatPlays(const char* alias) {
  MediaNowPlaying now;
  std::shared_ptr<Device> d;
  {
    Registry& reg = Devices();
    std::lock_guard lock(reg.commands);
    d = Find(alias ? alias : "");
  }
  if (!d) return now;
  std::lock_guard lock(d->m);
  now.open = true;
  now.playing = d->phase == Phase::kPlaying;
  now.paused = d->paused;
  now.station = d->station;
  now.title = d->title;
  now.serial = d->info_serial;
  return now;
}

void MediaSetVolume(double volume) {
  volume = volume != volume ? 1.0 : std::clamp(volume, 0.0, 1.0);  // NaN counts as full
  g_gain.store(static_cast<int32_t>(std::lround(volume * 65536)));
}

double MediaVolume() { return g_gain.load() / 65536.0; }

int MediaLiveWorkers() { return g_live_workers.load(); }

void MediaSetWaitPoll(bool (*poll)()) { g_wait_poll.store(poll); }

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
