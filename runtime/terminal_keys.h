// SPDX-License-Identifier: GPL-2.0-or-later
// Turns the bytes an xterm-compatible terminal sends into key records: UTF-8 text (as code
// page 437 characters), control characters, CSI/SS3 sequences for cursor, editing and function
// keys with their modifier forms, and ESC as the Alt prefix. No terminal I/O here.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/console_input.h"

#include "runtime/code_page_437.h"  // typed characters become code page 437 (Cp437FromUnicode)

namespace kx::rt {

// How long an ESC (or ESC [, ESC O) waits for the rest of a sequence before it counts as the
// Esc key (or Alt + '[', Alt + 'O') of its own.
inline constexpr int64_t ESC_WAIT_MS = 50;


class TerminalKeyParser {
 public:
  using Emit = void (*)(const KeyRecord& record, void* context);

  // Parses bytes read at now_ms; every completed key goes to emit. An incomplete sequence at
  // the end is kept for the next call.
  void Feed(const uint8_t* bytes, size_t count, int64_t now_ms, Emit emit, void* context);
  // Resolves an incomplete sequence that has waited ESC_WAIT_MS: a lone ESC is the Esc key,
  // ESC + '[' / 'O' / ESC is Alt with that key, a truncated longer sequence gives nothing and
  // a truncated UTF-8 character gives its bytes as characters.
  void Flush(int64_t now_ms, Emit emit, void* context);
  bool Pending() const { return pending_ != 0; }

 private:
  static constexpr size_t kMaxSequence = 32;  // longer CSI sequences are garbage: skipped
  void Process(Emit emit, void* context);

  uint8_t buffer_[kMaxSequence];
  size_t pending_ = 0;
  int64_t pending_since_ = 0;
  bool skipping_csi_ = false;  // dropping the rest of an over-long CSI sequence
};

// The key record of a plain byte (a character or control character) on the US layout.
KeyRecord KeyRecordOfChar(uint8_t c);

}  // namespace kx::rt
