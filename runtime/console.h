// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal side of the screen statements, used while no graphics mode is active: text,
// colours, cursor, clearing, scrolling and pages on the terminal on standard output, or plain
// bytes when standard output is not a terminal.
#pragma once
#include <cstdint>

namespace kx::rt {

struct TextWindow;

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

// The two routines of the console's TextWindow.
void ConsoleScrollText(TextWindow* window, int32_t left, int32_t top, int32_t right, int32_t bottom,
                       int32_t n);
int32_t ConsoleWriteText(TextWindow* window, const uint8_t* bytes, int32_t n);

// Mode 0 (at_exit false): default colours, cursor shown, 80 x 25 and cleared. At exit (the
// exit marker): only colours, cursor, scroll region and screen given back as they were found.
void ConsoleReset(bool at_exit);

// True when standard output is a terminal that the console draws on (a size of at least
// 2 x 2 and TERM not "dumb"); false means the plain byte path.
bool ConsolePresent();

}  // namespace kx::rt
