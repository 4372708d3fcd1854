// SPDX-License-Identifier: GPL-2.0-or-later
// PRINT routing: file numbers to devices, the screen device's write and print column, print
// zones, and the colour and locate statements through the console hooks. The screen is the only
// device; file numbers of the file table select nothing and write nothing.
#include "runtime/print.h"

#include <cstring>

#include "runtime/console.h"
#include "runtime/runtime.h"
#include "runtime/screen_statements.h"
#include "runtime/strings.h"

namespace kx::rt {

namespace {

// Print zones are 14 columns wide. MAX_COLUMN caps the print column of a device whose width is 0,
// which counts as unlimited.
constexpr int64_t ZONE_WIDTH = 14;
constexpr int64_t MAX_COLUMN = 0x7FFFFFFF;

// Only file number 0 maps to a device, the screen. Every other number gives null, and DeviceWrite,
// DeviceWriteWide and ApplyMask then do nothing.
PrintDevice* DeviceOf(int32_t file_number) {
  if (file_number == 0) return &Runtime().screen_device;
  return nullptr;
}

// Column after writing `count` units: counted from the last carriage return or line feed when
// there is one, else grown by count; then wrapped to the device width.
template <typename Unit>
void AdvanceColumn(PrintDevice* device, const Unit* text, int32_t count) {
  // Example: from column 5, the text "ab\ncd" has its last break at index 2, so the column becomes
  // 5 - 1 - 2 = 2. Without a break, "abcde" from column 78 on an 80-wide device gives 83 % 80 = 3.
  int64_t column = device->print_column > 0 ? device->print_column : 0;
  int32_t last_break = -1;
  for (int32_t i = count - 1; i >= 0; --i) {
    if (text[i] == 13 || text[i] == 10) {
      last_break = i;
      break;
    }
  }
  if (last_break >= 0) column = count - 1 - last_break;
  else column += count;
  if (device->width > 0) column %= device->width;
  else if (column > MAX_COLUMN) column = MAX_COLUMN;
  device->print_column = static_cast<int32_t>(column);
}

// Bytes go to the device's own write routine when it has one, else to PrintBuffer (hook or
// terminal). A zero count still reaches the device but leaves the column as it was.
void DeviceWrite(PrintDevice* device, const char* bytes, int32_t count, int32_t mask) {
  if (!device) return;
  if (device->write) device->write(bytes, count, mask);
  else PrintBuffer(bytes, count, mask);
  if (count > 0) AdvanceColumn(device, bytes, count);
}

// Only the screen device takes wide text, so a null device from DeviceOf writes nothing.
void DeviceWriteWide(PrintDevice* device, const char16_t* text, int32_t count, int32_t mask) {
  if (device != &Runtime().screen_device) return;
  if (auto* hook = Runtime().hooks.print_buffer_wide) hook(text, count, mask);
  else ConsolePrintWide(text, count, mask);
  if (count > 0) AdvanceColumn(device, text, count);
}

// t is the 1-based start of the next zone. From column 20: (34 / 14) * 14 + 1 = 29, so 8 spaces
// are written. From column 28: t = 43, so 14 spaces are written.
void PrintZone(PrintDevice* device) {
  int64_t c = device->print_column > 0 ? device->print_column : 0;
  int64_t w = device->width;
  int64_t t = (c + ZONE_WIDTH) / ZONE_WIDTH * ZONE_WIDTH + 1;
  // On a device at least 14 wide, a zone starting within the last 14 columns is replaced by t = 1.
  // For example, width 80 and column 60 give t = 71 > 66.
  if (w >= ZONE_WIDTH && t > w - ZONE_WIDTH) t = 1;
  // Otherwise t is at least c + 2, so this branch is taken only when t was reset to 1, and the
  // line ends instead.
  if (t <= c + 1) {
    DeviceWrite(device, "\r\n", 2, 0);
    return;
  }
  static const char spaces[ZONE_WIDTH + 1] = "              ";
  // t - c - 1 is 1..14 here.
  DeviceWrite(device, spaces, static_cast<int32_t>(t - c - 1), 0);
}

// The two new-line bits take precedence over PRINT_ZONE, so one trailer at most is written per
// call.
void ApplyMask(PrintDevice* device, int32_t mask) {
  if (!device) return;
  if (mask & (PRINT_NEWLINE | PRINT_NEWLINE_ALT)) DeviceWrite(device, "\r\n", 2, 0);
  else if (mask & PRINT_ZONE) PrintZone(device);
}

// Text is written before the trailer. PRINT_EVEN_EMPTY lets an empty or null string still reach
// the device, with a count of 0.
void PrintBytes(int32_t file_number, const char* bytes, int32_t length, int32_t mask) {
  PrintDevice* device = DeviceOf(file_number);
  if (bytes && length > 0) DeviceWrite(device, bytes, length, mask);
  else if (mask & PRINT_EVEN_EMPTY) DeviceWrite(device, bytes, 0, mask);
  ApplyMask(device, mask);
}

// Unlike Locate below, this passes row and column on unchecked.
int32_t LocateRoutine(int32_t row, int32_t column, int32_t cursor) {
  if (auto* hook = Runtime().hooks.locate) return hook(row, column, cursor);
  return ConsoleLocate(row, column, cursor);
}

}  // namespace

// A negative length, or a null pointer with a positive length, is dropped with result 0 before any
// hook sees it. A null pointer with length 0 passes through.
int32_t PrintBuffer(const void* bytes, int32_t length, int32_t mask) {
  if (length < 0 || (!bytes && length > 0)) return 0;
  if (auto* hook = Runtime().hooks.print_buffer) return hook(bytes, length, mask);
  return ConsolePrint(bytes, length, mask);
}

// The descriptor is released once printed. A null descriptor prints as an empty string.
void PrintString(int32_t file_number, RtString* descriptor, int32_t mask) {
  const char* bytes = descriptor ? descriptor->data : nullptr;
  PrintBytes(file_number, bytes, bytes ? StringLength(descriptor) : 0, mask);
  ReleaseTemp(descriptor);
}

// The strlen result is capped at the int32 maximum so the length cast cannot turn negative.
void PrintZString(int32_t file_number, const char* bytes, int32_t mask) {
  size_t length = bytes ? std::strlen(bytes) : 0;
  if (length > 0x7FFFFFFF) length = 0x7FFFFFFF;
  PrintBytes(file_number, bytes, static_cast<int32_t>(length), mask);
}

// Units are counted up to the first zero, with the same cap as byte strings.
void PrintWideString(int32_t file_number, const char16_t* text, int32_t mask) {
  PrintDevice* device = DeviceOf(file_number);
  int32_t length = 0;
  if (text) {
    while (length < 0x7FFFFFFF && text[length] != 0) ++length;
  }
  if (length > 0) DeviceWriteWide(device, text, length, mask);
  else if (mask & PRINT_EVEN_EMPTY) DeviceWriteWide(device, text, 0, mask);
  ApplyMask(device, mask);
}

// This writes only the trailer (new line or zone) that the mask asks for.
void PrintMask(int32_t file_number, int32_t mask) { ApplyMask(DeviceOf(file_number), mask); }

int32_t SetColor(uint32_t fg, uint32_t bg, int32_t flags) {
  if (auto* hook = Runtime().hooks.color) return hook(fg, bg, flags);
  return ConsoleColor(fg, bg, flags);
}

// Row and column are 1-based, and 0 means keep the current one. A row outside the view print area,
// or a column outside the grid width, reduces the call to cursor visibility only. For example,
// with a view print area of rows 5..20, row 3 moves nothing.
int32_t Locate(int32_t row, int32_t column, int32_t cursor, int32_t start, int32_t stop) {
  (void)start;  // accepted for the statement's full form; the cursor shape is not changed
  (void)stop;
  int32_t first = ViewPrintTop() + 1;
  int32_t last = ViewPrintBottom() + 1;
  int32_t width = 0;
  // If the grid reports 0 columns, every nonzero column is out of range.
  GridSize(&width, nullptr);
  bool bad_row = row != 0 && (row < first || row > last);
  bool bad_column = column != 0 && (column < 1 || column > width);
  if (bad_row || bad_column) return LocateRoutine(0, 0, cursor);
  int32_t result = LocateRoutine(row, column, cursor);
  // This keeps the 0-based print column in step with the new column, so zones and wrapping count
  // from there.
  if (column != 0) Runtime().screen_device.print_column = column - 1;
  return result;
}

}  // namespace kx::rt
