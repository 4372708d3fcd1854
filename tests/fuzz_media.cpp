// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the media-control command strings: any bytes, one command per line.
// Nothing reaches the network or the file system: an "open" is pointed at an in-process
// source (a short WAV in a memory file) unless its address has a scheme the layer must refuse,
// and then refusing is what it must do; sound goes to a null device. Every device the input
// opened is closed again at its end, so the leak checker sees only real leaks.
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/media_control.h"

namespace {

namespace media = kx::platform;

std::string source_path;

// 0.1 s of silence, 8 kHz mono 16-bit, in a memory file.
void MakeSource() {
  const int fd = memfd_create("kx-fuzz-source.wav", 0);
  if (fd < 0) std::abort();
  const uint32_t samples = 800, data_bytes = samples * 2;
  std::vector<uint8_t> wav(44 + data_bytes, 0);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&wav[at], &v, 4); };
  auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&wav[at], &v, 2); };
  std::memcpy(&wav[0], "RIFF", 4);
  put32(4, 36 + data_bytes);
  std::memcpy(&wav[8], "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);
  put16(22, 1);
  put32(24, 8000);
  put32(28, 16000);
  put16(32, 2);
  put16(34, 16);
  std::memcpy(&wav[36], "data", 4);
  put32(40, data_bytes);
  if (write(fd, wav.data(), wav.size()) != static_cast<ssize_t>(wav.size())) std::abort();
  source_path = "/proc/self/fd/" + std::to_string(fd);
}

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

// "scheme://..." with a scheme the layer reads no stream from.
bool RefusedScheme(const std::string& url) {
  const size_t sep = url.find("://");
  if (sep == std::string::npos || sep < 2 || !std::isalpha(static_cast<unsigned char>(url[0]))) return false;
  const std::string scheme = Lower(url.substr(0, sep));
  for (char c : scheme)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return scheme != "mms" && scheme != "mmsh" && scheme != "mmst" && scheme != "http" && scheme != "https" &&
         scheme != "file";
}

std::string Quoted(const std::string& word) {
  bool blank = word.empty();
  for (char c : word) blank = blank || std::isspace(static_cast<unsigned char>(c));
  return blank ? "\"" + word + "\"" : word;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kx::fuzz::QuietAudio(true);
  MakeSource();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::set<std::string> aliases;
  const std::string input(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  for (int count = 0; at <= input.size() && count < 16; ++count) {
    size_t end = input.find_first_of(std::string("\n\0", 2), at);
    if (end == std::string::npos) end = input.size();
    std::string command = input.substr(at, end - at);
    at = end + 1;
    // The result area: empty, or exactly as large as the size given.
    const size_t ret_size = command.empty() ? 0 : static_cast<uint8_t>(command.back()) % 24;
    std::vector<char> ret(ret_size);

    std::vector<std::string> words;
    bool expect_refusal = false;
    if (Words(command, words) && words.size() >= 2 && Lower(words[0]) == "open") {
      for (size_t i = 2; i + 1 < words.size(); ++i)
        if (Lower(words[i]) == "alias") aliases.insert(words[i + 1]);
      if (RefusedScheme(words[1])) {
        expect_refusal = true;
      } else {
        words[1] = source_path;
        command.clear();
        for (const std::string& w : words) command += Quoted(w) + " ";
      }
    }
    const int32_t result = media::MediaSendString(command.c_str(), ret_size ? ret.data() : nullptr, ret_size);
    if (ret_size && std::memchr(ret.data(), '\0', ret_size) == nullptr) std::abort();
    if (expect_refusal && (result == media::MEDIA_OK || result == media::MEDIA_ERR_CANNOT_OPEN ||
                           result == media::MEDIA_ERR_NOT_READY)) {
      std::abort();  // a stream was looked for where none may be
    }
  }
  for (const std::string& alias : aliases) media::MediaSendString(("close " + Quoted(alias)).c_str());
  return 0;
}
