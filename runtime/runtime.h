// SPDX-License-Identifier: GPL-2.0-or-later
// Process-wide runtime state: the runtime context with its console hook table, the error
// number, the context slots, the runtime lock, the processor word and the start-up/exit sequence.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/rt_string.h"

namespace kx::rt {

// Error numbers shared by every runtime and graphics operation.
inline constexpr int32_t ERR_OK = 0;
inline constexpr int32_t ERR_NOT_POSSIBLE = 1;
inline constexpr int32_t ERR_RECORD_LENGTH = 3;
inline constexpr int32_t ERR_OUT_OF_MEMORY = 4;

// The 27 console hooks, in slot order. While a graphics mode is active the mode set fills
// them with the graphics routines; while none is, all are null and the terminal serves.
struct ConsoleHooks {
  RtString* (*inkey)();                                          // 0
  int32_t (*getkey)();                                           // 1
  int32_t (*keyhit)();                                           // 2
  int32_t (*cls)(int32_t mode);                                  // 3
  int32_t (*color)(uint32_t fg, uint32_t bg, int32_t flags);     // 4
  int32_t (*locate)(int32_t row, int32_t column, int32_t cursor);  // 5
  int32_t (*width)(int32_t columns, int32_t rows);               // 6
  int32_t (*get_x)();                                            // 7
  int32_t (*get_y)();                                            // 8
  void (*get_xy)(int32_t* column, int32_t* row);                 // 9
  void (*get_size)(int32_t* columns, int32_t* rows);             // 10
  int32_t (*print_buffer)(const void* text, int32_t length, int32_t mask);            // 11
  int32_t (*print_buffer_wide)(const char16_t* text, int32_t length, int32_t mask);   // 12
  int32_t (*read_string)(char* buffer, int32_t size);            // 13
  int32_t (*multikey)(int32_t scancode);                         // 14
  int32_t (*get_mouse)(int32_t* x, int32_t* y, int32_t* wheel, int32_t* buttons, int32_t* clip);  // 15
  int32_t (*set_mouse)(int32_t x, int32_t y, int32_t cursor, int32_t clip);  // 16
  int32_t (*port_in)(int32_t port);                              // 17
  int32_t (*port_out)(int32_t port, int32_t value);              // 18
  void (*view_update)(int32_t last_row);                         // 19
  // prompt (may be null), target (descriptor when target_size is -1, else a byte buffer),
  // flags: 0x1 add "? " after the prompt, 0x2 no new line at the end.
  int32_t (*line_input)(RtString* prompt, void* target, int32_t target_size, int32_t flags);        // 20
  int32_t (*line_input_wide)(RtString* prompt, char16_t* target, int32_t target_size, int32_t flags);  // 21
  int32_t (*read_cell)(int32_t column, int32_t row, int32_t want);  // 22
  void (*sleep)(int32_t ms);                                     // 23
  int32_t (*is_redirected)(int32_t is_input);                    // 24
  int32_t (*page_copy)(int32_t source, int32_t destination);     // 25
  int32_t (*page_set)(int32_t work, int32_t visible);            // 26
};
static_assert(sizeof(ConsoleHooks) == 27 * sizeof(void*), "ConsoleHooks has 27 slots");

// A print device: the screen device is the only one this program uses.
struct PrintDevice {
  int32_t print_column;  // 0-based column of the next character
  int32_t width;         // 0 = unlimited
  int32_t (*write)(const void* bytes, int32_t length, int32_t mask);
};

struct RuntimeContext {
  int32_t argc;
  char** argv;
  ConsoleHooks hooks;
  PrintDevice screen_device;
  int32_t language_mode;
};

RuntimeContext& Runtime();

// Error state (slot 0 of the context slots).
struct ErrorContext {
  int32_t reserved0;
  int32_t last_error;
  int32_t reserved[5];
};
int32_t SetError(int32_t code);
int32_t LastError();

// Context slots 0..4, created zero-filled by their first user.
inline constexpr int CONTEXT_SLOT_ERROR = 0;
inline constexpr int CONTEXT_SLOT_DRAW = 4;
void* GetContextSlot(int index, size_t size);

// RuntimeLock: a binary semaphore; a null lock makes every operation do nothing.
struct RuntimeLock;
RuntimeLock* LockCreate();
void LockDestroy(RuntimeLock* lock);
void LockAcquire(RuntimeLock* lock);
void LockRelease(RuntimeLock* lock);

// Processor identification word; bit 23 (CPU_HAS_SIMD) selects the packed-SIMD routine sets.
inline constexpr uint32_t CPU_HAS_SIMD = 1u << 23;
uint32_t CpuIdentify();
// Clears the SIMD bit of every later CpuIdentify answer (tests use it to
// reach the plain routine sets); true restores the processor's answer.
void CpuAllowSimd(bool allow);

// Fills buffer with the running program's path; returns the part after the last '/'.
char* ProgramFileName(char* buffer, size_t size);

// Start-up and exit.
void RunStartupList();        // once per process, before anything else
void RuntimeStartup();
void RuntimeFinish();
int32_t RuntimeInitCount();
void RuntimeInit(int32_t argc, char** argv, int32_t language_mode);
[[noreturn]] void RuntimeEnd(int32_t code);
// Registers an exit handler; handlers run in reverse order of registration.
void RegisterExitHandler(void (*handler)());

}  // namespace kx::rt
