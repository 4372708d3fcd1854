// SPDX-License-Identifier: GPL-2.0-or-later
// The runtime's line editor: edits a string on whatever console is active, through the
// runtime's print, locate and key operations only.
#pragma once
#include <cstdint>

#include "runtime/rt_string.h"

namespace kx::rt {

// Edits `line` (shown first, edit position at its end) until Enter or line feed. In
// block-cursor mode the input position is marked by CHR(255) instead of the text cursor.
// False when the string could not grow (out of memory); what was typed so far stays.
bool LineEdit(RtString* line, bool block_cursor);

}  // namespace kx::rt
