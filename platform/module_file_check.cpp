// SPDX-License-Identifier: GPL-2.0-or-later
// Checking a module's file before it is mapped (see module_file_check.h).
#include "platform/module_file_check.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kx::platform {
namespace {

// More program headers than any shared object has; a larger count is a damaged header.
constexpr unsigned kMaxProgramHeaders = 256;

#if defined(__x86_64__)
constexpr uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr uint16_t kMachine = EM_386;
#else
constexpr uint16_t kMachine = EM_NONE;  // any; the loader itself refuses a foreign machine
#endif

bool ReadAt(int fd, void* buf, size_t n, off_t at) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    const ssize_t got = pread(fd, p, n, at);
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
    at += got;
  }
  return true;
}

// True when [offset, offset + length) lies inside a file of `size` bytes.
bool Inside(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

bool Sound(int fd, uint64_t size) {
  ElfW(Ehdr) eh;
  if (size < sizeof eh || !ReadAt(fd, &eh, sizeof eh, 0)) return false;
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) return false;
  constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
  constexpr unsigned char kData = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
  if (eh.e_ident[EI_CLASS] != kClass || eh.e_ident[EI_DATA] != kData || eh.e_type != ET_DYN) return false;
  if (kMachine != EM_NONE && eh.e_machine != kMachine) return false;
  if (eh.e_phentsize != sizeof(ElfW(Phdr)) || eh.e_phnum == 0 || eh.e_phnum > kMaxProgramHeaders) return false;
  if (!Inside(eh.e_phoff, uint64_t{eh.e_phnum} * sizeof(ElfW(Phdr)), size)) return false;
  std::vector<ElfW(Phdr)> ph(eh.e_phnum);
  if (!ReadAt(fd, ph.data(), ph.size() * sizeof(ElfW(Phdr)), static_cast<off_t>(eh.e_phoff))) return false;
  bool loadable = false;
  for (const ElfW(Phdr)& p : ph) {
    // Every segment the loader reads from the file, loadable or not, must be there whole.
    if (!Inside(p.p_offset, p.p_filesz, size)) return false;
    if (p.p_type == PT_LOAD) {
      if (p.p_filesz > p.p_memsz) return false;
      loadable = true;
    }
  }
  return loadable;
}

}  // namespace

ModuleFile CheckModuleFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ModuleFile::kMissing : ModuleFile::kBroken;
  struct stat st{};
  const bool sound = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && Sound(fd, static_cast<uint64_t>(st.st_size));
  close(fd);
  return sound ? ModuleFile::kSound : ModuleFile::kBroken;
}

}  // namespace kx::platform
