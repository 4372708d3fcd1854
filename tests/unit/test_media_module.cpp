// SPDX-License-Identifier: GPL-2.0-or-later
// The media modules loaded on demand: their entries refuse a program of another ABI or
// version; the program, installed with its modules in the private library folder, plays, and
// with the media module missing, broken, cut short, refusing, of another ABI or with a null
// routine it runs silent and ends normally, while without a working stream module a station
// gives way to the music box; before the radio only the system's and X11's libraries are
// mapped, and the music box maps no FFmpeg.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/module_loader.h"
#include "platform/worker_exit.h"
#include "harness/alsa_capture.h"
#include "support/pitch.h"
#include "harness/program_run.h"
#include "harness/stream_servers.h"
#include "support/test_support.h"

namespace kx::platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool TestHostExiting() { return ProcessExiting(); }

TEST(MediaModule, EntriesRefuseAProgramOfAnotherAbiOrVersion) {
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
  // Both tables begin with their ABI and size.
  struct TableHead {
    uint32_t abi, size;
  };
  using Entry = const TableHead* (*)(const MediaHostApi*);
  struct Module {
    const char* path;
    const char* entry;
    size_t table_size;
  };
  for (const Module& m : {Module{KX_MEDIA_MODULE_PATH, MEDIA_MODULE_ENTRY, sizeof(MediaModuleApi)},
                          Module{KX_STREAM_MODULE_PATH, STREAM_MODULE_ENTRY, sizeof(StreamModuleApi)}}) {
    void* handle = dlopen(m.path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto entry = reinterpret_cast<Entry>(dlsym(handle, m.entry));
    ASSERT_NE(entry, nullptr) << m.path;
    for (const Case& c : kCases) EXPECT_EQ(entry(&c.host), nullptr) << m.path << ": " << c.name;
    EXPECT_EQ(entry(nullptr), nullptr);
    const TableHead* api = entry(&kGood);
    ASSERT_NE(api, nullptr) << m.path;
    EXPECT_EQ(api->abi, MEDIA_MODULE_ABI);
    EXPECT_EQ(api->size, m.table_size);
  }
  EXPECT_EQ(ModuleCandidates("/usr/games/weihnachten", MEDIA_MODULE_FILE).front(),
            "/usr/games/" KX_MEDIA_MODULE_REL_INSTALL "/weihnachten-media.so");
  EXPECT_TRUE(ModuleCandidates("weihnachten", STREAM_MODULE_FILE).empty());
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
  // The C and C++ runtimes, the X11 client libraries and what they need, a sanitizer's
  // runtime, and Highway, which picks the drawing's packed routines for this processor (Debian
  // ships it only as a shared library). Not the Wayland client libraries (nor libffi under
  // them): those are loaded only once a compositor answers.
  for (const char* prefix : {"libc.so", "libm.so", "libstdc++.so", "libgcc_s.so", "ld-linux", "libX", "libxcb",
                             "libbsd.so", "libmd.so", "libasan.so", "libubsan.so", "libtsan.so", "libhwy.so",
                             "libpthread.so"}) {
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
  // The music box needs sound, not FFmpeg.
  for (const std::string& name : loaded) {
    EXPECT_NE(name, "weihnachten-stream.so");
    EXPECT_NE(name.rfind("libav", 0), 0u) << name << " is mapped for the music box";
  }
  EXPECT_TRUE(fs::exists(dir + "/box.raw") && fs::file_size(dir + "/box.raw") > 0);
  for (const test::ChildRun* run : {&off, &box}) {
    ASSERT_TRUE(WIFEXITED(run->status));
    EXPECT_EQ(WEXITSTATUS(run->status), 0);
    EXPECT_EQ(run->err, "");
  }
}

// A program installed as the package does it, in a folder of its own: root/games/weihnachten,
// with whatever is given copied into its private library folder.
struct InstalledTree {
  std::string root, program, module_dir;

  InstalledTree() : root(test::MakeTempDir("installed")) {
    fs::create_directories(root + "/games");
    program = root + "/games/weihnachten";
    fs::copy_file(KX_PROGRAM_PATH, program);
    module_dir = root + "/games/" KX_MEDIA_MODULE_REL_INSTALL;
    fs::create_directories(module_dir);
  }
};

// Broken stand-ins for FFmpeg's libraries, and ALSA's when asked, in a folder for LD_LIBRARY_PATH.
std::string JunkLibraries(const std::string& root, bool alsa_too) {
  const std::string junk = root + "/junk";
  fs::create_directories(junk);
  for (const char* lib : {"libavformat.so.59", "libavcodec.so.59", "libavutil.so.57", "libswresample.so.4"})
    std::ofstream(junk + "/" + lib) << "not a library of this machine\n";
  if (alsa_too) std::ofstream(junk + "/libasound.so.2") << "not a library of this machine\n";
  return "LD_LIBRARY_PATH=" + junk;
}

// Standard error stays empty, but for the one line that a station given with --radio (`url`)
// is not heard: it may not open, or its short test file ends while the program runs.
void ExpectEndedNormally(const test::ChildRun& run, const std::string& name, const std::string& url = "") {
  EXPECT_TRUE(run.ran_on) << name << ": " << run.err;
  ASSERT_TRUE(WIFEXITED(run.status)) << name;
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << name;
  const std::string line = "weihnachten: station " + url + " (--radio): ";
  const bool station_line = !url.empty() && run.err.rfind(line, 0) == 0 &&
                            run.err.find('\n') == run.err.size() - 1;
  EXPECT_TRUE(run.err.empty() || station_line) << name << ": " << run.err;
  EXPECT_LT(run.end_s, 2.0) << name;
}

TEST(MediaModule, InstalledProgramFindsItsModuleAndRunsSilentWithoutAWorkingOne) {
  enum class Junk { kNone, kFfmpeg, kFfmpegAndAlsa };
  struct Case {
    const char* name;
    const char* module;  // copied in as the module; null for none, "" for an empty file
    bool folder;         // a folder in its place
    Junk junk;           // broken libraries on LD_LIBRARY_PATH
    bool sound;
  };
  const Case kCases[] = {
      {"installed", KX_MEDIA_MODULE_PATH, false, Junk::kNone, true},
      {"missing", nullptr, false, Junk::kNone, false},
      {"empty file", "", false, Junk::kNone, false},
      {"a folder", nullptr, true, Junk::kNone, false},
      {"not a shared object", KX_PROGRAM_PATH, false, Junk::kNone, false},
      {"start fails", KX_FAKE_MEDIA_REFUSE, false, Junk::kNone, false},
      {"other ABI", KX_FAKE_MEDIA_OTHER_ABI, false, Junk::kNone, false},
      {"no entry point", KX_FAKE_MEDIA_NO_ENTRY, false, Junk::kNone, false},
      // The music box does not need FFmpeg; without ALSA there is nothing to play on.
      {"other FFmpeg on LD_LIBRARY_PATH", KX_MEDIA_MODULE_PATH, false, Junk::kFfmpeg, true},
      {"other FFmpeg and ALSA on LD_LIBRARY_PATH", KX_MEDIA_MODULE_PATH, false, Junk::kFfmpegAndAlsa, false},
  };
  for (const Case& c : kCases) {
    InstalledTree tree;
    const std::string module = tree.module_dir + "/weihnachten-media.so";
    if (c.folder) fs::create_directories(module);
    if (c.module && !c.module[0]) std::ofstream(module).flush();
    if (c.module && c.module[0]) fs::copy_file(c.module, module);
    std::vector<std::string> env;
    if (c.junk != Junk::kNone) env.push_back(JunkLibraries(tree.root, c.junk == Junk::kFfmpegAndAlsa));
    test::ChildRun run = test::RunChild(tree.program, {"--radio", "musicbox:"}, tree.root, tree.root + "/capture.raw", env);
    ExpectEndedNormally(run, c.name);
    const bool sound = fs::exists(tree.root + "/capture.raw") && fs::file_size(tree.root + "/capture.raw") > 0;
    EXPECT_EQ(sound, c.sound) << c.name;
  }
}

// The dominant pitch of a captured run, half a second after its sound began; 0 when it holds
// less than a second of sound.
double CapturedHz(const std::string& capture) {
  const std::vector<uint8_t> bytes = test::ReadFileBytes(capture);
  std::vector<int16_t> pcm(bytes.size() / 2);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  size_t first = 0;
  while (first < pcm.size() && std::abs(pcm[first]) < 1000) ++first;
  constexpr unsigned kRate = 48000, kChannels = 2;
  if (pcm.size() <= first + kRate * kChannels) return 0;
  return test::DominantHz(pcm.data() + first + kRate / 2 * kChannels, kRate / 4, kChannels, kRate, 200, 3000);
}

// A 3 s tone of 660 Hz served as an MP3 station on 127.0.0.1.
struct ToneStation {
  std::string url, error;
  std::unique_ptr<test::StreamServer> server;

  ToneStation() {
    const std::string mp3 = test::MakeTempDir("tone") + "/tone.mp3";
    if (!test::MakeToneFile(mp3, test::ToneFormat::kMp3, 660, 3)) {
      error = "the ffmpeg program could not make the test media";
      return;
    }
    server = std::make_unique<test::StreamServer>(
        test::StreamServer::Options{.kind = test::StreamServer::Kind::kHttp, .media = test::ReadFileBytes(mp3)});
    error = server->error();
    url = "http://127.0.0.1:" + std::to_string(server->port()) + "/weihnachten.mp3";
  }
};

// A station needs the stream module beside the media module. Without a working one the
// station fails as an unreachable one does, and the music box plays instead of the tone.
TEST(MediaModule, InstalledStationPlaysThroughTheStreamModuleBesideTheMediaModule) {
  ToneStation station;
  ASSERT_EQ(station.error, "");
  const std::string& url = station.url;
  struct Case {
    const char* name;
    const char* stream_module;  // copied in; null for none
    bool junk_ffmpeg;
    bool tone;
  };
  const Case kCases[] = {
      {"installed", KX_STREAM_MODULE_PATH, false, true},
      {"stream module missing", nullptr, false, false},
      {"stream module of another kind", KX_FAKE_MEDIA_NO_ENTRY, false, false},
      {"other FFmpeg on LD_LIBRARY_PATH", KX_STREAM_MODULE_PATH, true, false},
  };
  for (const Case& c : kCases) {
    InstalledTree tree;
    fs::copy_file(KX_MEDIA_MODULE_PATH, tree.module_dir + "/weihnachten-media.so");
    if (c.stream_module) fs::copy_file(c.stream_module, tree.module_dir + "/weihnachten-stream.so");
    std::vector<std::string> env;
    if (c.junk_ffmpeg) env.push_back(JunkLibraries(tree.root, false));
    test::ChildRun run = test::RunChild(tree.program, {"--radio", url}, tree.root, tree.root + "/capture.raw", env, 2500);
    ExpectEndedNormally(run, c.name, url);
    const double hz = CapturedHz(tree.root + "/capture.raw");
    ASSERT_GT(hz, 0) << c.name << ": a second of sound";
    EXPECT_EQ(std::abs(test::Cents(hz, 660)) < 20, c.tone) << c.name << ": " << hz << " Hz";
  }
}

// The file ranges of a shared object's loadable segments.
std::vector<std::pair<uint64_t, uint64_t>> LoadableRanges(const std::vector<uint8_t>& elf) {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  ElfW(Ehdr) eh;
  if (elf.size() < sizeof eh) return out;
  std::memcpy(&eh, elf.data(), sizeof eh);
  for (unsigned i = 0; i < eh.e_phnum; ++i) {
    ElfW(Phdr) ph;
    std::memcpy(&ph, elf.data() + eh.e_phoff + i * sizeof ph, sizeof ph);
    if (ph.p_type == PT_LOAD && ph.p_filesz > 0) out.emplace_back(ph.p_offset, ph.p_offset + ph.p_filesz);
  }
  return out;
}

// A module cut short (an interrupted copy, a full disk) is refused before it is mapped, and one
// that hands over a table with a null routine after it is loaded: without a media module the
// program runs silent, without a stream module the station gives way to the music box; either
// way it ends normally. The modules are stripped first, as the package installs them, and cut
// 2 to 20 KB before their end and inside each loadable segment.
TEST(MediaModule, ModuleCutShortOrWithANullRoutineCountsAsBroken) {
  ToneStation station;
  ASSERT_EQ(station.error, "");
  const std::string media_dir = test::MakeTempDir("cut");
  const std::string& url = station.url;

  struct Module {
    const char* path;
    const char* file;
    bool stream;  // the stream module: a station is played, and the media module is whole
  };
  for (const Module& m : {Module{KX_MEDIA_MODULE_PATH, "weihnachten-media.so", false},
                          Module{KX_STREAM_MODULE_PATH, "weihnachten-stream.so", true}}) {
    const std::string stripped = media_dir + "/" + m.file;
    ASSERT_EQ(std::system(("strip --strip-unneeded -o '" + stripped + "' '" + m.path + "'").c_str()), 0);
    const std::vector<uint8_t> whole = test::ReadFileBytes(stripped);
    const auto ranges = LoadableRanges(whole);
    ASSERT_FALSE(ranges.empty()) << m.file;
    std::set<uint64_t> cuts;
    for (uint64_t back : {2048, 8192, 20480}) {
      if (back < whole.size()) cuts.insert(whole.size() - back);
    }
    for (const auto& [begin, end] : ranges) cuts.insert(begin + (end - begin) / 2);
    struct Case {
      std::string name;
      std::vector<uint8_t> bytes;
      bool broken;
    };
    std::vector<Case> cases;
    for (uint64_t cut : cuts) {
      bool inside = false;
      for (const auto& [begin, end] : ranges) inside = inside || cut < end;
      cases.push_back({std::string(m.file) + " cut at " + std::to_string(cut) + " of " + std::to_string(whole.size()),
                       std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(cut)), inside});
    }
    cases.push_back({std::string(m.file) + " with a null routine", test::ReadFileBytes(KX_FAKE_MEDIA_NULL_ROUTINE), true});
    for (const Case& c : cases) {
      InstalledTree tree;
      if (m.stream) fs::copy_file(KX_MEDIA_MODULE_PATH, tree.module_dir + "/weihnachten-media.so");
      std::ofstream(tree.module_dir + "/" + m.file, std::ios::binary)
          .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
      test::ChildRun run = test::RunChild(tree.program, {"--radio", m.stream ? url : "musicbox:"}, tree.root,
                                          tree.root + "/capture.raw", {}, m.stream ? 2500 : 1500);
      ExpectEndedNormally(run, c.name, m.stream ? url : "");
      const std::string capture = tree.root + "/capture.raw";
      const bool sound = fs::exists(capture) && fs::file_size(capture) > 0;
      if (!m.stream) {
        EXPECT_EQ(sound, !c.broken) << c.name;
      } else {
        // The music box stands in for a station that cannot play; the tone only comes through a
        // whole stream module.
        const double hz = CapturedHz(capture);
        ASSERT_GT(hz, 0) << c.name << ": a second of sound";
        EXPECT_EQ(std::abs(test::Cents(hz, 660)) < 20, !c.broken) << c.name << ": " << hz << " Hz";
      }
    }
  }
}

}  // namespace
}  // namespace kx::platform
