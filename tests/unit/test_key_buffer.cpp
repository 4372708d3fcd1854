// SPDX-License-Identifier: GPL-2.0-or-later
// The key buffer and the key reading of a graphics mode on the "Null" driver: ring rules, the
// strings of GfxInkey, the line editors fed through the real buffer, the key tests of the
// graphics sleep, and the system's close notification arriving as QUIT_KEY.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <initializer_list>
#include <string>
#include <vector>

#include "gfx/key_buffer.h"
#include "gfx/line_input.h"
#include "gfx/screen.h"
#include "gfx/text_console.h"
#include "runtime/keys.h"
#include "runtime/line_edit.h"
#include "runtime/runtime.h"
#include "runtime/strings.h"
#include "support/gfx_fixture.h"

namespace kx::gfx {
namespace {

constexpr int32_t kLeft = 0x4BFF, kHome = 0x47FF, kEnd = 0x4FFF, kDelete = 0x53FF;
constexpr int32_t kUp = 0x48FF, kF1 = 0x3BFF;

class KeyBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    key_buffer = {};
    ASSERT_EQ(mode_.result(), 0);
    GfxCls(GFX_CLS_DEFAULT);
    GfxLocate(1, 1, -1);
  }
  void TearDown() override { key_buffer = {}; }

  static void Put(std::initializer_list<int32_t> codes) {
    ScreenLock();
    for (int32_t c : codes) KeyBufferPut(c);
    ScreenUnlock();
  }
  // Takes the next key as GfxInkey's string and releases the temporary.
  static std::string InkeyText() {
    rt::RtString* s = GfxInkey();
    std::string text(s->data ? s->data : "", rt::StringLength(s));
    rt::ReleaseTemp(s);
    return text;
  }
  // The characters of text row `row` (1-based), trailing blanks removed.
  static std::string Row(int32_t row) {
    std::string text;
    int32_t columns = 0;
    GfxGetSize(&columns, nullptr);
    for (int32_t c = 1; c <= columns; ++c) text += static_cast<char>(GfxReadCell(c, row, 0));
    return text.erase(text.find_last_not_of(' ') + 1);
  }

  test::NullMode mode_{302, 460, 24};
};

TEST_F(KeyBufferTest, SixteenPutsKeepTheLastFifteenOldestFirst) {
  for (int32_t c = 1; c <= 16; ++c) Put({c});
  for (int32_t c = 2; c <= 16; ++c) EXPECT_EQ(KeyBufferGet(), c);
  EXPECT_EQ(KeyBufferGet(), 0);
}

TEST_F(KeyBufferTest, KeyHitLeavesTheKeyAndReadsClearTheArrivalFlag) {
  Put({'a', 'b'});
  EXPECT_EQ(GfxKeyHit(), 1);
  EXPECT_EQ(GfxKeyHit(), 1);
  EXPECT_EQ(key_buffer.key_arrived, 1);
  EXPECT_EQ(InkeyText(), "a");
  EXPECT_EQ(TestKeyArrived(), 0);  // "b" still waits, but the read cleared the flag
  EXPECT_EQ(GfxKeyHit(), 1);
  EXPECT_EQ(InkeyText(), "b");
  EXPECT_EQ(GfxKeyHit(), 0);
  EXPECT_EQ(InkeyText(), "");
}

TEST_F(KeyBufferTest, InkeyStringsOfEveryKind) {
  struct Case {
    int32_t code;
    std::string text;
  };
  const Case cases[] = {
      {97, "a"},          {132, "\x84"},        {kUp, "\xFFH"},       {kF1, "\xFF;"},
      {rt::QUIT_KEY, "\xFFk"}, {256, "\xFFk"},  {257, "\xFFH"},       {261, "\xFFR"},
      {266, "\xFFQ"},     {267, "\xFF\x3B"},    {276, "\xFF\x44"},    {5000, "\xFF\x44"},
  };
  for (const Case& c : cases) {
    Put({c.code});
    EXPECT_EQ(InkeyText(), c.text) << c.code;
  }
}

TEST_F(KeyBufferTest, GetkeyWaitsForTheNextCode) {
  Put({kF1, 'z'});
  EXPECT_EQ(GfxGetkey(), kF1);
  EXPECT_EQ(rt::Getkey(), 'z');  // through the console hook
}

TEST_F(KeyBufferTest, LineEditKeySequences) {
  struct Case {
    const char* name;
    std::vector<int32_t> keys;  // ends with Enter
    std::string line;
  };
  const Case cases[] = {
      {"insert before the last", {'a', 'b', kLeft, 'X', 13}, "aXb"},
      {"Esc empties", {'a', 'b', 'c', 27, 'd', 13}, "d"},
      {"Delete at the end only beeps", {'a', 'b', kDelete, 13}, "ab"},
      {"Delete under the cursor", {'a', 'b', 'c', kHome, kDelete, kEnd, 'd', 13}, "bcd"},
      {"Tab at position 3 inserts 5 spaces", {'a', 'b', 'c', 9, 'x', 13}, "abc     x"},
      {"Backspace at the start does nothing", {8, 'a', kHome, 8, 'b', 13}, "ba"},
      {"Backspace deletes before the cursor", {'a', 'b', 'c', kLeft, 8, 13}, "ac"},
      {"line feed ends too; extended keys are ignored", {'q', kF1, 10}, "q"},
  };
  for (bool block : {true, false}) {
    for (const Case& c : cases) {
      GfxCls(GFX_CLS_DEFAULT);
      GfxLocate(3, 5, -1);
      ScreenLock();
      for (int32_t k : c.keys) KeyBufferPut(k);
      ScreenUnlock();
      rt::RtString line{};
      ASSERT_TRUE(rt::LineEdit(&line, block)) << c.name;
      EXPECT_EQ(std::string(line.data ? line.data : "", rt::StringLength(&line)), c.line) << c.name;
      // The screen shows the line where it started, without the cursor mark or leftovers.
      EXPECT_EQ(Row(3), std::string(4, ' ') + c.line) << c.name << " block " << block;
      EXPECT_EQ(GfxGetX(), 5 + static_cast<int32_t>(c.line.size())) << c.name;
      rt::StringAssign(&line, rt::DESCRIPTOR_SIZE, nullptr, 0, false, false);
    }
  }
}

TEST_F(KeyBufferTest, LineEditWrapsAndScrollsAtTheBottom) {
  int32_t columns = 0, rows = 0;
  GfxGetSize(&columns, &rows);
  GfxLocate(rows, columns - 2, -1);
  Put({'1', '2', '3', '4', '5', kUp, 'U', 13});
  rt::RtString line{};
  ASSERT_TRUE(rt::LineEdit(&line, true));
  // Up does nothing on the first grid row of the input.
  EXPECT_EQ(std::string(line.data, rt::StringLength(&line)), "12345U");
  EXPECT_EQ(Row(rows - 1), std::string(columns - 3, ' ') + "123");
  EXPECT_EQ(Row(rows), "45U");
  rt::StringAssign(&line, rt::DESCRIPTOR_SIZE, nullptr, 0, false, false);

  // Text that filled the bottom row leaves its line feed deferred: the input starts below it.
  GfxLocate(rows, 1, -1);
  const std::string full(columns, 'p');
  GfxPrintBuffer(full.data(), columns, 0);
  Put({'z', 13});
  ASSERT_TRUE(rt::LineEdit(&line, true));
  EXPECT_EQ(Row(rows - 1), full);
  EXPECT_EQ(Row(rows), "z");
  rt::StringAssign(&line, rt::DESCRIPTOR_SIZE, nullptr, 0, false, false);
}

TEST_F(KeyBufferTest, LineInputPrintsThePromptAndAssignsTheLine) {
  Put({'a', 'b', kLeft, 'X', 13});
  rt::RtString target{};
  EXPECT_EQ(GfxLineInput(rt::TempStringZ("Name"), &target, rt::DESCRIPTOR_SIZE, 0x1), 0);
  EXPECT_EQ(std::string(target.data, rt::StringLength(&target)), "aXb");
  EXPECT_EQ(Row(1), "Name? aXb");
  EXPECT_EQ(GfxGetY(), 2);  // ended with a new line
  rt::StringAssign(&target, rt::DESCRIPTOR_SIZE, nullptr, 0, false, false);

  Put({132, 'x', 13});  // a with diaeresis in code page 437
  char16_t wide[8] = {u'#', u'#', u'#', u'#'};
  EXPECT_EQ(GfxLineInputWide(nullptr, wide, 8, 0x2), 0);
  EXPECT_EQ(std::u16string(wide), u"\u00E4x");
  EXPECT_EQ(GfxGetY(), 2);  // no new line asked for

  Put({'1', '2', '3', '4', 13});
  char16_t small[3];
  EXPECT_EQ(GfxLineInputWide(nullptr, small, 3, 0), 0);
  EXPECT_EQ(std::u16string(small), u"12");  // cut to the buffer, zero-terminated
}

TEST_F(KeyBufferTest, ReadStringEchoesWithABlockAndKeepsTheSizeLimit) {
  Put({'h', 'i', 8, 'o', kUp, 7, 'x', 'y', 13});
  char buffer[4] = {'?', '?', '?', '?'};
  EXPECT_EQ(GfxReadString(buffer, 4), 3);
  EXPECT_STREQ(buffer, "hox");  // "y" did not fit
  EXPECT_EQ(Row(1), "hox");     // the block is erased at the end
  EXPECT_EQ(GfxReadString(nullptr, 4), 0);
}

TEST_F(KeyBufferTest, SleepTestsForKeysOnlyFromAHundredMilliseconds) {
  using Clock = std::chrono::steady_clock;
  Put({'k'});
  rt::SleepMs(50);  // a short pause never tests: the flag survives
  EXPECT_EQ(key_buffer.key_arrived, 1);
  const auto start = Clock::now();
  rt::SleepMs(3000);  // the flag is seen at the first test
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2000));
  EXPECT_EQ(key_buffer.key_arrived, 0);
  EXPECT_EQ(GfxKeyHit(), 1);  // the key itself stays for Inkey
  Put({'l'});
  rt::SleepMs(-1);  // returns because a key arrived
  EXPECT_EQ(InkeyText(), "k");
}

TEST_F(KeyBufferTest, TerminationSignalArrivesAsTheCloseKey) {
  ASSERT_EQ(raise(SIGTERM), 0);  // the mode set made SIGTERM a close request
  rt::SleepMs(-1);               // ends on it, as on any key
  EXPECT_EQ(InkeyText(), "\xFFk");
  EXPECT_EQ(InkeyText(), "");
}

}  // namespace
}  // namespace kx::gfx
