// SPDX-License-Identifier: GPL-2.0-or-later
// The program that loaded a module (see host.h).
#include "platform/module_host/host.h"

#ifndef KX_VERSION
#error "the module is built with the program's version"
#endif

namespace kx::platform::module {
namespace {

const MediaHostApi* g_host = nullptr;

}  // namespace

bool AcceptHost(const MediaHostApi* host) {
  if (!HostAccepted(host, KX_VERSION)) return false;
  g_host = host;
  return true;
}

const MediaHostApi* Host() { return g_host; }

bool Exiting() { return g_host && g_host->process_exiting(); }

}  // namespace kx::platform::module
