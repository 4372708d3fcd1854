// SPDX-License-Identifier: GPL-2.0-or-later
// The interface between the program and its media module, the shared object that holds
// everything that needs FFmpeg or ALSA. The program loads it on the radio's worker thread
// (never before the first frame) and calls it only through these tables; the module calls
// the program only through the host table. Both sides are built from this header together:
// the entry point refuses a program of another ABI or version, and the program refuses a
// module that answers with another ABI.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kx::platform {

// Raise whenever a table below or a type it uses changes.
inline constexpr uint32_t MEDIA_MODULE_ABI = 1;
// The module's file name, in the package's private library folder.
inline constexpr const char* MEDIA_MODULE_FILE = "weihnachten-media.so";
// The entry point's name and type.
inline constexpr const char* MEDIA_MODULE_ENTRY = "kx_media_module_open";

// What the program gives the module.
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

// The routines over FFmpeg, which the media module passes on from its stream module. Every
// routine is safe to call with a null handle.
struct MediaStreamRoutines {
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
};

// What the module gives the program. Every routine is safe to call with a null handle.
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

  // Handed on to the stream module, which is loaded on the first call.
  MediaStreamRoutines streams;
};

using MediaModuleEntry = const MediaModuleApi* (*)(const MediaHostApi* host);

}  // namespace kx::platform
