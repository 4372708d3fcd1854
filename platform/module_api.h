// SPDX-License-Identifier: GPL-2.0-or-later
// The interface between the program and its two modules, the shared objects that hold
// everything that needs ALSA (the media module: sound output) or FFmpeg (the stream module:
// stations). The program loads each on the radio's worker thread when it first needs it, side
// by side, and calls it only through its table; a module calls the program only through the
// host table. All are built from this header together: an entry point refuses a program of
// another ABI or version, and the program refuses a module that answers with another ABI or
// with a table that lacks a routine.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kx::platform {

// Raise whenever a table below or a type it uses changes.
inline constexpr uint32_t MEDIA_MODULE_ABI = 3;
// The modules' file names, in the package's private library folder.
inline constexpr const char* MEDIA_MODULE_FILE = "weihnachten-media.so";
inline constexpr const char* STREAM_MODULE_FILE = "weihnachten-stream.so";
// The entry points' names; each has the type of its Entry below.
inline constexpr const char* MEDIA_MODULE_ENTRY = "kx_media_module_open";
inline constexpr const char* STREAM_MODULE_ENTRY = "kx_stream_module_open";

// What the program gives a module.
struct MediaHostApi {
  uint32_t abi;
  uint32_t size;            // sizeof(MediaHostApi)
  const char* version;      // the program's version; must equal the module's
  bool (*process_exiting)();  // true once exit() has begun: stop calling into the libraries
};

// Shared state of one stream, owned by the program; the module's network waits read it.
struct MediaStreamControl {
  const std::atomic<bool>* quit;    // give up at once
  std::atomic<int64_t>* deadline_ns;  // steady-clock time after which waits give up
};

enum class MediaWrite : int32_t { kDone, kCancelled, kFailed };
enum class MediaDecode : int32_t { kFrames, kEnd, kError };

struct MediaAudioOutput;
struct MediaStream;

// The media module's table. Every routine is safe to call with a null handle.
struct MediaModuleApi {
  uint32_t abi;
  uint32_t size;  // sizeof(MediaModuleApi)

  // ALSA's "default" playback device, signed 16-bit interleaved (see audio_output.h).
  MediaAudioOutput* (*audio_open)(unsigned buffer_ms, unsigned* rate, unsigned* channels);
  MediaWrite (*audio_write)(MediaAudioOutput* out, const int16_t* samples, size_t frames,
                            const std::atomic<bool>* cancel);
  void (*audio_drain)(MediaAudioOutput* out, int64_t until_ns, const std::atomic<bool>* cancel);
  void (*audio_flush)(MediaAudioOutput* out);
  void (*audio_close)(MediaAudioOutput* out);
};

// The stream module's table, over FFmpeg. Every routine is safe to call with a null handle.
struct StreamModuleApi {
  uint32_t abi;
  uint32_t size;  // sizeof(StreamModuleApi)

  // Reads at most `capacity` bytes of the http(s) resource at `url` into `buffer` (a playlist);
  // returns the byte count, or -1 when it cannot be read. Redirects are followed, five at most.
  int64_t (*fetch)(const char* url, MediaStreamControl* control, char* buffer, size_t capacity);

  // A stream through FFmpeg: null when it cannot be opened and played.
  MediaStream* (*stream_open)(const char* url, MediaStreamControl* control);
  void (*stream_set_output)(MediaStream* s, unsigned rate, unsigned channels);
  void (*stream_seek)(MediaStream* s, int64_t ms);
  // Decodes until some frames are ready; *pcm stays valid until the next call.
  MediaDecode (*stream_decode)(MediaStream* s, const int16_t** pcm, size_t* frames);
  void (*stream_close)(MediaStream* s);
  // The last metadata block an internet radio sent within the stream (ICY, as in
  // "StreamTitle='...';"), its raw bytes cut to `capacity` - 1 and ended with NUL; returns the
  // byte count, 0 when the stream sent none.
  size_t (*stream_metadata)(MediaStream* s, char* buffer, size_t capacity);
};

using MediaModuleEntry = const MediaModuleApi* (*)(const MediaHostApi* host);
using StreamModuleEntry = const StreamModuleApi* (*)(const MediaHostApi* host);

// A table the program takes: of this ABI and size, every routine present.
inline bool TableComplete(const MediaModuleApi& t) {
  return t.abi == MEDIA_MODULE_ABI && t.size == sizeof t && t.audio_open && t.audio_write && t.audio_drain &&
         t.audio_flush && t.audio_close;
}
inline bool TableComplete(const StreamModuleApi& t) {
  return t.abi == MEDIA_MODULE_ABI && t.size == sizeof t && t.fetch && t.stream_open && t.stream_set_output &&
         t.stream_seek && t.stream_decode && t.stream_close && t.stream_metadata;
}

// A host table a module takes: of this ABI and size, of the module's `version`, its routine
// present.
inline bool HostAccepted(const MediaHostApi* host, const char* version) {
  return host && host->abi == MEDIA_MODULE_ABI && host->size == sizeof(MediaHostApi) && host->version &&
         std::strcmp(host->version, version) == 0 && host->process_exiting;
}

}  // namespace kx::platform
