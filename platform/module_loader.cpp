// SPDX-License-Identifier: GPL-2.0-or-later
// Loading the modules with dlopen (see module_loader.h).
#include "platform/module_loader.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/module_file_check.h"
#include "platform/worker_exit.h"

#ifndef KX_MEDIA_MODULE_DIRS
#define KX_MEDIA_MODULE_DIRS "../lib/weihnachten"
#endif
#ifndef KX_MODULE_PACKAGE_DIR
#define KX_MODULE_PACKAGE_DIR "/usr/lib/weihnachten"
#endif
#ifndef KX_VERSION
#define KX_VERSION "0"
#endif

namespace kx::platform {
namespace {

bool HostProcessExiting() { return ProcessExiting(); }

const MediaHostApi kHost = {
    .abi = MEDIA_MODULE_ABI,
    .size = sizeof(MediaHostApi),
    .version = KX_VERSION,
    .process_exiting = HostProcessExiting,
};

std::string ProgramPath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

std::string RealFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  std::unique_ptr<char, decltype(&free)> real(realpath(folder.c_str(), nullptr), free);
  return real ? std::string(real.get()) : std::string();
}

// A broken module in the package's own folder is the package's fault, and reinstalling it is
// the user's remedy: say so, once per module. A module elsewhere is a developer's business.
void ReportBroken(const std::string& path) {
  const std::string folder = RealFolder(path);
  if (folder.empty() || folder != RealFolder(std::string(KX_MODULE_PACKAGE_DIR) + "/")) return;
  std::fprintf(stderr, "weihnachten: %s is damaged, playing on without it; reinstalling the package mends it\n",
               path.c_str());
}

template <typename Api>
const Api* Load(const char* file, const char* entry_name) {
  using Entry = const Api* (*)(const MediaHostApi*);
  for (const std::string& path : ModuleCandidates(ProgramPath(), file)) {
    // The loader maps what the file's headers promise; a file cut short faults when touched.
    const ModuleFile state = CheckModuleFile(path);
    if (state == ModuleFile::kMissing) continue;
    if (state == ModuleFile::kSound) {
      // RTLD_LOCAL keeps the libraries' symbols out of the program's namespace.
      if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        auto entry = reinterpret_cast<Entry>(dlsym(handle, entry_name));
        const Api* api = entry ? entry(&kHost) : nullptr;
        if (api && TableComplete(*api)) return api;
        // A module that refused us, or that we refuse, stays loaded: its start may have left
        // threads or handlers behind, and unloading under them would be worse than the memory.
      }
    }
    ReportBroken(path);
  }
  return nullptr;
}

}  // namespace

std::vector<std::string> ModuleCandidates(const std::string& program_path, const char* file) {
  std::vector<std::string> out;
  const size_t slash = program_path.rfind('/');
  if (slash == std::string::npos) return out;
  const std::string dir = program_path.substr(0, slash);
  // Relative folders separated by ':', worked out when the program was configured: the
  // installed layout first, then the build tree's.
  const std::string dirs = KX_MEDIA_MODULE_DIRS;
  for (size_t at = 0; at <= dirs.size();) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    std::string path = dir + "/" + dirs.substr(at, end - at) + "/" + file;
    bool seen = false;
    for (const std::string& p : out) seen = seen || p == path;
    if (!seen && end > at) out.push_back(path);
    at = end + 1;
  }
  return out;
}

const MediaModuleApi* MediaModule() {
  static const MediaModuleApi* api = nullptr;
  static std::once_flag once;
  std::call_once(once, [] { api = Load<MediaModuleApi>(MEDIA_MODULE_FILE, MEDIA_MODULE_ENTRY); });
  return api;
}

const StreamModuleApi* StreamModule() {
  static const StreamModuleApi* api = nullptr;
  static std::once_flag once;
  std::call_once(once, [] { api = Load<StreamModuleApi>(STREAM_MODULE_FILE, STREAM_MODULE_ENTRY); });
  return api;
}

}  // namespace kx::platform
