// SPDX-License-Identifier: GPL-2.0-or-later
// Inside a module: the program that loaded it. Built into both modules, each with a host of its
// own.
#pragma once
#include "platform/module_api.h"

namespace kx::platform::module {

// The module's entry point keeps the program's table when the program is of the module's
// ABI and version; false refuses it.
bool AcceptHost(const MediaHostApi* host);
// The program's table, as the module's entry point accepted it.
const MediaHostApi* Host();
// True once the program has begun to exit.
bool Exiting();

}  // namespace kx::platform::module
