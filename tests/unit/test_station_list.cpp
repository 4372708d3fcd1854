// SPDX-License-Identifier: GPL-2.0-or-later
// The directory's station list: which stations are kept and how their text is made safe, the
// order they are tried in, and the cache file read back, too old, foreign or damaged; the title
// a stream announces, read from its metadata blocks.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>

#include "platform/station_cache.h"
#include "platform/station_directory.h"
#include "platform/station_list.h"
#include "platform/stream_title.h"
#include "support/test_support.h"

namespace kx::platform {
namespace {

// A station object in the directory's format, with `extra` fields spliced in (later keys win).
std::string StationJson(const std::string& uuid, const std::string& extra = "") {
  // url_resolved is empty by default, so the station's url field is the one that decides, unless a
  // case overrides it.
  return "{\"stationuuid\":\"" + uuid +
         "\",\"name\":\"Radio " + uuid + "\",\"url\":\"http://s.example/" + uuid +
         "\",\"url_resolved\":\"\",\"codec\":\"MP3\",\"bitrate\":128,\"lastcheckok\":1,\"hls\":0,\"votes\":5,"
         "\"tags\":\"christmas,xmas\",\"country\":\"Germany\"" + extra + "}";
}

// Uuids reduces a list to its ids, so that order and membership can be compared as plain vectors.
std::vector<std::string> Uuids(const std::vector<DirectoryStation>& stations) {
  std::vector<std::string> out;
  for (const DirectoryStation& s : stations) out.push_back(s.uuid);
  return out;
}

TEST(StationList, KeepsPlayableStationsOnly) {
  struct Case {
    const char* name;
    std::string extra;
    bool kept;
  };
  // Codec names are matched without regard to case. hls set to 1 admits any codec. lastcheckok may
  // be a number or a boolean but not a string. A file URL is refused even when it appears only in
  // url_resolved. An id containing a slash is dropped.
  const Case kCases[] = {
      {"plain MP3", "", true},
      {"AAC+ in lower case", ",\"codec\":\"aac+\"", true},
      {"OGG", ",\"codec\":\"OGG\"", true},
      {"OPUS", ",\"codec\":\"OPUS\"", true},
      {"HLS of any codec", ",\"codec\":\"UNKNOWN\",\"hls\":1", true},
      {"https", ",\"url\":\"https://s.example/a\"", true},
      {"flag as true", ",\"lastcheckok\":true", true},
      {"codec not played", ",\"codec\":\"FLAC\"", false},
      {"failed its last check", ",\"lastcheckok\":0", false},
      {"file URL", ",\"url\":\"file:///etc/passwd\"", false},
      {"file URL resolved", ",\"url_resolved\":\"file:///etc/passwd\"", false},
      {"other scheme", ",\"url\":\"rtsp://s.example/a\"", false},
      {"URL with a blank", ",\"url\":\"http://s.example/a b\"", false},
      {"URL not ASCII", ",\"url\":\"http://s.example/\\u00e4\"", false},
      {"name of wrong type", ",\"name\":5", false},
      {"URL of wrong type", ",\"url\":[\"http://s.example/\"]", false},
      {"bitrate of wrong type", ",\"bitrate\":\"128\"", false},
      {"check of wrong type", ",\"lastcheckok\":\"1\"", false},
      {"blank name", ",\"name\":\" \\t \"", false},
      {"id with a slash", ",\"stationuuid\":\"../x\"", false},
  };
  for (const Case& c : kCases) {
    // Each case wraps a single station in an array, so "kept" means exactly one station comes
    // back.
    const std::vector<DirectoryStation> got = ParseStationList("[" + StationJson("0a1b", c.extra) + "]");
    EXPECT_EQ(got.size(), c.kept ? 1u : 0u) << c.name;
  }
  // The resolved URL is preferred; a station among bad ones is still found.
  const std::vector<DirectoryStation> got = ParseStationList(
      "[1,\"x\",null," + StationJson("01", ",\"url_resolved\":\"HTTP://r.example/live\"") + ",{}]");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].url, "http://r.example/live");
  EXPECT_EQ(got[0].bitrate, 128);
  EXPECT_EQ(got[0].country, "Germany");
}

TEST(StationList, AnythingButAnArrayOfStationsGivesNone) {
  // A truncated array, 64 levels of nesting, and an array quoted inside a string all give no
  // stations.
  const std::string kTexts[] = {"", "{}", "null", "[", "[" + StationJson("01") + ",", "\"[]\"",
                                std::string(64, '[')};
  for (const std::string& text : kTexts) EXPECT_TRUE(ParseStationList(text).empty()) << text;
  // The text is valid JSON holding a good station, but padding it with kMaxStationListSize blanks
  // pushes it past the size limit, so the whole list is refused.
  const std::string big = "[" + StationJson("01") + "," + std::string(kMaxStationListSize, ' ') + "]";
  EXPECT_TRUE(ParseStationList(big).empty()) << "larger than the limit";
}

TEST(StationList, SafeTextHasNoControlsAndIsUtf8) {
  struct Case {
    std::string in, out;
  };
  // A control character or a direction override becomes a blank, and runs of blanks fold into one
  // and are trimmed at both ends. So "  x\t\r\ny  " becomes "x y". Each invalid byte becomes one
  // U+FFFD.
  const Case kCases[] = {
      {"Weihnachts\xc2\xadradio \"1\"", "Weihnachts\xc2\xadradio \"1\""},  // soft hyphen and quotes stay
      {"a\x1b[2Jb", "a [2Jb"},
      {"  x\t\r\ny  ", "x y"},
      {"bad \xff\xc3(", "bad \xef\xbf\xbd\xef\xbf\xbd("},
      {"c1 \xc2\x9b" "31m", "c1 31m"},
      {"over\xe2\x80\xaeride", "over ride"},
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate is three bad bytes
  };
  for (const Case& c : kCases) EXPECT_EQ(SafeText(c.in), c.out) << c.in;
  // A limit of 5 bytes would split the third two-byte ä, so the text is cut at 4 bytes instead.
  EXPECT_EQ(SafeText("\xc3\xa4\xc3\xa4\xc3\xa4", 5), "\xc3\xa4\xc3\xa4") << "cut at a character";
}

TEST(StreamTitle, ReadFromTheMetadataBlockAndMadeSafe) {
  using namespace std::string_literals;
  struct Case {
    std::string block, title;
  };
  // The value ends at "';", not at the first apostrophe, and the order of the fields does not
  // matter. A missing closing quote keeps the rest of the block. The title is then cleaned like
  // SafeText: the leading ESC becomes a blank that is trimmed, and the BEL becomes a blank that
  // folds into the following space.
  const Case kCases[] = {
      {"StreamTitle='Chor - Stille Nacht';StreamUrl='';\0\0\0"s, "Chor - Stille Nacht"},
      {"StreamTitle='Rockin' Around';StreamUrl='http://x/';"s, "Rockin' Around"},  // an apostrophe inside
      {"StreamUrl='u';StreamTitle='Zweiter';"s, "Zweiter"},
      {"StreamTitle='Last field'"s, "Last field"},
      {"StreamTitle='cut sho"s, "cut sho"},
      {"StreamTitle='';"s, ""},
      {"StreamTitle='\x1b]0;owned\x07 Lied \xff';"s, "]0;owned Lied \xef\xbf\xbd"},
      {"StreamTitle='a\0b';"s, "a"},  // the padding ends the block
      {"nothing=here;"s, ""},
      {""s, ""},
  };
  for (const Case& c : kCases) EXPECT_EQ(StreamTitleOf(c.block), c.title) << c.block;
  // A 4000-character title is cut down to exactly kMaxStreamTitleSize.
  const std::string longest = StreamTitleOf("StreamTitle='" + std::string(4000, 'x') + "';");
  EXPECT_EQ(longest.size(), kMaxStreamTitleSize);
}

TEST(StationList, BestFirstWithTheTopTenShuffled) {
  std::vector<DirectoryStation> all;
  // Station i gets 100 − i votes, so id i is also its rank by votes. Reversing the list hands the
  // order function the worst station first.
  for (int i = 0; i < 30; ++i) {
    DirectoryStation s;
    s.uuid = std::to_string(i);
    s.votes = 100 - i;
    all.push_back(s);
  }
  std::reverse(all.begin(), all.end());
  std::set<std::string> firsts;
  for (uint32_t seed = 0; seed < 40; ++seed) {
    std::vector<DirectoryStation> s = all;
    std::mt19937 random(seed);
    OrderStations(s, random);
    std::set<std::string> top;
    for (size_t i = 0; i < 10; ++i) top.insert(s[i].uuid);
    EXPECT_EQ(top.size(), 10u);
    // Positions 0 to 9 must hold ids 0 to 9 in some order, while every later position holds
    // exactly its own rank.
    for (size_t i = 0; i < 10; ++i) EXPECT_LT(std::stoi(s[i].uuid), 10) << "seed " << seed;
    for (size_t i = 10; i < s.size(); ++i) EXPECT_EQ(s[i].uuid, std::to_string(i)) << "seed " << seed;
    firsts.insert(s[0].uuid);
  }
  // Over 40 seeds, at least five different stations have to come first, which shows the top ten
  // really are shuffled.
  EXPECT_GE(firsts.size(), 5u) << "the first place goes round";
}

TEST(StationCache, ReadsBackWhatItWroteForADay) {
  const std::string dir = test::MakeTempDir("station-cache");
  const std::string path = dir + "/deep/weihnachten/stations.json";
  StationCache cache;
  cache.stations = ParseStationList("[" + StationJson("01") + "," + StationJson("02", ",\"hls\":1") + "]");
  cache.fetched = 1'000'000;
  cache.last = cache.stations[1];
  cache.played = 1'000'100;
  ASSERT_TRUE(WriteStationCache(path, cache, "christmas"));
  // The directories that the write creates give no permissions to others.
  EXPECT_EQ(std::filesystem::status(dir + "/deep").permissions() & std::filesystem::perms::others_all,
            std::filesystem::perms::none);

  StationCache back = ReadStationCache(path, "christmas", 1'000'200);
  EXPECT_EQ(Uuids(back.stations), (std::vector<std::string>{"01", "02"}));
  ASSERT_TRUE(back.last);
  EXPECT_EQ(back.last->uuid, "02");
  EXPECT_TRUE(back.last->hls);

  struct Case {
    const char* name;
    std::string tag;
    int64_t now;
    size_t stations;
    bool last;
  };
  // The list's age is measured from `fetched`, and the last station's age from `played`. At
  // fetched + kStationCacheMaxAge + 50, the later played time is only kStationCacheMaxAge − 50
  // old, so the last station survives while the list does not. A time before both timestamps
  // rejects everything.
  const Case kCases[] = {
      {"another tag", "jazz", 1'000'200, 0, false},
      {"the list a day old, the last station not", "christmas", 1'000'000 + kStationCacheMaxAge + 50, 0, true},
      {"both too old", "christmas", 1'000'100 + kStationCacheMaxAge + 1, 0, false},
      {"dated in the future", "christmas", 999'000, 0, false},
  };
  for (const Case& c : kCases) {
    StationCache got = ReadStationCache(path, c.tag, c.now);
    EXPECT_EQ(got.stations.size(), c.stations) << c.name;
    EXPECT_EQ(got.last.has_value(), c.last) << c.name;
  }
}

TEST(StationCache, ForeignOrDamagedFilesCountAsNone) {
  const std::string dir = test::MakeTempDir("station-cache-bad");
  const std::string good = StationCacheJson(
      {.stations = ParseStationList("[" + StationJson("01") + "]"), .fetched = 500, .last = {}, .played = 0},
      "christmas");
  ASSERT_EQ(ParseStationCache(good, "christmas", 600).stations.size(), 1u);
  // Each text is wrong in a single way: empty, cut in half, not an object, another format, a tag
  // that is not a string, a date given as a string, stations that are not an array, or binary
  // bytes.
  const std::string kTexts[] = {
      "",
      good.substr(0, good.size() / 2),
      "[]",
      "{\"format\":\"something else 1\",\"tag\":\"christmas\",\"fetched\":500,\"stations\":[]}",
      "{\"format\":\"weihnachten station cache 1\",\"tag\":7,\"fetched\":500}",
      "{\"format\":\"weihnachten station cache 1\",\"tag\":\"christmas\",\"fetched\":\"500\",\"stations\":[" +
          StationJson("01") + "]}",
      "{\"format\":\"weihnachten station cache 1\",\"tag\":\"christmas\",\"fetched\":500,\"stations\":{}}",
      std::string("\x00\x01\x02", 3),
  };
  for (const std::string& text : kTexts) {
    StationCache got = ParseStationCache(text, "christmas", 600);
    EXPECT_TRUE(got.stations.empty() && !got.last) << text;
  }
  // A folder or a FIFO where the file should be is no cache, and is not waited on.
  std::filesystem::create_directories(dir + "/folder");
  EXPECT_TRUE(ReadStationCache(dir + "/folder", "christmas", 600).stations.empty());
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  EXPECT_TRUE(ReadStationCache(dir + "/fifo", "christmas", 600).stations.empty());
  // A damaged file is replaced whole by the next write.
  std::ofstream(dir + "/c.json") << "{\"format\":";
  ASSERT_TRUE(WriteStationCache(dir + "/c.json", ParseStationCache(good, "christmas", 600), "christmas"));
  EXPECT_EQ(ReadStationCache(dir + "/c.json", "christmas", 600).stations.size(), 1u);
}

TEST(StationDirectory, TagsServersAndRequests) {
  std::string tag;
  // The "directory:" prefix is matched without regard to case, and the tag is whatever follows it.
  EXPECT_TRUE(DirectoryTag("Directory:christmas", tag));
  EXPECT_EQ(tag, "christmas");
  for (const char* bad : {"directory:", "directory:a b", "directories:x", "http://x/", "directory:\x7f"})
    EXPECT_FALSE(DirectoryTag(bad, tag)) << bad;
  // The tag is percent-encoded in the URL, so a blank becomes %20 and & becomes %26.
  EXPECT_EQ(StationListUrl("http://h:1", "x mas&"),
            "http://h:1/json/stations/bytag/x%20mas%26?hidebroken=true&order=votes&reverse=true&limit=100");
  EXPECT_EQ(StationClickUrl("https://de1.example", "9a-b"), "https://de1.example/json/url/9a-b");
  std::mt19937 random(1);
  {
    test::EnvGuard mirror("WEIHNACHTEN_DIRECTORY", "http://127.0.0.1:9/");
    EXPECT_EQ(DirectoryServers(random), std::vector<std::string>{"http://127.0.0.1:9"});
  }
  // A file URL, an address with no scheme, or an empty value gives an empty server list.
  for (const char* bad : {"file:///tmp/list", "127.0.0.1:9", ""}) {
    test::EnvGuard mirror("WEIHNACHTEN_DIRECTORY", bad);
    EXPECT_TRUE(DirectoryServers(random).empty()) << bad;
  }
}

}  // namespace
}  // namespace kx::platform
