// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the terminal key parser: any bytes, read in chunks at chosen moments.
// Each chunk starts with a control byte: its low 5 bits are the chunk's length, its top 3 bits
// the time that passes before it in 20 ms steps (so the ESC wait expires or not).
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "runtime/console_input.h"
#include "runtime/key_translate.h"
#include "runtime/terminal_keys.h"

namespace {

struct Seen {
  size_t keys = 0;
};

void Emit(const kx::rt::KeyRecord& r, void* context) {
  auto* seen = static_cast<Seen*>(context);
  ++seen->keys;
  if (r.event_type != kx::rt::KEY_EVENT_TYPE || r.repeat_count == 0) std::abort();
  // Every record must be one the key translation takes.
  const int32_t code = kx::rt::TranslateKey(static_cast<int8_t>(r.character), r.scan_code, r.virtual_key,
                                            r.control_key_state, 0);
  if (code < -1 || (code > 255 && (code & 0xFF) != 0xFF)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kx::rt::TerminalKeyParser parser;
  Seen seen;
  int64_t now = 0;
  size_t fed = 0;
  while (size > 0) {
    const uint8_t control = *data++;
    --size;
    const size_t n = std::min<size_t>(control & 0x1F, size);
    now += (control >> 5) * 20;
    parser.Flush(now, Emit, &seen);
    parser.Feed(data, n, now, Emit, &seen);
    data += n;
    size -= n;
    fed += n;
  }
  // Once the wait has passed, nothing may stay pending.
  parser.Flush(now + kx::rt::ESC_WAIT_MS, Emit, &seen);
  if (parser.Pending()) std::abort();
  // A byte gives at most one key, except a truncated UTF-8 character, whose bytes come out one
  // by one as well.
  if (seen.keys > fed) std::abort();
  return 0;
}
