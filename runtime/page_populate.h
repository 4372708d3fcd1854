// SPDX-License-Identifier: GPL-2.0-or-later
// PopulatePages: a buffer's pages put in place in one call, ahead of its first writes.
#pragma once
#include <cstddef>

namespace kx::rt {

// Asks the kernel to put in place, writable, every whole page inside [data, data + bytes),
// so that the first writes to a large new buffer (a framebuffer, a picture array) find their
// pages there instead of faulting once per page: one call costs a fraction of the faults, and
// a thread that would only wait meanwhile can take that cost off the one that writes.
// Contents are unchanged. Where the kernel cannot (before Linux 5.14) nothing happens and the
// writes fault as before.
void PopulatePages(void* data, size_t bytes);

}  // namespace kx::rt
