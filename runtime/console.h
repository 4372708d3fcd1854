// The terminal side of the screen statements, used while no graphics mode is active.
#pragma once
#include <cstdint>

namespace kx::rt {

void ResetConsoleState();
void ConsoleGetSize(int32_t* columns, int32_t* rows);
int32_t ConsoleWidth(int32_t columns, int32_t rows);
int32_t ConsoleCls(int32_t mode);
int32_t ConsoleColor(uint32_t fg, uint32_t bg, int32_t flags);
int32_t ConsoleLocate(int32_t row, int32_t column, int32_t cursor);
int32_t ConsoleGetX();
int32_t ConsoleGetY();
void ConsoleGetXY(int32_t* column, int32_t* row);
int32_t ConsolePageSet(int32_t work, int32_t visible);
void ConsoleViewUpdate(int32_t last_row);
int32_t ConsolePrint(const void* bytes, int32_t count, int32_t mask);
int32_t ConsolePrintWide(const char16_t* text, int32_t count, int32_t mask);
void ConsoleBeep();
// Returns the terminal to 80 x 25, cleared, default colours, cursor visible (mode 0).
void ConsoleReset();

}  // namespace kx::rt
