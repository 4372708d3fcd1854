// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the radio's outside text and bytes: the media-control command strings
// (any bytes, one command per line), the stream addresses and playlists a server sends, and
// the stream itself. Commands reach neither the network nor the file system: an "open" whose
// address the layer would read a stream from is pointed at the built-in music box, every other
// address goes through unchanged and must be refused. A stream is the input's bytes served by
// a server of ours on 127.0.0.1 under an address of a chosen kind, opened and played through
// the real media and stream modules. Sound goes to a null device. Every device the input
// opened is closed again at its end, so the leak checker sees only real leaks.
#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fuzz_support.h"
#include "platform/media_control.h"
#include "platform/station_directory.h"
#include "platform/stream_urls.h"
#include "harness/stream_servers.h"

namespace {

namespace media = kx::platform;

// The words of a command as the layer splits them: blanks separate, a word that starts with
// a double quote runs to the next one. False on an unclosed quote.
bool Words(const std::string& s, std::vector<std::string>& words) {
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i == s.size()) break;
    std::string word;
    if (s[i] == '"') {
      const size_t end = s.find('"', i + 1);
      if (end == std::string::npos) return false;
      word = s.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) word += s[i++];
    }
    words.push_back(word);
  }
  return true;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Quoted(const std::string& word) {
  bool blank = word.empty();
  for (char c : word) blank = blank || std::isspace(static_cast<unsigned char>(c));
  return blank ? "\"" + word + "\"" : word;
}

void WaitForWorkers() {
  for (int waited = 0; media::MediaLiveWorkers() > 0 && waited < 5000; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Commands, one per line (or NUL), at most 16.
void Commands(const std::string& input) {
  std::set<std::string> aliases;
  size_t at = 0;
  for (int count = 0; at <= input.size() && count < 16; ++count) {
    size_t end = input.find_first_of(std::string("\n\0", 2), at);
    if (end == std::string::npos) end = input.size();
    std::string command = input.substr(at, end - at);
    at = end + 1;
    // The result area: none, or exactly as large as the size given.
    const size_t ret_size = command.empty() ? 0 : static_cast<uint8_t>(command.back()) % 24;
    std::vector<char> ret(ret_size);

    std::vector<std::string> words;
    bool must_refuse = false;
    if (Words(command, words) && words.size() >= 2 && Lower(words[0]) == "open") {
      for (size_t i = 2; i + 1 < words.size(); ++i)
        if (Lower(words[i]) == "alias") aliases.insert(words[i + 1]);
      const std::string& url = words[1];
      std::string tag;
      if (media::StreamSchemeAllowed(url) || Lower(url) == media::MEDIA_MUSIC_BOX_URL ||
          media::DirectoryTag(url, tag)) {
        words[1] = media::MEDIA_MUSIC_BOX_URL;
        command.clear();
        for (const std::string& w : words) command += Quoted(w) + " ";
      } else {
        must_refuse = !url.empty();
      }
    }
    const int32_t result = media::MediaSendString(command.c_str(), ret_size ? ret.data() : nullptr, ret_size);
    if (ret_size && std::memchr(ret.data(), '\0', ret_size) == nullptr) std::abort();
    if (must_refuse && (result == media::MEDIA_OK || result == media::MEDIA_ERR_CANNOT_OPEN ||
                        result == media::MEDIA_ERR_NOT_READY)) {
      std::abort();  // a stream was looked for where none may be
    }
  }
  for (const std::string& alias : aliases) media::MediaSendString(("close " + Quoted(alias)).c_str());
  // The closed devices' workers let go of what they hold before the next input, so that the
  // leak check never sees a worker half way through its end.
  WaitForWorkers();
}

// An address and the playlist text fetched from it.
void Playlist(uint8_t kind_byte, const std::string& input) {
  const size_t line_end = input.find('\n');
  const std::string base = input.substr(0, line_end);
  const std::string_view text =
      line_end == std::string::npos ? std::string_view() : std::string_view(input).substr(line_end + 1);

  const std::string normal = media::NormaliseUrl(base);
  if (normal.size() != base.size() || media::StreamSchemeAllowed(normal) != media::StreamSchemeAllowed(base))
    std::abort();
  // Each address an "open" tries keeps what follows the scheme.
  for (const std::string& url : media::CandidateUrls(base))
    if (url.size() < base.size() - std::min<size_t>(base.size(), 6)) std::abort();
  const media::PlaylistKind kinds[] = {media::PlaylistKindOf(base), media::PlaylistKind::kPls,
                                       media::PlaylistKind::kM3u, media::PlaylistKind::kM3u8};
  const media::Playlist list = media::ParsePlaylist(text, kinds[kind_byte % 4], base);
  for (const std::string& url : list.urls) {
    // What the parser hands on is a stream address the layer may open, and nothing else.
    if (url.empty() || url.size() > media::kMaxUrlLength || !media::StreamSchemeAllowed(url)) std::abort();
    for (unsigned char c : url)
      if (c <= 0x20 || c == 0x7F) std::abort();
  }
}

// The input as a station: served over HTTP under an address whose ending picks how the layer
// reads it (a stream, or a playlist of each kind), opened, played for a moment, closed.
void Stream(uint8_t kind_byte, const std::string& input) {
  static const char* const kEndings[] = {".mp3", ".ogg", ".aac", ".m3u8", ".pls", ".m3u", ""};
  kx::test::StreamServer server({.kind = kx::test::StreamServer::Kind::kHttp, .media = {input.begin(), input.end()}});
  if (!server.error().empty()) std::abort();
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/station" +
                          kEndings[kind_byte % std::size(kEndings)];
  if (media::MediaSendString(("open " + url + " alias Fuzz").c_str()) == media::MEDIA_OK) {
    media::MediaSendString("play Fuzz");
    char mode[16] = "playing";
    for (int waited = 0; std::strcmp(mode, "playing") == 0 && waited < 200; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      media::MediaSendString("status Fuzz mode", mode, sizeof mode);
    }
    media::MediaSendString("close Fuzz");
  }
  WaitForWorkers();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kx::fuzz::QuietAudio(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) Playlist(data[0] >> 1, input);
  else if (data[0] & 2) Stream(data[0] >> 2, input);
  else Commands(input);
  return 0;
}
