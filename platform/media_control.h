// SPDX-License-Identifier: GPL-2.0-or-later
// Media-control command strings: the program's radio. Open a stream under an alias, play it on a
// worker thread into the audio output, stop it, close it. Streams (mms, mmsh, mmst, http and
// https, playlist links to them, HLS) come through FFmpeg in the stream module and sound goes to
// ALSA's "default" device through the media module, each loaded by the device's worker when it
// first needs it; the parsing of commands and the devices need no module. The URL "musicbox:"
// opens the built-in music box.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace kx::platform {

// Error numbers, numbered as the Windows media-control errors (256 + n) so that they read the
// same wherever such numbers are logged. 0 is success.
inline constexpr int32_t MEDIA_OK = 0;
inline constexpr int32_t MEDIA_ERR_UNKNOWN_KEYWORD = 259;    // a word the command does not take
inline constexpr int32_t MEDIA_ERR_UNKNOWN_COMMAND = 261;    // first word is no command
inline constexpr int32_t MEDIA_ERR_UNKNOWN_ALIAS = 263;      // no device opened under that alias
inline constexpr int32_t MEDIA_ERR_OUT_OF_MEMORY = 264;
inline constexpr int32_t MEDIA_ERR_NO_COMMAND = 267;         // null, empty or blank string
inline constexpr int32_t MEDIA_ERR_BAD_ARGUMENT = 270;       // bad number, unclosed quote
inline constexpr int32_t MEDIA_ERR_MISSING_PARAMETER = 273;  // a word or its value is missing
inline constexpr int32_t MEDIA_ERR_UNSUPPORTED_URL = 274;    // a scheme no stream is read from
inline constexpr int32_t MEDIA_ERR_CANNOT_OPEN = 275;        // refused, not found, not playable
inline constexpr int32_t MEDIA_ERR_NOT_READY = 276;          // open ran past its bound; stream failed
inline constexpr int32_t MEDIA_ERR_ALIAS_IN_USE = 289;       // alias already open

// Commands (keywords in any case; the URL and other values keep theirs; a value may be put in
// double quotes to hold blanks):
//   open <url> [type <type>] alias <alias>   connects and reads the stream's header; returns
//                                            when that is done or after 5 s (then NOT_READY and
//                                            the attempt winds down on its own), or at once
//                                            when the wait poll reports a quit (NOT_READY). A
//                                            playlist link is fetched within the same 5 s and
//                                            its entries tried in order
//   play <alias> [from <ms>]                 returns at once; plays until the stream ends,
//                                            fails, stalls for 4 s, or is stopped or closed
//   stop <alias>
//   close <alias>
//   pause <alias>                            stops; a stream lets go of its connection and
//                                            connects again at "play", the music box holds
//                                            its place
//   next <alias>, previous <alias>           the next or previous station of a directory's
//                                            list, or carol of the music box; a paused or
//                                            stopped device moves and stays paused or stopped
//   status <alias> mode                      writes "not ready", "playing" or "stopped" to `ret`
// `ret` (may be null) receives a command's text result, cut to ret_size - 1 bytes and ended
// with NUL; commands without a text result leave it empty. Thread-safe; commands run one at a
// time. Devices never closed live until the process ends; exit() while one plays is safe.
int32_t MediaSendString(const char* command, char* ret = nullptr, size_t ret_size = 0);

// The URL of the built-in music box.
inline constexpr const char* MEDIA_MUSIC_BOX_URL = "musicbox:";

// With the fallback on, a device whose stream is refused, cannot be opened within the bound,
// ends or fails plays the music box instead: "open" then returns 0 and the alias plays carols.
// Off by default.
void MediaSetMusicBoxFallback(bool on);

// A routine that "open" asks every 20 ms while it waits; when it returns true (a quit is
// pending: a key, the close button, SIGTERM), the open gives up at once. Null for none.
// Called on the thread that sent the command.
void MediaSetWaitPoll(bool (*poll)());

// What a device plays, for the desktop's media controls.
struct MediaNowPlaying {
  bool open = false;     // the alias names a device
  bool playing = false;
  bool paused = false;   // stopped by "pause"
  std::string station;   // the station's name, or its URL; "" for the music box
  std::string title;     // the carol's name for the music box, else the title the stream
                         // announces, else the station's
  uint64_t serial = 0;   // changes whenever the fields above may have changed
};
MediaNowPlaying MediaWhatPlays(const char* alias);

// The gain on the samples of every device, 0 (silent) to 1 (as they come, the default).
void MediaSetVolume(double volume);
double MediaVolume();

// A routine told, once per device, that the station it was opened with will not be heard (or
// no longer is): the URL as "open" gave it and a short reason, such as "cannot be opened".
// Called on the thread that sent "open" or on the device's worker; the music box URL is never
// reported. Null for none (the default).
void MediaSetStationReport(void (*report)(const char* url, const char* reason));

// Device workers still running, those of closed devices included: a closed device's worker
// winds down on its own after "close" has returned.
int MediaLiveWorkers();

}  // namespace kx::platform
