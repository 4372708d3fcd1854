// SPDX-License-Identifier: GPL-2.0-or-later
// Loading the media module with dlopen (see media_module.h).
#include "platform/media_module.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <mutex>

#include "platform/worker_exit.h"

#ifndef KX_MEDIA_MODULE_DIRS
#define KX_MEDIA_MODULE_DIRS "../lib/weihnachten"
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

const MediaModuleApi* Load() {
  for (const std::string& path : MediaModuleCandidates(ProgramPath())) {
    // RTLD_LOCAL keeps the libraries' symbols out of the program's namespace.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) continue;
    auto entry = reinterpret_cast<MediaModuleEntry>(dlsym(handle, MEDIA_MODULE_ENTRY));
    const MediaModuleApi* api = entry ? entry(&kHost) : nullptr;
    if (api && api->abi == MEDIA_MODULE_ABI && api->size == sizeof(MediaModuleApi)) return api;
    // A module that refused us, or that we refuse, stays loaded: its start may have left
    // threads or handlers behind, and unloading under them would be worse than the memory.
  }
  return nullptr;
}

}  // namespace

std::vector<std::string> MediaModuleCandidates(const std::string& program_path) {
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
    std::string path = dir + "/" + dirs.substr(at, end - at) + "/" + MEDIA_MODULE_FILE;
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
  std::call_once(once, [] { api = Load(); });
  return api;
}

}  // namespace kx::platform
