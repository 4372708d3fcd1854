// SPDX-License-Identifier: GPL-2.0-or-later
// The check a module's file passes before the dynamic loader maps it: the loader trusts the
// file's program headers and maps its loadable segments whole, so a file cut short (an
// interrupted copy, a full disk) faults with SIGBUS on the first touch past its end.
#pragma once
#include <string>

namespace kx::platform {

enum class ModuleFile {
  kMissing,  // no such file
  kBroken,   // there, but not a whole shared object of this machine
  kSound,    // an ELF shared object of this machine whose segments all lie inside the file
};

// Reads the ELF header and the program headers of `path` with plain reads (nothing mapped) and
// checks them against the file's size.
ModuleFile CheckModuleFile(const std::string& path);

}  // namespace kx::platform
