// SPDX-License-Identifier: GPL-2.0-or-later
// The media module's stream routines: each hands the call on to the stream module, which is
// loaded from this module's own folder the first time a station is fetched or opened. A
// missing or refused stream module makes every station fail, as a station that cannot be
// reached does; the music box plays then.
#include <dlfcn.h>

#include <mutex>
#include <string>

#include "platform/media_module/module.h"
#include "platform/media_module/stream_module_api.h"

namespace kx::platform::module {
namespace {

// The folder this module was loaded from, with its trailing slash; empty when unknown.
std::string OwnFolder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&OwnFolder), &info) || !info.dli_fname) return {};
  const std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

const StreamModuleApi* Load() {
  const std::string folder = OwnFolder();
  if (folder.empty() || !Host()) return nullptr;
  // RTLD_LOCAL keeps FFmpeg's symbols out of everyone else's namespace.
  void* handle = dlopen((folder + STREAM_MODULE_FILE).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  auto entry = reinterpret_cast<StreamModuleEntry>(dlsym(handle, STREAM_MODULE_ENTRY));
  const StreamModuleApi* api = entry ? entry(Host()) : nullptr;
  if (api && api->abi == MEDIA_MODULE_ABI && api->size == sizeof(StreamModuleApi)) return api;
  // Left loaded, as the program leaves a media module it refused.
  return nullptr;
}

const StreamModuleApi* Streams() {
  static const StreamModuleApi* api = nullptr;
  static std::once_flag once;
  std::call_once(once, [] { api = Load(); });
  return api;
}

}  // namespace

int64_t Fetch(const char* url, MediaStreamControl* control, char* buffer, size_t capacity) {
  const StreamModuleApi* s = Streams();
  return s ? s->streams.fetch(url, control, buffer, capacity) : -1;
}

MediaStream* StreamOpen(const char* url, MediaStreamControl* control) {
  const StreamModuleApi* s = Streams();
  return s ? s->streams.stream_open(url, control) : nullptr;
}

// A stream exists only if the stream module made it, so the module is loaded for the rest.
void StreamSetOutput(MediaStream* stream, unsigned rate, unsigned channels) {
  if (stream) Streams()->streams.stream_set_output(stream, rate, channels);
}

void StreamSeek(MediaStream* stream, int64_t ms) {
  if (stream) Streams()->streams.stream_seek(stream, ms);
}

MediaDecode StreamDecode(MediaStream* stream, const int16_t** pcm, size_t* frames) {
  if (stream) return Streams()->streams.stream_decode(stream, pcm, frames);
  *frames = 0;
  return MediaDecode::kError;
}

void StreamClose(MediaStream* stream) {
  if (stream) Streams()->streams.stream_close(stream);
}

}  // namespace kx::platform::module
