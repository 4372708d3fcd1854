// SPDX-License-Identifier: GPL-2.0-or-later
// The program that loaded a module: the check that it is of the same ABI and version, and the
// services it lends. Built into both modules, each with a host of its own.
#include <cstring>

#include "platform/media_module/module.h"

#ifndef KX_VERSION
#error "the module is built with the program's version"
#endif

namespace kx::platform::module {
namespace {

const MediaHostApi* g_host = nullptr;

}  // namespace

bool AcceptHost(const MediaHostApi* host) {
  if (!host || host->abi != MEDIA_MODULE_ABI || host->size != sizeof(MediaHostApi) || !host->version ||
      std::strcmp(host->version, KX_VERSION) != 0 || !host->process_exiting)
    return false;
  g_host = host;
  return true;
}

const MediaHostApi* Host() { return g_host; }

bool Exiting() { return g_host && g_host->process_exiting(); }

}  // namespace kx::platform::module
