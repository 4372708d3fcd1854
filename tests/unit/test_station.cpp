// SPDX-License-Identifier: GPL-2.0-or-later
// Choosing the station: the precedence of option, environment, configuration file and build,
// and configuration files good and bad.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/station.h"
#include "support/test_support.h"

namespace kx::app {
namespace {

void WriteFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Each case sets up the four sources from scratch, then checks which one ChooseStation took, the
// URL or off flag it gave, and whether it wrote a complaint to the stream passed in. The build
// value comes in as a plain argument, and an empty build string with nothing else set gives
// "none".
TEST(Station, OptionThenEnvironmentThenConfigThenBuild) {
  const std::string home = test::MakeTempDir("station");
  const std::string config = home + "/xdg/weihnachten/weihnachten.conf";
  // Pointing XDG_CONFIG_HOME into the temporary folder makes the file at `config` the one the
  // chooser looks for, by the same rule that ConfigFilePath is tested for below.
  test::EnvGuard xdg("XDG_CONFIG_HOME", (home + "/xdg").c_str());
  struct Case {
    const char* option;  // null: not given
    const char* env;     // null: unset
    const char* config;  // null: no file
    const char* build;
    const char* url;  // expected; "" for none
    bool off;
    const char* from;
    bool complaint;  // one line on stderr
  };
  // In these rows an empty environment value counts as unset, and "off" is matched in any case. A
  // config line without '=' is skipped with one complaint, and the build value is used. When an
  // option is given, the config file is not read, so its bad line raises no complaint. An
  // environment URL containing a blank is refused with a complaint, and the config value is used
  // instead.
  const Case kCases[] = {
      {"http://o/", "http://e/", "radio = http://c/\n", "mms://b/christmas", "http://o/", false, "option", false},
      {nullptr, "http://e/", "radio = http://c/\n", "mms://b/christmas", "http://e/", false, "environment", false},
      {nullptr, nullptr, "radio = http://c/\n", "mms://b/christmas", "http://c/", false, "config", false},
      {nullptr, "", "radio = http://c/\n", "mms://b/christmas", "http://c/", false, "config", false},
      {nullptr, nullptr, nullptr, "mms://b/christmas", "mms://b/christmas", false, "build", false},
      {nullptr, nullptr, "# nothing chosen\n", "mms://b/christmas", "mms://b/christmas", false, "build", false},
      {nullptr, nullptr, nullptr, "", "", false, "none", false},
      {"off", "http://e/", nullptr, "mms://b/christmas", "", true, "option", false},
      {nullptr, "Off", "radio = http://c/\n", "", "", true, "environment", false},
      {nullptr, nullptr, "radio=OFF", "mms://b/christmas", "", true, "config", false},
      {"http://o/", nullptr, "radio http://c/\n", "", "http://o/", false, "option", false},  // not read at all
      {nullptr, "http://e v/", "radio = http://c/\n", "", "http://c/", false, "config", true},
      {nullptr, nullptr, "radio http://c/\n", "mms://b/christmas", "mms://b/christmas", false, "build", true},
  };
  for (const Case& c : kCases) {
    // The file is removed before every case so that a case with no config does not see the file
    // written by the case before it.
    std::filesystem::remove(config);
    if (c.config) WriteFile(config, c.config);
    // The guard is made inside the loop, so each case sees only its own value, and a null value
    // unsets the variable.
    test::EnvGuard env("WEIHNACHTEN_RADIO", c.env);
    // A temporary file stands in for stderr, so each case's complaint can be read back on its own.
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    std::optional<std::string> option;
    if (c.option) option = c.option;
    Station s = ChooseStation(option, err, c.build);
    const std::string name = std::string(c.option ? c.option : "-") + " / " + (c.env ? c.env : "-") + " / " +
                             (c.config ? c.config : "-") + " / " + c.build;
    EXPECT_EQ(s.url, c.url) << name;
    EXPECT_EQ(s.off, c.off) << name;
    EXPECT_STREQ(s.from, c.from) << name;
    const std::string complaint = test::ReadAll(err);
    std::fclose(err);
    if (c.complaint) {
      // rfind with a start position of 0 only matches at the very beginning, so this checks that
      // the text starts with "weihnachten: ".
      EXPECT_EQ(complaint.rfind("weihnachten: ", 0), 0u) << name << ": " << complaint;
      // The first newline being the last character means the complaint is exactly one line, and
      // that the line ends with a newline.
      EXPECT_EQ(complaint.find('\n'), complaint.size() - 1) << name << ": one line: " << complaint;
    } else {
      EXPECT_EQ(complaint, "") << name;
    }
  }
}

TEST(Station, ConfigFilesGoodAndBad) {
  const std::string dir = test::MakeTempDir("config");
  const std::string path = dir + "/weihnachten.conf";
  struct Case {
    const char* name;
    std::string text;
    const char* radio;  // null: nothing taken
    bool complaint;
  };
  // Any bad line rejects the whole file, so nothing is taken even from the lines that are valid.
  // For example, "a byte-order mark after the start" has a good first radio line and still yields
  // nothing. A byte-order mark is accepted only once, and only as the very first bytes. Bad UTF-8,
  // a NUL byte, a URL over 4 KiB or a file over 64 KiB also count as bad files.
  const Case kCases[] = {
      {"comments, blanks, other keys, CRLF", "# my station\r\n\n  scale = 2\r\n\tradio =  http://h:8000/x.pls  \r\n",
       "http://h:8000/x.pls", false},
      {"the last radio line wins", "radio = http://a/\nradio = http://b/\n", "http://b/", false},
      {"no line break at the end", "radio=off", "off", false},
      {"UTF-8 in a comment", "# Weihnachtslieder für alle \xE2\x9C\xA8\nradio = http://a/\n", "http://a/", false},
      {"empty file", "", nullptr, false},
      {"a byte-order mark first", "\xEF\xBB\xBFradio = http://a/\n", "http://a/", false},
      {"a byte-order mark before a comment", "\xEF\xBB\xBF# mine\r\nradio = off\r\n", "off", false},
      {"a byte-order mark alone", "\xEF\xBB\xBF", nullptr, false},
      {"a byte-order mark after the start", "radio = http://a/\n\xEF\xBB\xBFradio = http://b/\n", nullptr, true},
      {"a byte-order mark twice", "\xEF\xBB\xBF\xEF\xBB\xBFradio = http://a/\n", nullptr, true},
      {"no equals sign", "radio http://a/\n", nullptr, true},
      {"no key", "= http://a/\n", nullptr, true},
      {"key with capitals", "Radio = http://a/\n", nullptr, true},
      {"empty value", "radio =\n", nullptr, true},
      {"blank inside the URL", "radio = http://a/b c\n", nullptr, true},
      {"Latin-1, not UTF-8", "# f\xFCr\nradio = http://a/\n", nullptr, true},
      {"overlong UTF-8", "# \xC0\xAF\nradio = http://a/\n", nullptr, true},
      {"a NUL byte", std::string("radio = http://a/\0x\n", 20), nullptr, true},
      {"URL over 4 KiB", "radio = http://a/" + std::string(4096, 'x') + "\n", nullptr, true},
      {"over 64 KiB", "radio = http://a/\n" + std::string(70000, '#'), nullptr, true},
      {"binary garbage", std::string("\x7F" "ELF\x02\x01\x01\x00\x00\xFF\xFE", 11), nullptr, true},
  };
  for (const Case& c : kCases) {
    WriteFile(path, c.text);
    std::FILE* err = std::tmpfile();
    std::optional<std::string> radio = ReadConfigRadio(path, err);
    const std::string complaint = test::ReadAll(err);
    std::fclose(err);
    EXPECT_EQ(radio.value_or("(nothing)"), c.radio ? c.radio : "(nothing)") << c.name;
    if (c.complaint) {
      // A complaint about a bad file names the program and the path first, and says that the
      // defaults are used.
      EXPECT_EQ(complaint.rfind("weihnachten: " + path + ": ", 0), 0u) << c.name << ": " << complaint;
      EXPECT_EQ(complaint.find('\n'), complaint.size() - 1) << c.name << ": " << complaint;
      EXPECT_NE(complaint.find("using the defaults"), std::string::npos) << c.name;
    } else {
      EXPECT_EQ(complaint, "") << c.name;
    }
  }

  // Not there: silent. A folder, or a FIFO nobody writes: one line, and no wait.
  std::FILE* err = std::tmpfile();
  EXPECT_FALSE(ReadConfigRadio(dir + "/missing.conf", err).has_value());
  EXPECT_FALSE(ReadConfigRadio(dir + "/no-folder/weihnachten.conf", err).has_value());
  EXPECT_EQ(test::ReadAll(err), "");
  std::filesystem::create_directory(dir + "/folder.conf");
  EXPECT_FALSE(ReadConfigRadio(dir + "/folder.conf", err).has_value());
  // No process ever opens the FIFO for writing, so a reader that blocked on opening or reading it
  // would hang this test.
  ASSERT_EQ(mkfifo((dir + "/fifo.conf").c_str(), 0600), 0);
  EXPECT_FALSE(ReadConfigRadio(dir + "/fifo.conf", err).has_value());
  const std::string both = test::ReadAll(err);
  std::fclose(err);
  // Two newlines means one complaint line each for the folder and for the FIFO.
  EXPECT_EQ(std::count(both.begin(), both.end(), '\n'), 2) << both;
}

TEST(Station, ConfigPathFollowsXdgThenHome) {
  test::EnvGuard xdg("XDG_CONFIG_HOME", "/x/cfg");
  test::EnvGuard home("HOME", "/home/u");
  EXPECT_EQ(ConfigFilePath(), "/x/cfg/weihnachten/weihnachten.conf");
  // Later guards replace the value the earlier ones set. Their destructors run in reverse order,
  // which puts the environment back at the end of the test.
  test::EnvGuard relative("XDG_CONFIG_HOME", "relative/cfg");  // not absolute: ignored, as XDG asks
  EXPECT_EQ(ConfigFilePath(), "/home/u/.config/weihnachten/weihnachten.conf");
  test::EnvGuard unset("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(ConfigFilePath(), "/home/u/.config/weihnachten/weihnachten.conf");
  test::EnvGuard no_home("HOME", nullptr);
  // With HOME unset and no absolute XDG_CONFIG_HOME, there is no path at all, and the result is
  // empty.
  EXPECT_EQ(ConfigFilePath(), "");
}

}  // namespace
}  // namespace kx::app
