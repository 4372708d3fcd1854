// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the line editor and the line readers of a graphics mode: any key codes
// (characters, extended keys, the quit key), any starting line and cursor place, on grids from
// 1 x 1, in a view print area or not, and on the terminal console (here its plain path: the
// print target checks what reaches a terminal). When the input's keys run out, Enter follows.
//
// Precondition the target keeps: the destination buffer of a line reader is as large as the
// size passed.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "gfx/line_input.h"
#include "gfx/screen.h"
#include "runtime/console.h"
#include "runtime/line_edit.h"
#include "runtime/print.h"
#include "runtime/runtime.h"
#include "runtime/screen_statements.h"
#include "runtime/strings.h"

namespace {

using kx::fuzz::Input;
namespace rt = kx::rt;
namespace gfx = kx::gfx;

Input* keys = nullptr;

int32_t NextKey() {
  if (!keys || keys->empty()) return 13;
  const uint8_t b = keys->Byte();
  if (b == 0xFF) return (keys->Byte() << 8) | 0xFF;  // an extended key, the quit key among them
  if (b == 0xFE) return keys->Value<int32_t>();     // any code at all
  return b;
}

// The key hooks, fed from the input. Inkey gives the key as the runtime's string.
int32_t FuzzKeyHit() { return 1; }
int32_t FuzzGetkey() { return NextKey(); }
rt::RtString* FuzzInkey() {
  const int32_t code = NextKey();
  if (code > 255 && (code & 0xFF) == 0xFF) return rt::MakeCharString(2, 255, (code >> 8) & 0xFF);
  if (code < 0 || code > 255) return rt::NullString();  // no key now; the next call brings one
  return rt::MakeCharString(1, code);
}

void FeedKeysFromInput() {
  rt::ConsoleHooks& h = rt::Runtime().hooks;
  h.inkey = FuzzInkey;
  h.getkey = FuzzGetkey;
  h.keyhit = FuzzKeyHit;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The terminal console writes to standard output: here a sink, never the fuzzer's terminal.
  const int null_fd = open("/dev/null", O_WRONLY);
  if (null_fd < 0 || dup2(null_fd, STDOUT_FILENO) < 0) std::abort();
  close(null_fd);
  kx::fuzz::StartDrawing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const auto [kind, columns, rows] = kx::fuzz::ReadGrid(in);
  const bool graphics = kind & 1;
  if (graphics) {
    if (gfx::ScreenRes(columns * 8, rows * 8, (kind & 2) ? 32 : 8, 1, -1, 0) != 0) std::abort();
  } else {
    rt::ResetConsoleState();
  }
  rt::view_print_top = rt::view_print_bottom = -1;
  if (kind & 4) rt::ViewPrint(1 + in.Byte() % rows, 1 + in.Byte() % rows, 1);
  rt::Locate(static_cast<int8_t>(in.Byte()), static_cast<int8_t>(in.Byte()), -1, 0, 0);
  size_t n = 0;
  const uint8_t* start = in.Bytes(in.Byte() % 64, &n);
  keys = &in;
  FeedKeysFromInput();

  const int which = graphics ? (kind >> 3) % 4 : 0;
  if (which == 0) {
    // The editor itself on a line that already holds text.
    rt::RtString line{};
    if (n > 0) rt::StringAssign(&line, rt::DESCRIPTOR_SIZE, std::string(reinterpret_cast<const char*>(start), n).c_str(), 0, false, true);
    rt::LineEdit(&line, kind & 0x80);
    const int32_t length = rt::StringLength(&line);
    if (line.data && (length > line.size || line.data[length] != '\0')) std::abort();
    rt::StringAssign(&line, rt::DESCRIPTOR_SIZE, nullptr, 0, false, false);
  } else if (which == 1) {
    const int32_t capacity = static_cast<int32_t>(n) + 1;
    std::vector<char> buffer(static_cast<size_t>(capacity), '?');
    const int32_t got = gfx::GfxReadString(buffer.data(), capacity);
    if (got < 0 || got >= capacity || buffer[static_cast<size_t>(got)] != '\0') std::abort();
  } else if (which == 2) {
    const std::string prompt(reinterpret_cast<const char*>(start), n);
    rt::RtString target{};
    const bool to_buffer = kind & 0x40;
    std::vector<char> buffer(16, '?');
    gfx::GfxLineInput(rt::TempString(prompt.data(), static_cast<int32_t>(prompt.size())),
                      to_buffer ? static_cast<void*>(buffer.data()) : &target,
                      to_buffer ? static_cast<int32_t>(buffer.size()) : rt::DESCRIPTOR_SIZE, kind >> 5 & 3);
    rt::StringAssign(&target, rt::DESCRIPTOR_SIZE, nullptr, 0, false, false);
  } else {
    std::vector<char16_t> wide(1 + n % 8);
    gfx::GfxLineInputWide(nullptr, wide.data(), static_cast<int32_t>(wide.size()), kind >> 5 & 3);
  }
  keys = nullptr;
  if (graphics) {
    gfx::CloseMode();
  } else {
    rt::ResetConsoleState();
    rt::ConsoleHooks& h = rt::Runtime().hooks;
    h.inkey = nullptr;
    h.getkey = nullptr;
    h.keyhit = nullptr;
  }
  return 0;
}
