// SPDX-License-Identifier: GPL-2.0-or-later
// Terminal byte stream -> key records. Grey cursor and editing keys come out as the enhanced
// keys (the terminal does not tell the keypad's twins apart), F-keys as the function row,
// text as code page 437 characters on the US layout.
#include "runtime/terminal_keys.h"

#include <cstring>

#include "runtime/key_translate.h"

namespace kx::rt {

namespace {

constexpr uint8_t ESC = 0x1B;


KeyRecord BaseRecord() {
  KeyRecord r{};
  r.event_type = KEY_EVENT_TYPE;
  r.key_down = 1;
  r.repeat_count = 1;
  return r;
}

KeyRecord NamedKey(uint16_t virtual_key, uint16_t scan_code, uint32_t state, uint8_t character = 0) {
  KeyRecord r = BaseRecord();
  r.virtual_key = virtual_key;
  r.scan_code = scan_code;
  r.control_key_state = state;
  r.character = static_cast<char>(character);
  return r;
}

// xterm modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta); Meta counts as Alt.
bool ModifierState(int value, uint32_t* state) {
  if (value < 1 || value > 16) return false;
  int bits = value - 1;
  uint32_t s = 0;
  if (bits & 1) s |= KEY_SHIFT;
  if (bits & (2 | 8)) s |= KEY_LEFT_ALT;
  if (bits & 4) s |= KEY_LEFT_CTRL;
  *state = s;
  return true;
}

// The cursor-block and function keys named by a CSI/SS3 final letter.
bool LetterKey(uint8_t final, uint32_t state, KeyRecord* out) {
  const uint32_t grey = state | KEY_ENHANCED;
  switch (final) {
    case 'A': *out = NamedKey(VK_UP, 0x48, grey); return true;
    case 'B': *out = NamedKey(VK_DOWN, 0x50, grey); return true;
    case 'C': *out = NamedKey(VK_RIGHT, 0x4D, grey); return true;
    case 'D': *out = NamedKey(VK_LEFT, 0x4B, grey); return true;
    case 'H': *out = NamedKey(VK_HOME, 0x47, grey); return true;
    case 'F': *out = NamedKey(VK_END, 0x4F, grey); return true;
    case 'E': *out = NamedKey(VK_CLEAR, 0x4C, state); return true;  // keypad 5
    case 'P': *out = NamedKey(VK_F1, 0x3B, state); return true;
    case 'Q': *out = NamedKey(VK_F2, 0x3C, state); return true;
    case 'R': *out = NamedKey(VK_F3, 0x3D, state); return true;
    case 'S': *out = NamedKey(VK_F4, 0x3E, state); return true;
    default: return false;
  }
}

// CSI n ~ keys.
bool TildeKey(int number, uint32_t state, KeyRecord* out) {
  const uint32_t grey = state | KEY_ENHANCED;
  switch (number) {
    case 1: case 7: *out = NamedKey(VK_HOME, 0x47, grey); return true;
    case 2: *out = NamedKey(VK_INSERT, 0x52, grey); return true;
    case 3: *out = NamedKey(VK_DELETE, 0x53, grey); return true;
    case 4: case 8: *out = NamedKey(VK_END, 0x4F, grey); return true;
    case 5: *out = NamedKey(VK_PRIOR, 0x49, grey); return true;
    case 6: *out = NamedKey(VK_NEXT, 0x51, grey); return true;
    case 11: case 12: case 13: case 14: case 15:
      *out = NamedKey(static_cast<uint16_t>(VK_F1 + number - 11), static_cast<uint16_t>(0x3B + number - 11), state);
      return true;
    case 17: case 18: case 19: case 20: case 21:
      *out = NamedKey(static_cast<uint16_t>(VK_F6 + number - 17), static_cast<uint16_t>(0x40 + number - 17), state);
      return true;
    case 23: *out = NamedKey(VK_F11, 0x57, state); return true;
    case 24: *out = NamedKey(VK_F12, 0x58, state); return true;
    default: return false;
  }
}

// SS3 keys of the keypad in application mode.
bool KeypadKey(uint8_t final, uint32_t state, KeyRecord* out) {
  if (final >= 'p' && final <= 'y') {
    static constexpr uint8_t kDigitScan[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    int digit = final - 'p';
    *out = NamedKey(static_cast<uint16_t>(VK_NUMPAD0 + digit), kDigitScan[digit], state,
                    static_cast<uint8_t>('0' + digit));
    return true;
  }
  switch (final) {
    case 'M': *out = NamedKey(VK_RETURN, 0x1C, state | KEY_ENHANCED, (state & KEY_CTRL) ? 0x0A : 0x0D); return true;
    case 'j': *out = NamedKey(VK_MULTIPLY, 0x37, state, '*'); return true;
    case 'k': *out = NamedKey(VK_ADD, 0x4E, state, '+'); return true;
    case 'm': *out = NamedKey(VK_SUBTRACT, 0x4A, state, '-'); return true;
    case 'n': *out = NamedKey(VK_DECIMAL, 0x53, state, '.'); return true;
    case 'o': *out = NamedKey(VK_DIVIDE, 0x35, state | KEY_ENHANCED, '/'); return true;
    default: return false;
  }
}

struct Parse {
  enum Status { kDone, kNeedMore, kOverlong } status;
  size_t consumed;
  bool has_record;
  KeyRecord record;
};

Parse Done(size_t consumed) { return {Parse::kDone, consumed, false, {}}; }
Parse Done(size_t consumed, const KeyRecord& r) { return {Parse::kDone, consumed, true, r}; }
Parse NeedMore() { return {Parse::kNeedMore, 0, false, {}}; }

// Up to four numeric parameters; false for private markers or more parameters.
bool ParseParameters(const uint8_t* p, size_t n, int* values, int* count) {
  *count = 0;
  if (n == 0) return true;
  int value = 0;
  bool any = false;
  for (size_t i = 0; i <= n; ++i) {
    if (i == n || p[i] == ';') {
      if (*count == 4) return false;
      values[(*count)++] = any ? value : 1;  // an empty parameter means its default, 1
      value = 0;
      any = false;
    } else if (p[i] >= '0' && p[i] <= '9') {
      if (value < 10000) value = value * 10 + (p[i] - '0');
      any = true;
    } else {
      return false;
    }
  }
  return true;
}

Parse ParseUtf8(const uint8_t* p, size_t n) {
  const uint8_t lead = p[0];
  size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (length == 0) return Done(1, KeyRecordOfChar(lead));  // not UTF-8: the byte itself
  uint32_t cp = lead & (0xFF >> (length + 1));
  for (size_t i = 1; i < length; ++i) {
    if (i >= n) return NeedMore();
    if ((p[i] & 0xC0) != 0x80) return Done(1, KeyRecordOfChar(lead));
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  static constexpr uint32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMinimum[length]) return Done(1, KeyRecordOfChar(lead));  // over-long form
  uint8_t c = Cp437FromUnicode(cp);
  if (c == 0) return Done(length);  // no code page 437 form: nothing
  KeyRecord r = BaseRecord();
  r.character = static_cast<char>(c);
  return Done(length, r);
}

Parse ParseCsi(const uint8_t* p, size_t n, size_t max) {
  if (n < 3) return NeedMore();
  if (p[2] == '[') {  // Linux console F1..F5: ESC [ [ A..E
    if (n < 4) return NeedMore();
    KeyRecord r;
    if (p[3] >= 'A' && p[3] <= 'E') {
      TildeKey(11 + (p[3] - 'A'), 0, &r);
      return Done(4, r);
    }
    return Done(3);
  }
  size_t i = 2;
  while (i < n && p[i] >= 0x30 && p[i] <= 0x3F) ++i;
  const size_t parameters_end = i;
  while (i < n && p[i] >= 0x20 && p[i] <= 0x2F) ++i;
  if (i == n) return n >= max ? Parse{Parse::kOverlong, 0, false, {}} : NeedMore();
  const uint8_t final = p[i];
  if (final < 0x40 || final > 0x7E) {
    // Not a sequence after all: ESC [ alone is Alt + '[', a broken sequence is dropped.
    if (i == 2) {
      KeyRecord r = KeyRecordOfChar('[');
      r.control_key_state |= KEY_LEFT_ALT;
      return Done(2, r);
    }
    return Done(i);
  }
  int values[4];
  int count = 0;
  if (parameters_end != i || !ParseParameters(p + 2, parameters_end - 2, values, &count)) return Done(i + 1);
  uint32_t state = 0;
  if (count >= 2 && !ModifierState(values[1], &state)) return Done(i + 1);
  KeyRecord r;
  if (final == '~') {
    if (count >= 1 && TildeKey(values[0], state, &r)) return Done(i + 1, r);
  } else if (final == 'Z') {  // Shift+Tab
    return Done(i + 1, NamedKey(VK_TAB, 0x0F, state | KEY_SHIFT, 0x09));
  } else if (LetterKey(final, state, &r)) {
    return Done(i + 1, r);
  }
  return Done(i + 1);  // a sequence this reader does not know: no key
}

Parse ParseSs3(const uint8_t* p, size_t n) {
  if (n < 3) return NeedMore();
  size_t i = 2;
  while (i < n && i < 8 && ((p[i] >= '0' && p[i] <= '9') || p[i] == ';')) ++i;
  if (i == n) return NeedMore();
  const uint8_t final = p[i];
  if (final < 0x40 || final > 0x7E) {
    if (i == 2) {
      KeyRecord r = KeyRecordOfChar('O');
      r.control_key_state |= KEY_LEFT_ALT;
      return Done(2, r);
    }
    return Done(i);
  }
  int values[4];
  int count = 0;
  uint32_t state = 0;
  // Some terminals send the modifier alone (ESC O 5 P), others as the second parameter.
  if (!ParseParameters(p + 2, i - 2, values, &count) || (count > 0 && !ModifierState(values[count - 1], &state)))
    return Done(i + 1);
  KeyRecord r;
  if (LetterKey(final, state, &r) || KeypadKey(final, state, &r)) return Done(i + 1, r);
  return Done(i + 1);
}

Parse ParseOne(const uint8_t* p, size_t n, size_t max) {
  const uint8_t b = p[0];
  if (b != ESC) return b < 0x80 ? Done(1, KeyRecordOfChar(b)) : ParseUtf8(p, n);
  if (n < 2) return NeedMore();
  if (p[1] == '[') return ParseCsi(p, n, max);
  if (p[1] == 'O') return ParseSs3(p, n);
  if (p[1] == ESC) {
    // ESC ESC: Alt + Esc, or an Alt-prefixed escape sequence.
    if (n < 3) return NeedMore();
    if (p[2] != '[' && p[2] != 'O') {
      KeyRecord r = KeyRecordOfChar(ESC);
      r.control_key_state |= KEY_LEFT_ALT;
      return Done(2, r);
    }
  }
  // ESC + key: that key with Alt.
  Parse inner = ParseOne(p + 1, n - 1, max - 1);
  if (inner.status != Parse::kDone) return inner;
  inner.consumed += 1;
  inner.record.control_key_state |= KEY_LEFT_ALT;
  return inner;
}

}  // namespace


KeyRecord KeyRecordOfChar(uint8_t c) {
  KeyRecord r = BaseRecord();
  if (c == 0x7F || c == 0x08) {  // Backspace, whichever of the two the terminal sends
    r.virtual_key = VK_BACK;
    r.scan_code = 0x0E;
    r.character = 0x08;
    return r;
  }
  r.character = static_cast<char>(c);
  const uint16_t v = VirtualKeyOfChar(c);
  if (v == 0xFFFF) return r;  // a character of no key on the layout
  r.virtual_key = v & 0xFF;
  r.scan_code = ScanCodeOfVirtualKey(r.virtual_key);
  if (v & 0x100) r.control_key_state |= KEY_SHIFT;
  if (v & 0x200) r.control_key_state |= KEY_LEFT_CTRL;
  if (v & 0x400) r.control_key_state |= KEY_LEFT_ALT;
  return r;
}

void TerminalKeyParser::Process(Emit emit, void* context) {
  while (pending_ > 0) {
    Parse r = ParseOne(buffer_, pending_, kMaxSequence);
    if (r.status == Parse::kNeedMore) return;
    if (r.status == Parse::kOverlong) {
      // A sequence longer than any key's: drop it and what is left of it.
      pending_ = 0;
      skipping_csi_ = true;
      return;
    }
    if (r.has_record) emit(r.record, context);
    std::memmove(buffer_, buffer_ + r.consumed, pending_ - r.consumed);
    pending_ -= r.consumed;
  }
}

void TerminalKeyParser::Feed(const uint8_t* bytes, size_t count, int64_t now_ms, Emit emit,
                             void* context) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t b = bytes[i];
    if (skipping_csi_) {
      if (b >= 0x20 && b <= 0x3F) continue;
      skipping_csi_ = false;
      if (b >= 0x40 && b <= 0x7E) continue;  // its final byte
    }
    if (pending_ == 0) pending_since_ = now_ms;
    buffer_[pending_++] = b;
    Process(emit, context);
    if (skipping_csi_) pending_since_ = now_ms;
  }
}

void TerminalKeyParser::Flush(int64_t now_ms, Emit emit, void* context) {
  if (now_ms - pending_since_ < ESC_WAIT_MS) return;
  skipping_csi_ = false;
  if (pending_ == 0) return;
  if (buffer_[0] == ESC) {
    if (pending_ == 1) {
      emit(KeyRecordOfChar(ESC), context);
    } else if (pending_ == 2 && (buffer_[1] == '[' || buffer_[1] == 'O' || buffer_[1] == ESC)) {
      KeyRecord r = KeyRecordOfChar(buffer_[1]);
      r.control_key_state |= KEY_LEFT_ALT;
      emit(r, context);
    }
    // A longer truncated sequence gives no key.
  } else {
    for (size_t i = 0; i < pending_; ++i) emit(KeyRecordOfChar(buffer_[i]), context);
  }
  pending_ = 0;
}

}  // namespace kx::rt
