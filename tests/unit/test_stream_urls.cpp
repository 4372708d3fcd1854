// SPDX-License-Identifier: GPL-2.0-or-later
// Stream URLs and playlists as text: schemes allowed and refused, playlist kinds, and the
// entries taken from .pls, .m3u and .m3u8 files good and bad.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/stream_urls.h"

namespace kx::platform {
namespace {

TEST(StreamUrls, OnlyNetworkSchemesAreStreams) {
  for (const char* url : {"http://h/x", "HTTPS://h/x", "mms://h/christmas", "mmsh://h:80/", "mmst://h/"}) {
    EXPECT_TRUE(StreamSchemeAllowed(url)) << url;
  }
  for (const char* url : {"file:///etc/passwd", "/etc/passwd", "relative.mp3", "data:audio/mpeg,abc", "concat:a|b",
                          "pipe:0", "subfile,,start,0,end,9,,:/etc/passwd", "gopher://h/", "http:x", "http://",
                          "ftp://h/x", "rtmp://h/x", "hls+file:///x.m3u8", "crypto+file:///x", "tee:x", "fd:0"}) {
    EXPECT_FALSE(StreamSchemeAllowed(url)) << url;
  }
  // Only the scheme is lowered: the host and path keep their case, as "Host" and "Path" show.
  EXPECT_EQ(NormaliseUrl("HTTP://Host/Path"), "http://Host/Path");
  // A bare mms URL expands into its two transport forms, mmsh before mmst, keeping host, port and
  // path. The comparison is ordered, so the order is part of the contract.
  EXPECT_EQ(CandidateUrls("MMS://h:81/c"), (std::vector<std::string>{"mmsh://h:81/c", "mmst://h:81/c"}));
  EXPECT_TRUE(CandidateUrls("").empty());
}

// The kind comes from the extension of the path's last segment, regardless of case, with query and
// fragment cut off. So ".M3U?sid=1" and ".m3u8#x" still count. A dot only in the host, an
// extension only in the query, or an mms URL gives kNone.
TEST(StreamUrls, PlaylistKindByExtension) {
  struct Case {
    const char* url;
    PlaylistKind kind;
  };
  const Case kCases[] = {
      {"http://h/radio.pls", PlaylistKind::kPls},        {"https://h/a/b.M3U?sid=1", PlaylistKind::kM3u},
      {"http://h/live.m3u8#x", PlaylistKind::kM3u8},     {"http://h/stream.mp3", PlaylistKind::kNone},
      {"http://h/pls", PlaylistKind::kNone},             {"http://h.pls", PlaylistKind::kNone},
      {"mms://h/radio.pls", PlaylistKind::kNone},        {"http://h/x?file=a.pls", PlaylistKind::kNone},
  };
  for (const Case& c : kCases) EXPECT_EQ(PlaylistKindOf(c.url), c.kind) << c.url;
}

TEST(StreamUrls, PlaylistEntriesGoodAndBad) {
  const std::string base = "http://radio.example:8000/lists/xmas.pls";
  struct Case {
    const char* name;
    std::string text;
    PlaylistKind kind;
    std::vector<std::string> urls;
    bool hls;
  };
  // In .pls, entries follow their File numbers, not their lines. Keys match regardless of case and
  // may have blanks around '='. A file without "[playlist]" yields nothing. Any line that names
  // the base itself or another playlist is dropped. An HLS m3u8 sets hls and lists no URLs. Text
  // longer than kMaxPlaylistSize rejects even its valid first line.
  const Case kCases[] = {
      {"pls in the order of its numbers",
       "[playlist]\r\nNumberOfEntries=3\r\nFile2=http://b/2\r\nTitle1=one\r\nFile1=http://a/1\r\nfile3 = https://c/3\r\nVersion=2\r\n",
       PlaylistKind::kPls, {"http://a/1", "http://b/2", "https://c/3"}, false},
      {"pls without its header", "File1=http://a/1\n", PlaylistKind::kPls, {}, false},
      {"m3u with comments and relative entries", "\xEF\xBB\xBF#EXTM3U\n#EXTINF:-1,Xmas\nhttp://a/1\n\nlive.mp3\n/root.aac\n",
       PlaylistKind::kM3u, {"http://a/1", "http://radio.example:8000/lists/live.mp3", "http://radio.example:8000/root.aac"}, false},
      {"m3u8 of plain stream URLs", "#EXTM3U\nhttp://a/1.aac\n", PlaylistKind::kM3u8, {"http://a/1.aac"}, false},
      {"m3u8 for HLS", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nseg1.aac\n", PlaylistKind::kM3u8, {}, true},
      {"refused schemes passed over", "file:///etc/passwd\npipe:0\ndata:x\nmms://ok/christmas\n", PlaylistKind::kM3u,
       {"mms://ok/christmas"}, false},
      {"a list that names itself, and other lists", "http://radio.example:8000/lists/xmas.pls\nhttp://x/y.m3u\nxmas.pls\n",
       PlaylistKind::kM3u, {}, false},
      {"blanks and quotes", "http://a/b c\nhttp://a/\"q\"\n", PlaylistKind::kM3u, {}, false},
      {"an entry over 4 KiB", "http://a/" + std::string(4096, 'x') + "\n", PlaylistKind::kM3u, {}, false},
      {"binary garbage", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), PlaylistKind::kM3u, {}, false},
      {"over 64 KiB", "http://a/1\n" + std::string(kMaxPlaylistSize, '#'), PlaylistKind::kM3u, {}, false},
      {"not a playlist kind", "http://a/1\n", PlaylistKind::kNone, {}, false},
  };
  for (const Case& c : kCases) {
    Playlist list = ParsePlaylist(c.text, c.kind, base);
    EXPECT_EQ(list.urls, c.urls) << c.name;
    EXPECT_EQ(list.hls, c.hls) << c.name;
  }
  // A relative entry takes the base's bytes along: from a base whose path holds a control byte
  // or a blank, an entry relative to that folder is passed over.
  for (const std::string dirty : {"http://radio.example/a\x01" "b/xmas.m3u", "http://radio.example/a b/xmas.m3u"}) {
    // "live.mp3" would inherit the dirty folder, so it is dropped. "/root.aac" replaces the whole
    // path and survives, and the absolute entry is untouched.
    EXPECT_EQ(ParsePlaylist("live.mp3\n/root.aac\nhttp://a/1\n", PlaylistKind::kM3u, dirty).urls,
              (std::vector<std::string>{"http://radio.example/root.aac", "http://a/1"}));
  }
  std::string many;
  for (int i = 0; i < 40; ++i) many += "http://h/" + std::to_string(i) + "\n";
  // Forty valid entries are cut to kMaxPlaylistEntries, which this check therefore assumes is at
  // most 40.
  EXPECT_EQ(ParsePlaylist(many, PlaylistKind::kM3u, base).urls.size(), kMaxPlaylistEntries);
}

}  // namespace
}  // namespace kx::platform
