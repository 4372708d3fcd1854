// SPDX-License-Identifier: GPL-2.0-or-later
// The media module loaded on demand: the module's own entry refuses a program of another ABI
// or version; the program, installed with its module in the private library folder, plays,
// and with the module missing, broken, refusing or of another ABI it runs silent and ends
// normally; before the radio only the system's and X11's libraries are mapped.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/media_module.h"
#include "platform/worker_exit.h"
#include "support/alsa_capture.h"
#include "support/program_run.h"
#include "support/test_support.h"

namespace kx::platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool TestHostExiting() { return ProcessExiting(); }

TEST(MediaModule, EntryRefusesAProgramOfAnotherAbiOrVersion) {
  void* handle = dlopen(KX_MEDIA_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto entry = reinterpret_cast<MediaModuleEntry>(dlsym(handle, MEDIA_MODULE_ENTRY));
  ASSERT_NE(entry, nullptr);
  static const MediaHostApi kGood = {MEDIA_MODULE_ABI, sizeof(MediaHostApi), KX_VERSION, TestHostExiting};
  struct Case {
    const char* name;
    MediaHostApi host;
  };
  const Case kCases[] = {
      {"other ABI", {MEDIA_MODULE_ABI + 1, sizeof(MediaHostApi), KX_VERSION, TestHostExiting}},
      {"other table size", {MEDIA_MODULE_ABI, sizeof(MediaHostApi) + 8, KX_VERSION, TestHostExiting}},
      {"other version", {MEDIA_MODULE_ABI, sizeof(MediaHostApi), "0.9.0.0", TestHostExiting}},
      {"no version", {MEDIA_MODULE_ABI, sizeof(MediaHostApi), nullptr, TestHostExiting}},
      {"no exit query", {MEDIA_MODULE_ABI, sizeof(MediaHostApi), KX_VERSION, nullptr}},
  };
  for (const Case& c : kCases) EXPECT_EQ(entry(&c.host), nullptr) << c.name;
  EXPECT_EQ(entry(nullptr), nullptr);
  const MediaModuleApi* api = entry(&kGood);
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->abi, MEDIA_MODULE_ABI);
  EXPECT_EQ(api->size, sizeof(MediaModuleApi));
  EXPECT_EQ(MediaModuleCandidates("/usr/games/weihnachten").front(),
            "/usr/games/" KX_MEDIA_MODULE_REL_INSTALL "/weihnachten-media.so");
  EXPECT_TRUE(MediaModuleCandidates("weihnachten").empty());
  // Left loaded: the program's own loader holds the same module.
}

// The shared objects a process has mapped, by file name.
std::set<std::string> MappedObjects(const std::string& maps) {
  std::set<std::string> names;
  std::istringstream in(maps);
  for (std::string line; std::getline(in, line);) {
    const size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string path = line.substr(slash);
    if (path.find(".so") == std::string::npos) continue;
    names.insert(path.substr(path.rfind('/') + 1));
  }
  return names;
}

bool Allowed(const std::string& name) {
  // The C and C++ runtimes, the X11 client libraries and what they need, a sanitizer's runtime,
  // and Highway's small run-time target choice (no dependencies of its own) for the packed
  // routine sets that draw the first frame.
  for (const char* prefix : {"libc.so", "libm.so", "libstdc++.so", "libgcc_s.so", "ld-linux", "libX", "libxcb",
                             "libbsd.so", "libmd.so", "libasan.so", "libubsan.so", "libtsan.so", "libhwy.so"}) {
    if (name.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

TEST(MediaModule, ProgramMapsOnlySystemAndX11LibrariesUntilTheRadioStarts) {
  const std::string dir = test::MakeTempDir("maps");
  test::ChildRun off = test::RunChild(KX_PROGRAM_PATH, {"--radio", "off"}, dir, dir + "/off.raw");
  ASSERT_TRUE(off.ran_on);
  for (const std::string& name : MappedObjects(off.maps)) EXPECT_TRUE(Allowed(name)) << name << " is mapped";
  EXPECT_FALSE(fs::exists(dir + "/off.raw")) << "off: no sound device was opened";

  test::ChildRun box = test::RunChild(KX_PROGRAM_PATH, {"--radio", "musicbox:"}, dir, dir + "/box.raw");
  ASSERT_TRUE(box.ran_on);
  const std::set<std::string> loaded = MappedObjects(box.maps);
  EXPECT_TRUE(loaded.count("weihnachten-media.so")) << "the module is loaded once the radio starts";
  EXPECT_TRUE(fs::exists(dir + "/box.raw") && fs::file_size(dir + "/box.raw") > 0);
  for (const test::ChildRun* run : {&off, &box}) {
    ASSERT_TRUE(WIFEXITED(run->status));
    EXPECT_EQ(WEXITSTATUS(run->status), 0);
    EXPECT_EQ(run->err, "");
  }
}

TEST(MediaModule, InstalledProgramFindsItsModuleAndRunsSilentWithoutAWorkingOne) {
  struct Case {
    const char* name;
    const char* module;  // copied in as the module; null for none, "" for an empty file
    bool folder;         // a folder in its place
    const char* ld_library_path;  // "junk": a folder of broken FFmpeg and ALSA libraries
    bool sound;
  };
  const Case kCases[] = {
      {"installed", KX_MEDIA_MODULE_PATH, false, nullptr, true},
      {"missing", nullptr, false, nullptr, false},
      {"empty file", "", false, nullptr, false},
      {"a folder", nullptr, true, nullptr, false},
      {"not a shared object", KX_PROGRAM_PATH, false, nullptr, false},
      {"start fails", KX_FAKE_MEDIA_REFUSE, false, nullptr, false},
      {"other ABI", KX_FAKE_MEDIA_OTHER_ABI, false, nullptr, false},
      {"no entry point", KX_FAKE_MEDIA_NO_ENTRY, false, nullptr, false},
      {"other FFmpeg on LD_LIBRARY_PATH", KX_MEDIA_MODULE_PATH, false, "junk", false},
  };
  for (const Case& c : kCases) {
    const std::string root = test::MakeTempDir("installed");
    fs::create_directories(root + "/games");
    const std::string program = root + "/games/weihnachten";
    fs::copy_file(KX_PROGRAM_PATH, program);
    const std::string module_dir = root + "/games/" KX_MEDIA_MODULE_REL_INSTALL;
    fs::create_directories(module_dir);
    const std::string module = module_dir + "/weihnachten-media.so";
    if (c.folder) fs::create_directories(module);
    if (c.module && !c.module[0]) std::ofstream(module).flush();
    if (c.module && c.module[0]) fs::copy_file(c.module, module);
    std::vector<std::string> env;
    if (c.ld_library_path) {
      const std::string junk = root + "/junk";
      fs::create_directories(junk);
      for (const char* lib : {"libavformat.so.59", "libavcodec.so.59", "libavutil.so.57", "libswresample.so.4",
                              "libasound.so.2"}) {
        std::ofstream(junk + "/" + lib) << "not a library of this machine\n";
      }
      env.push_back("LD_LIBRARY_PATH=" + junk);
    }
    test::ChildRun run = test::RunChild(program, {"--radio", "musicbox:"}, root, root + "/capture.raw", env);
    EXPECT_TRUE(run.ran_on) << c.name << ": " << run.err;
    ASSERT_TRUE(WIFEXITED(run.status)) << c.name;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << c.name;
    EXPECT_EQ(run.err, "") << c.name;
    EXPECT_LT(run.end_s, 2.0) << c.name;
    const bool sound = fs::exists(root + "/capture.raw") && fs::file_size(root + "/capture.raw") > 0;
    EXPECT_EQ(sound, c.sound) << c.name;
  }
}

}  // namespace
}  // namespace kx::platform
