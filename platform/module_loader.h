// SPDX-License-Identifier: GPL-2.0-or-later
// The program's one loader of its modules (see module_api.h): the media module for sound and
// the stream module for stations, each loaded on its own, on the first call, from the thread
// that needs it. Both lie in the package's private library folder, found relative to the
// running program, or in the build tree.
#pragma once
#include <string>
#include <vector>

#include "platform/module_api.h"

namespace kx::platform {

// A module's table, loading it on the first call; null when it is missing, cut short, not a
// shared object of this machine, of another build or version, fails its own start or hands
// over a table that lacks a routine. Then the program is silent (no media module) or its
// stations fail (no stream module). A module found broken in the package's own folder is
// named in one line on standard error; elsewhere (a build tree, a copy) nothing is printed.
// Thread-safe; never unloaded.
const MediaModuleApi* MediaModule();
const StreamModuleApi* StreamModule();

// Where the module `file` is looked for, in order, for a program at `program_path`.
std::vector<std::string> ModuleCandidates(const std::string& program_path, const char* file);

}  // namespace kx::platform
