// SPDX-License-Identifier: GPL-2.0-or-later
// Media-control command strings (see media_control.h): the command language and the devices
// by alias. What a device plays and how is its worker's business (media_worker.h).
#include "platform/media_control.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "platform/media_worker.h"

namespace kx::platform {
namespace {

using Clock = std::chrono::steady_clock;

// "open" returns after this at the latest.
constexpr auto kOpenBound = std::chrono::seconds(5);
// How often "open" asks the wait poll whether a quit is pending.
constexpr auto kPollStep = std::chrono::milliseconds(20);
// "stop" and "close" wait this long for the worker to let go of the output, then return anyway.
constexpr auto kCommandAckBound = std::chrono::milliseconds(500);

std::atomic<bool> g_music_box_fallback{false};
std::atomic<bool (*)()> g_wait_poll{nullptr};
std::atomic<void (*)(const char*, const char*)> g_station_report{nullptr};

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
  const SourceKind* kind = FindSourceKind(w[1]);
  Registry& reg = Devices();
  std::string key = Lower(alias);
  if (reg.devices.count(key)) return MEDIA_ERR_ALIAS_IN_USE;
  if (!kind) {
    if (auto report = g_station_report.load()) {
      report(w[1].c_str(), "refused: not an http, https or mms address, or a playlist link to one");
    }
    if (!fallback) return MEDIA_ERR_UNSUPPORTED_URL;
  }

  auto d = std::make_shared<Device>();
  // A refused URL, with the fallback on, is never opened: the device is the music box.
  d->kind = kind ? kind : &kMusicBoxSource;
  d->url = w[1];
  d->type = type;
  d->fallback = fallback;
  const Clock::time_point give_up = Clock::now() + kOpenBound;
  d->deadline_ns.store(std::chrono::duration_cast<std::chrono::nanoseconds>(give_up.time_since_epoch()).count());
  if (!StartWorker(d)) return MEDIA_ERR_CANNOT_OPEN;
  std::unique_lock lock(d->m);
  bool (*poll)() = g_wait_poll.load();
  bool quit_pending = false;
  while (d->phase == DevicePhase::kOpening && Clock::now() < give_up) {
    if (poll) {
      lock.unlock();
      quit_pending = poll();
      lock.lock();
      if (quit_pending) break;
    }
    d->cv.wait_until(lock, std::min(give_up, Clock::now() + kPollStep), [&] { return d->phase != DevicePhase::kOpening; });
  }
  if (d->phase == DevicePhase::kOpening && (quit_pending || !d->fallback)) {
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
  if (d->phase == DevicePhase::kOpenFailed) return Clock::now() >= give_up ? MEDIA_ERR_NOT_READY : MEDIA_ERR_CANNOT_OPEN;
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
    if (d->phase == DevicePhase::kFailed) return MEDIA_ERR_NOT_READY;
    if (d->phase == DevicePhase::kPlaying && from_ms < 0) return MEDIA_OK;
    if (d->phase == DevicePhase::kOpening) d->play_pending = true;
    else d->phase = DevicePhase::kPlaying;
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
  if (d->phase == DevicePhase::kPlaying) d->phase = DevicePhase::kIdle;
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
    if (d->phase == DevicePhase::kFailed) return MEDIA_ERR_NOT_READY;
    d->skip += step;
    // Out of the audio wait at once; "play" clears it again.
    if (d->phase == DevicePhase::kPlaying) d->cancel.store(true);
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
  const char* mode = d->phase == DevicePhase::kPlaying ? "playing" : d->phase == DevicePhase::kOpening ? "not ready" : "stopped";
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
    std::lock_guard lock(Devices().commands);
    d = Find(alias ? alias : "");
  }
  if (!d) return now;
  std::lock_guard lock(d->m);
  now.open = true;
  now.playing = d->phase == DevicePhase::kPlaying;
  now.paused = d->paused;
  now.station = d->station;
  now.title = d->title;
  now.serial = d->info_serial;
  return now;
}

void MediaSetVolume(double volume) { SetOutputGain(volume); }

double MediaVolume() { return OutputGain(); }

int MediaLiveWorkers() { return LiveWorkers(); }

void MediaSetWaitPoll(bool (*poll)()) { g_wait_poll.store(poll); }

void MediaSetStationReport(void (*report)(const char* url, const char* reason)) { g_station_report.store(report); }

void ReportStation(const Device& d, const char* reason) {
  if (auto report = g_station_report.load()) report(d.url.c_str(), reason);
}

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
