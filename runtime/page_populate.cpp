// SPDX-License-Identifier: GPL-2.0-or-later
// Putting a buffer's pages in place ahead of its first writes (see page_populate.h).
#include "runtime/page_populate.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace kx::rt {

void PopulatePages(void* data, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(page - 1);
  if (!data || end <= begin) return;
  (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace kx::rt
