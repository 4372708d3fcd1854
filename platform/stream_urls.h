// SPDX-License-Identifier: GPL-2.0-or-later
// Stream URLs: which schemes a stream may come from, the addresses an "mms://" URL is tried
// as, and playlist links (.pls, .m3u, .m3u8) taken apart into the URLs they list. Pure text
// work, no network.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kx::platform {

// The longest URL taken, and the largest playlist read.
inline constexpr size_t kMaxUrlLength = 4096;
inline constexpr size_t kMaxPlaylistSize = 64 * 1024;
// The first this many entries of a playlist are tried.
inline constexpr size_t kMaxPlaylistEntries = 16;

// The scheme in lower case, or "" when `url` has none (a local path).
std::string SchemeOf(const std::string& url);

// True for the network schemes a stream is read from: mms, mmsh, mmst, http, https. Local
// files, and schemes that read files or run programs (file:, data:, concat:, pipe:, subfile:
// and the like), are refused.
bool StreamSchemeAllowed(const std::string& url);

// The scheme in lower case, the rest as given.
std::string NormaliseUrl(const std::string& url);

// libavformat has no "mms" scheme: an mms:// URL is tried as MMS over HTTP, then over TCP.
std::vector<std::string> CandidateUrls(const std::string& url);

enum class PlaylistKind { kNone, kPls, kM3u, kM3u8 };
// By the extension of the URL's path (case aside; the query and fragment do not count).
PlaylistKind PlaylistKindOf(const std::string& url);

struct Playlist {
  bool hls = false;               // an HLS playlist: FFmpeg plays the link itself
  std::vector<std::string> urls;  // the entries that may be streams, in order
};

// The entries of a playlist fetched from `base_url`. Relative entries are taken relative to
// it; entries that are playlists of the first two kinds (no nesting, so a list that names
// itself ends here), of a refused scheme, over-long, or holding blanks or control bytes are
// passed over. Text that is not a playlist gives no entries.
Playlist ParsePlaylist(std::string_view text, PlaylistKind kind, const std::string& base_url);

}  // namespace kx::platform
