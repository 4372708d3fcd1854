// SPDX-License-Identifier: GPL-2.0-or-later
// Print routing through the screen device: hooks, the print column, print zones, file numbers
// without a device, colour and locate with its range checks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "runtime/print.h"
#include "runtime/runtime.h"
#include "runtime/screen_statements.h"
#include "runtime/strings.h"

namespace kx::rt {
namespace {

struct Write {
  std::string bytes;
  int32_t mask;
};
std::vector<Write> writes;
std::u16string wide_written;
struct LocateCall { int32_t row, column, cursor; };
std::vector<LocateCall> locates;

// Copies `length` bytes into a new record along with the mask. It returns `length` so the caller
// sees every byte as written.
int32_t RecordPrint(const void* text, int32_t length, int32_t mask) {
  writes.push_back({std::string(static_cast<const char*>(text) ? static_cast<const char*>(text) : "",
                                static_cast<size_t>(length)),
                    mask});
  return length;
}
// Appends the wide text to one running string and ignores the mask. Tests read the whole wide
// output at once rather than per call.
int32_t RecordPrintWide(const char16_t* text, int32_t length, int32_t) {
  wide_written.append(text, static_cast<size_t>(length));
  return length;
}
// Returns 0x1234 so the Locate cases can check that Locate hands back the hook's own result.
int32_t RecordLocate(int32_t row, int32_t column, int32_t cursor) {
  locates.push_back({row, column, cursor});
  return 0x1234;
}
// Reports a 57-column grid, so in the Locate cases column 57 is accepted and 58 is rejected.
void GridOf57By37(int32_t* columns, int32_t* rows) {
  *columns = 57;
  *rows = 37;
}
// Packs all three arguments into the result so a test can see them. For example, (14, 1, 2) gives
// 14000 + 10 + 2 = 14012.
int32_t HookColor(uint32_t fg, uint32_t bg, int32_t flags) {
  return static_cast<int32_t>(fg * 1000 + bg * 10) + flags;
}

// Routes the screen device's output into the recorder through the real hook table, and puts
// the hooks, the device and the view print area back afterwards.
class PrintTest : public ::testing::Test {
 protected:
  // Starts from an empty hook table that has only the two print hooks set. The device starts at
  // column 0 with width 0, which the cases treat as unlimited. The temp pool's free count is taken
  // here so TearDown can check that every temp string handed to a print call was released.
  void SetUp() override {
    saved_hooks_ = Runtime().hooks;
    saved_device_ = Runtime().screen_device;
    saved_top_ = view_print_top;
    saved_bottom_ = view_print_bottom;
    Runtime().hooks = ConsoleHooks{};
    Runtime().hooks.print_buffer = RecordPrint;
    Runtime().hooks.print_buffer_wide = RecordPrintWide;
    Runtime().screen_device = PrintDevice{0, 0, nullptr};
    writes.clear();
    wide_written.clear();
    locates.clear();
    free_before_ = TempPoolFreeCount();
  }
  void TearDown() override {
    EXPECT_EQ(TempPoolFreeCount(), free_before_);
    Runtime().hooks = saved_hooks_;
    Runtime().screen_device = saved_device_;
    view_print_top = saved_top_;
    view_print_bottom = saved_bottom_;
  }
  static std::string All() {
    std::string s;
    for (const Write& w : writes) s += w.bytes;
    return s;
  }
  static int32_t Column() { return Runtime().screen_device.print_column; }

  ConsoleHooks saved_hooks_{};
  PrintDevice saved_device_{};
  int32_t saved_top_ = -1, saved_bottom_ = -1;
  int32_t free_before_ = 0;
};

TEST_F(PrintTest, LiteralWithNewLineGoesThroughTheHook) {
  PrintString(0, TempString("Bitte", 5), PRINT_NEWLINE);
  // The text and its line end reach the hook as two separate calls, and the line end resets the
  // column.
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].bytes, "Bitte");
  EXPECT_EQ(writes[1].bytes, "\r\n");
  EXPECT_EQ(Column(), 0);

  PrintString(0, MakeCharString(3, 'a', 'b', 'c'), 0);
  PrintZString(0, "de", PRINT_NEWLINE_ALT);
  EXPECT_EQ(All(), "Bitte\r\nabcde\r\n");

  // The shared empty string prints nothing but the new line.
  writes.clear();
  PrintString(0, NullString(), PRINT_NEWLINE);
  EXPECT_EQ(All(), "\r\n");
  // A null string and a null C string write nothing at all, so only the earlier "\r\n" is
  // recorded.
  PrintString(0, nullptr, 0);
  PrintZString(0, nullptr, 0);
  EXPECT_EQ(writes.size(), 1u);

  // An empty write still reaches the hook when asked (to complete a pending line feed).
  PrintZString(0, "", PRINT_EVEN_EMPTY);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1].bytes, "");
  EXPECT_EQ(writes[1].mask, PRINT_EVEN_EMPTY);
}

TEST_F(PrintTest, PrintColumnFollowsTheLastLineBreak) {
  struct Case { int32_t start; int32_t width; const char* text; int32_t column; };
  // The column counts from the last "\r" or "\n". For example, 5 + "abc" gives 8, and "ab\r\ncd"
  // gives 2. On width 10, starting at 8 and adding 4 gives 12, which wraps to 2.
  const Case cases[] = {
      {5, 0, "abc", 8},   {5, 0, "ab\r\ncd", 2}, {5, 0, "abc\n", 0},
      {5, 0, "x\ry", 1},  {8, 10, "abcd", 2},    {0, 0, "", 0},
  };
  for (const Case& c : cases) {
    Runtime().screen_device = PrintDevice{c.start, c.width, nullptr};
    PrintZString(0, c.text, 0);
    EXPECT_EQ(Column(), c.column) << c.text;
  }
  // No overflow when the column runs past the 31-bit range on an unlimited device.
  Runtime().screen_device = PrintDevice{0x7FFFFFF0, 0, nullptr};
  PrintZString(0, "0123456789abcdefghij", 0);
  EXPECT_EQ(Column(), 0x7FFFFFFF);
}

TEST_F(PrintTest, PrintZones) {
  struct Case { int32_t column; int32_t width; std::string output; int32_t after; };
  // Zones are 14 columns wide. From column 13 one space reaches 14. On width 40 a zone is used
  // only while it ends within the line: from 10, zone 14 fits, giving 4 spaces. From 5 on width
  // 10, 9 spaces reach 14, which wraps to 4.
  const Case cases[] = {
      {0, 0, std::string(14, ' '), 14},
      {13, 0, " ", 14},
      {14, 0, std::string(14, ' '), 28},
      {27, 0, " ", 28},
      {20, 40, "\r\n", 0},             // the next zone (29) lies beyond 40 - 14
      {10, 40, std::string(4, ' '), 14},
      {5, 10, std::string(9, ' '), 4},  // narrow devices never force a new line
      {-20, 0, std::string(14, ' '), 14},  // a column below 0 counts as 0
  };
  for (const Case& c : cases) {
    Runtime().screen_device = PrintDevice{c.column, c.width, nullptr};
    writes.clear();
    // The empty text leaves only the zone padding in the output.
    PrintString(0, TempString("", 0), PRINT_ZONE);
    EXPECT_EQ(All(), c.output) << "column " << c.column << " width " << c.width;
    EXPECT_EQ(Column(), c.after) << "column " << c.column << " width " << c.width;
  }
  // The new line wins over the zone.
  Runtime().screen_device = PrintDevice{3, 0, nullptr};
  writes.clear();
  PrintMask(0, PRINT_ZONE | PRINT_NEWLINE);
  EXPECT_EQ(All(), "\r\n");
}

TEST_F(PrintTest, FileNumbersWithoutDeviceWriteNothingButRelease) {
  // Any file number other than 0 has no device here. All four print forms must write nothing, yet
  // TearDown still checks that their temp strings were released.
  for (int32_t file_number : {-1, 1, 3, 254, 255, -7}) {
    PrintString(file_number, MakeCharString(2, 'o', 'k'), PRINT_NEWLINE | PRINT_EVEN_EMPTY);
    PrintZString(file_number, "x", PRINT_ZONE);
    PrintWideString(file_number, u"x", PRINT_NEWLINE);
    PrintMask(file_number, PRINT_NEWLINE);
  }
  EXPECT_TRUE(writes.empty());
  EXPECT_TRUE(wide_written.empty());
}

TEST_F(PrintTest, WideTextUsesTheWideHookAndCountsUnits) {
  // "Grüße" is five UTF-16 units, so the column goes from 2 to 7.
  Runtime().screen_device.print_column = 2;
  PrintWideString(0, u"Grüße", 0);
  EXPECT_EQ(wide_written, u"Grüße");
  EXPECT_EQ(Column(), 7);
  // The line end of a wide print goes through the narrow hook.
  PrintWideString(0, u"", PRINT_NEWLINE);
  EXPECT_EQ(All(), "\r\n");
  EXPECT_EQ(Column(), 0);
}

TEST_F(PrintTest, DeviceWriteAndPrintBufferWithoutHookReachTheTerminal) {
  // A device write routine of its own takes the bytes instead of PrintBuffer.
  Runtime().screen_device.write = RecordPrint;
  Runtime().hooks.print_buffer = nullptr;
  PrintZString(0, "via device", 0);
  EXPECT_EQ(All(), "via device");
  EXPECT_EQ(Column(), 10);

  // With neither, the bytes go to standard output.
  Runtime().screen_device.write = nullptr;
  // stdout is flushed before the swap so earlier buffered output does not land in the pipe. It is
  // swapped back before reading so the read end sees EOF.
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  fflush(stdout);
  int saved_stdout = dup(STDOUT_FILENO);
  dup2(pipe_fds[1], STDOUT_FILENO);
  PrintZString(0, "Frohe", PRINT_NEWLINE);
  // A negative length or null text returns 0 and writes nothing; the pipe holds only "Frohe\r\n".
  EXPECT_EQ(PrintBuffer("x", -1, 0), 0);
  EXPECT_EQ(PrintBuffer(nullptr, 4, 0), 0);
  dup2(saved_stdout, STDOUT_FILENO);
  close(saved_stdout);
  close(pipe_fds[1]);
  char got[32] = {};
  ssize_t n = read(pipe_fds[0], got, sizeof got);
  close(pipe_fds[0]);
  EXPECT_EQ(std::string(got, n > 0 ? static_cast<size_t>(n) : 0), "Frohe\r\n");
}

TEST_F(PrintTest, SetColorGoesToTheHookOrTheTerminal) {
  // With a hook, SetColor returns the hook's value. Without one, it returns the previous colours
  // packed as fg + bg * 65536, and flag 0x1 leaves the foreground unchanged.
  Runtime().hooks.color = HookColor;
  EXPECT_EQ(SetColor(14, 1, 2), 14012);
  Runtime().hooks.color = nullptr;
  SetColor(7, 0, 0);
  EXPECT_EQ(SetColor(15, 4, 0), 7);          // previous: fg 7, bg 0
  EXPECT_EQ(SetColor(0, 2, 0x1), 15 + 4 * 65536);  // foreground not given: stays 15
  EXPECT_EQ(SetColor(0, 0, 0), 15 + 2 * 65536);
  SetColor(7, 0, 0);
}

TEST_F(PrintTest, LocateChecksTheViewPrintAreaAndWidth) {
  Runtime().hooks.locate = RecordLocate;
  Runtime().hooks.get_size = GridOf57By37;
  // Accepted positions reach the hook as given, and the column becomes column - 1; for example,
  // (12, 3) gives column 2. Rows outside 3..21, columns past 57 and negative values still call the
  // hook, but with 0, 0, and leave the column at 40. Row 0 or column 0 also leaves the column at
  // 40.
  view_print_top = 2;  // rows 3..21 (1-based)
  view_print_bottom = 20;
  struct Case { int32_t row, column; int32_t call_row, call_column; int32_t column_after; };
  const Case cases[] = {
      {0, 0, 0, 0, 40},   {12, 3, 12, 3, 2},   {3, 1, 3, 1, 0},    {21, 57, 21, 57, 56},
      {5, 0, 5, 0, 40},   {2, 5, 0, 0, 40},    {22, 5, 0, 0, 40},  {5, 58, 0, 0, 40},
      {-1, 0, 0, 0, 40},  {0, -3, 0, 0, 40},
  };
  for (const Case& c : cases) {
    locates.clear();
    Runtime().screen_device.print_column = 40;
    EXPECT_EQ(Locate(c.row, c.column, 1, 5, 7), 0x1234);
    ASSERT_EQ(locates.size(), 1u) << c.row << "," << c.column;
    EXPECT_EQ(locates[0].row, c.call_row) << c.row << "," << c.column;
    EXPECT_EQ(locates[0].column, c.call_column) << c.row << "," << c.column;
    EXPECT_EQ(locates[0].cursor, 1);
    EXPECT_EQ(Column(), c.column_after) << c.row << "," << c.column;
  }
}

}  // namespace
}  // namespace kx::rt
