// SPDX-License-Identifier: GPL-2.0-or-later
// Finding and loading the media module (see media_module_api.h). It lies in the package's
// private library folder, found relative to the running program, or in the build tree.
#pragma once
#include <string>
#include <vector>

#include "platform/media_module_api.h"

namespace kx::platform {

// The module's table, loading it on the first call (from the thread that needs it); null when
// it is missing, unreadable, of another build or version, or fails its own start. Then the
// program is silent. Thread-safe; never unloaded.
const MediaModuleApi* MediaModule();

// Where the module is looked for, in order, for a program at `program_path`.
std::vector<std::string> MediaModuleCandidates(const std::string& program_path);

}  // namespace kx::platform
