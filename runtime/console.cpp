// Terminal output while no graphics mode is active: the plain byte path on standard output.
#include "runtime/console.h"

#include <cerrno>
#include <unistd.h>

namespace kx::rt {

namespace {
int32_t fg_number = 7;
int32_t bg_number = 0;
}  // namespace

void ResetConsoleState() {
  fg_number = 7;
  bg_number = 0;
}

void ConsoleGetSize(int32_t* columns, int32_t* rows) {
  if (columns) *columns = 80;
  if (rows) *rows = 25;
}

int32_t ConsoleWidth(int32_t, int32_t) { return 0; }
int32_t ConsoleCls(int32_t) { return 0; }

int32_t ConsoleColor(uint32_t fg, uint32_t bg, int32_t flags) {
  int32_t previous = fg_number + bg_number * 65536;
  if (!(flags & 1)) fg_number = static_cast<int32_t>(fg & 15);
  if (!(flags & 2)) bg_number = static_cast<int32_t>(bg & 15);
  return previous;
}

int32_t ConsoleLocate(int32_t, int32_t, int32_t) { return 0; }
int32_t ConsoleGetX() { return 0; }
int32_t ConsoleGetY() { return 0; }
void ConsoleGetXY(int32_t* column, int32_t* row) {
  if (column) *column = 0;
  if (row) *row = 0;
}
int32_t ConsolePageSet(int32_t, int32_t) { return 0; }
void ConsoleViewUpdate(int32_t) {}

int32_t ConsolePrint(const void* bytes, int32_t count, int32_t mask) {
  if (count <= 0 && !(mask & 0x8)) return 0;
  const char* p = static_cast<const char*>(bytes);
  int32_t left = count;
  ssize_t n = 0;
  while (left > 0) {
    n = write(STDOUT_FILENO, p, static_cast<size_t>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    p += n;
    left -= static_cast<int32_t>(n);
  }
  return static_cast<int32_t>(n);
}

int32_t ConsolePrintWide(const char16_t*, int32_t, int32_t) { return 0; }
void ConsoleBeep() {}
void ConsoleReset() {}

}  // namespace kx::rt
