// SPDX-License-Identifier: GPL-2.0-or-later
// The console on a real terminal (a tmux pane) and on files and pipes: positions, the deferred
// line feed, the view print area, colours, pages, mode 0, odd terminal sizes, a resize during
// the run, and the terminal given back at exit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "runtime/console.h"
#include "runtime/runtime.h"
#include "support/test_support.h"
#include "harness/tmux_pane.h"

namespace kx {
namespace {

using test::TmuxPane;
using Rows = std::vector<std::string>;

std::string Probe(const std::string& steps) { return std::string(KX_CONSOLE_PROBE) + " " + steps; }

// The pane's raw log once it has everything up to the closing "END": tmux copies the bytes
// through a pipe of its own, so they may arrive after the status file.
std::string RawLogThroughEnd(const TmuxPane& pane) {
  std::string raw;
  pane.WaitFor([&](const Rows&) { return (raw = pane.ReadFile("raw")).find("END") != std::string::npos; });
  return raw;
}

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n')) s.pop_back();
  return s;
}

// The colours in effect at `text` in a captured row (with escapes), replaying its SGR
// sequences: foreground 30..37 / 90..97 or 39 (default), background 40..47 / 100..107 or 49.
std::pair<int, int> ColoursAt(const std::string& row, const std::string& text) {
  int fg = 39, bg = 49;
  const size_t end = row.find(text);
  for (size_t i = 0; i < end && i < row.size(); ++i) {
    if (row[i] != '\x1b' || i + 1 >= row.size() || row[i + 1] != '[') continue;
    size_t j = i + 2;
    std::string body;
    while (j < row.size() && (std::isdigit(static_cast<unsigned char>(row[j])) || row[j] == ';')) body += row[j++];
    if (j < row.size() && row[j] == 'm') {
      std::istringstream in(body);
      for (std::string p; std::getline(in, p, ';');) {
        const int v = p.empty() ? 0 : std::stoi(p);
        if (v == 0) fg = 39, bg = 49;
        else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97) || v == 39) fg = v;
        else if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107) || v == 49) bg = v;
      }
    }
    i = j;
  }
  return {fg, bg};
}

// The command ended with status 0 and left the terminal as it found it: the same terminal
// mode, the cursor shown, and text printed after it in the terminal's own colours.
void ExpectRestored(const TmuxPane& pane) {
  ASSERT_TRUE(pane.WaitForFile("stty.after"));
  EXPECT_EQ(Trimmed(pane.ReadFile("status")), "0");
  EXPECT_EQ(pane.ReadFile("stty.before"), pane.ReadFile("stty.after"));
  std::string end_row;
  ASSERT_TRUE(pane.WaitFor(
      [&](const Rows& rows) {
        for (const std::string& r : rows)
          if (r.find("END") != std::string::npos) end_row = r;
        return !end_row.empty();
      },
      true));
  EXPECT_EQ(ColoursAt(end_row, "END"), std::make_pair(39, 49)) << "colours left set: " << end_row;
  EXPECT_EQ(pane.Cursor().substr(pane.Cursor().rfind(',') + 1), "1") << "cursor hidden";
}

TEST(TerminalTest, FullLastRowParksTheCursorUntilTheNextPrint) {
  TmuxPane pane(80, 25, Probe("L:1,1 N:top L:25,1 F:80 X:pos M:parked K P:X X:pos K"));
  ASSERT_TRUE(pane.Start());
  ASSERT_TRUE(pane.WaitForFile("parked"));
  Rows rows = pane.Capture();
  EXPECT_EQ(Trimmed(rows[0]), "top") << "nothing scrolled";
  EXPECT_EQ(rows[24].substr(0, 10), "0123456789");
  EXPECT_EQ(rows[24].size(), 80u);
  EXPECT_EQ(pane.Cursor(), "79,24,1") << "parked on the last column of the last row";
  pane.SendKeys("a");
  ASSERT_TRUE(pane.WaitFor([](const Rows& r) { return Trimmed(r[24]) == "X"; }));
  rows = pane.Capture();
  EXPECT_EQ(Trimmed(rows[0]), "") << "the deferred line feed scrolled one line";
  EXPECT_EQ(rows[23].substr(0, 10), "0123456789");
  EXPECT_EQ(pane.ReadFile("pos"), "80,25,80,25\n2,25,80,25\n");
  pane.SendKeys("a");
  ExpectRestored(pane);
}

TEST(TerminalTest, ViewPrintAreaClearsAndScrollsOnlyItsRows) {
  std::string fill;
  for (int r = 1; r <= 25; ++r) fill += " L:" + std::to_string(r) + ",1 P:row" + std::to_string(r);
  TmuxPane pane(80, 25, Probe(fill + " V:5,10 S:2 X:pos N:a N:b N:c N:d N:e N:f N:g M:done K"));
  ASSERT_TRUE(pane.Start());
  ASSERT_TRUE(pane.WaitForFile("done"));
  const Rows rows = pane.Capture();
  for (int r = 1; r <= 25; ++r) {
    if (r >= 5 && r <= 10) continue;
    EXPECT_EQ(Trimmed(rows[r - 1]), "row" + std::to_string(r)) << "row " << r << " is outside the view";
  }
  const char* in_view[] = {"b", "c", "d", "e", "f", "g"};
  for (int r = 5; r <= 10; ++r) EXPECT_EQ(Trimmed(rows[r - 1]), in_view[r - 5]) << "row " << r;
  EXPECT_EQ(pane.ReadFile("pos"), "1,5,80,25\n") << "CLS 2 puts the cursor at row 5, column 1";
  pane.SendKeys("q");
  ExpectRestored(pane);
}

TEST(TerminalTest, ConsoleColoursBecomeTerminalColours) {
  // Attribute bits 1 blue, 2 green, 4 red, 8 intense: 14 on 1 is bright yellow on blue,
  // 0 on 15 black on bright white, 4 on 2 red on green.
  TmuxPane pane(80, 25, Probe("C:14,1,0 L:3,1 P:Yel C:0,15,0 L:4,1 P:Blk C:4,2,0 L:5,1 P:Red M:done K"));
  ASSERT_TRUE(pane.Start());
  ASSERT_TRUE(pane.WaitForFile("done"));
  const Rows rows = pane.Capture(true);
  struct Case { int row; const char* text; int fg; int bg; } cases[] = {
      {3, "Yel", 93, 44}, {4, "Blk", 30, 107}, {5, "Red", 31, 42}};
  for (const Case& c : cases) {
    EXPECT_EQ(ColoursAt(rows[c.row - 1], c.text), std::make_pair(c.fg, c.bg)) << rows[c.row - 1];
  }
  pane.SendKeys("q");
  ExpectRestored(pane);
}

TEST(TerminalTest, PagesAreShownWhenMadeVisibleAndPageZeroComesBack) {
  TmuxPane pane(80, 25, Probe("L:1,1 N:page-zero G:1,-1 L:2,1 N:page-one G:-1,1 M:one K "
                              "G:0,-1 L:3,1 N:late G:-1,0 M:zero K"));
  ASSERT_TRUE(pane.Start());
  ASSERT_TRUE(pane.WaitForFile("one"));
  Rows rows = pane.Capture();
  EXPECT_EQ(Trimmed(rows[0]), "");
  EXPECT_EQ(Trimmed(rows[1]), "page-one");
  pane.SendKeys("q");
  ASSERT_TRUE(pane.WaitForFile("zero"));
  rows = pane.Capture();
  EXPECT_EQ(Trimmed(rows[0]), "page-zero");
  EXPECT_EQ(Trimmed(rows[1]), "") << "page 1's text went with it";
  EXPECT_EQ(Trimmed(rows[2]), "late") << "written to page 0 while it was hidden";
  pane.SendKeys("q");
  ExpectRestored(pane);
}

TEST(TerminalTest, ModeZeroClearsTo80x25InDefaultColoursWithTheCursorShown) {
  // A larger terminal that cannot be resized keeps its size; the console uses 80 x 25 of it.
  TmuxPane pane(100, 30, Probe("C:14,1,0 L:3,1 N:before L:1,1,0 R:64,64 Z:0 P:plain X:pos M:done K"),
                "export ZODEV=null");
  ASSERT_TRUE(pane.Start());
  ASSERT_TRUE(pane.WaitForFile("done"));
  const Rows rows = pane.Capture(true);
  EXPECT_EQ(rows[2].find("before"), std::string::npos) << "cleared";
  EXPECT_EQ(ColoursAt(rows[0], "plain"), std::make_pair(39, 49)) << "no colour left on the text: " << rows[0];
  EXPECT_EQ(pane.ReadFile("pos"), "6,1,80,25\n");
  EXPECT_EQ(pane.Cursor(), "5,0,1");
  pane.SendKeys("q");
  ExpectRestored(pane);
}

TEST(TerminalTest, OddSizesAndDumbTerminalsGiveDefinedOutput) {
  const std::string steps = "L:12,3 N:Bitte C:14,1,0 S:0 V:5,10 S:2 W:80,25 G:1,1 F:3000 G:0,0 L:1,1 X:pos";
  struct Case { int w, h; const char* setup; const char* pos; } cases[] = {
      {1, 1, "", "0,0,80,25"},             // no console: the plain path and 80 x 25
      {2, 2, "", "1,1,2,2"},
      {1000, 1000, "", "1,1,80,25"},       // the grid 80 x 25 within it
      {100, 30, "export TERM=dumb", "0,0,80,25"},
      {100, 30, "unset TERM", "1,1,80,25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " + c.setup);
    TmuxPane pane(c.w, c.h, Probe(steps), c.setup);
    ASSERT_TRUE(pane.Start(true));
    ASSERT_TRUE(pane.WaitForFile("status"));
    EXPECT_EQ(Trimmed(pane.ReadFile("status")), "0");
    EXPECT_EQ(pane.ReadFile("pos"), std::string(c.pos) + "\n");
    if (std::string(c.setup).find("dumb") != std::string::npos) {
      const std::string raw = RawLogThroughEnd(pane);
      EXPECT_EQ(raw.rfind("Bitte\r", 0), 0u) << "the text where the terminal's cursor was";
      EXPECT_EQ(raw.find("\x1b["), std::string::npos) << "no control sequence for a dumb terminal";
    }
  }
}

// Printed text never becomes a terminal command, whatever the grid: a title-setting sequence
// in the text reaches the terminal as glyphs on a drawn grid and on the plain path of a
// terminal too small or too dumb to draw on (one column, one row, WIDTH 1, TERM=dumb).
TEST(TerminalTest, PrintedEscapeSequencesStayText) {
  const std::string text = "\"$(printf 'N:<\\033]2;PWNED\\007>')\"";
  struct Case { int w, h; const char* steps; const char* setup; } cases[] = {
      {80, 25, "", ""}, {1, 1, "", ""}, {1, 10, "", ""}, {40, 1, "", ""},
      {80, 25, "W:1,25 ", ""}, {80, 25, "W:80,1 ", ""}, {80, 25, "", "export TERM=dumb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " + c.steps + c.setup);
    TmuxPane pane(c.w, c.h, Probe(std::string(c.steps) + text), c.setup);
    ASSERT_TRUE(pane.Start(true));
    ASSERT_TRUE(pane.WaitForFile("status"));
    EXPECT_EQ(Trimmed(pane.ReadFile("status")), "0");
    const std::string raw = RawLogThroughEnd(pane);
    EXPECT_EQ(raw.find("\x1b]"), std::string::npos) << "an operating-system command reached the terminal";
    EXPECT_NE(raw.find("\xE2\x86\x90]2;PWNED"), std::string::npos) << "ESC shown as its glyph";
  }
}

TEST(TerminalTest, ResizeDuringTheRunIsFollowed) {
  TmuxPane pane(80, 25, Probe("L:25,1 F:80 X:pos M:a K F:200 N:after X:pos M:b K"));
  ASSERT_TRUE(pane.Start());
  ASSERT_TRUE(pane.WaitForFile("a"));
  // Shrink the window under the running program, then let it print past the new edges.
  pane.Resize(40, 10);
  pane.SendKeys("q");
  ASSERT_TRUE(pane.WaitForFile("b"));
  const Rows rows = pane.Capture();
  EXPECT_EQ(Trimmed(rows[9]), "after");
  EXPECT_EQ(pane.ReadFile("pos"), "80,25,80,25\n40,10,40,10\n") << "parked again after the line";
  pane.SendKeys("q");
  ExpectRestored(pane);
}

// The whole program on a machine without a display: every driver fails, so the prompt goes
// to the terminal at rows 12, 13 and 15 in the colours its statements give there (black on
// bright white: the colour numbers are taken modulo 16), the overprint turns it white on
// white, and a key ends the program with the terminal as it was.
TEST(TerminalTest, ProgramWithoutDisplayPromptsOnTheTerminalAndEndsOnAKey) {
  TmuxPane pane(80, 25, KX_PROGRAM_PATH, "unset DISPLAY ZODEV");
  ASSERT_TRUE(pane.Start(true));
  struct Line { int row, column; std::string text, word; } lines[] = {
      {12, 3, "Bitte", "Bitte"}, {13, 3, "  Warten ...", "Warten"}, {15, 2, "Ton einschalten", "Ton"}};
  const auto shows_prompt = [&](const Rows& rows, std::pair<int, int> colours) {
    for (const Line& l : lines) {
      if (ColoursAt(rows[l.row - 1], l.word) != colours) return false;
    }
    return true;
  };
  ASSERT_TRUE(pane.WaitFor([&](const Rows& rows) { return shows_prompt(rows, {97, 107}); }, true))
      << "overprinted white on white";
  const Rows after = pane.Capture();
  for (const Line& l : lines) EXPECT_EQ(after[l.row - 1].substr(l.column - 1, l.text.size()), l.text);

  // What the terminal showed before the overprint: the output up to the overprint's colour,
  // replayed into a terminal of the same size.
  std::string raw;
  ASSERT_TRUE(pane.WaitFor([&](const Rows&) { return (raw = pane.ReadFile("raw")).find("\x1b[97;107m") != std::string::npos; }));
  std::ofstream(pane.dir() + "/before") << raw.substr(0, raw.find("\x1b[97;107m"));
  TmuxPane replay(80, 25, "cat " + pane.dir() + "/before; printf '\\033[25;1H'");
  ASSERT_TRUE(replay.Start());
  ASSERT_TRUE(replay.WaitForFile("status"));
  ASSERT_TRUE(replay.WaitFor([&](const Rows& rows) { return shows_prompt(rows, {30, 107}); }, true))
      << "black on bright white before the overprint";
  const Rows before = replay.Capture();
  for (const Line& l : lines) EXPECT_EQ(before[l.row - 1].substr(l.column - 1, l.text.size()), l.text);

  pane.SendKeys("x");
  ExpectRestored(pane);
}

// Output that is not a terminal: the bytes as printed, carriage returns, line feeds and tabs
// included, no control sequences, sizes 80 x 25; a pipe closed early and a closed standard
// output end nothing but the output.
TEST(TerminalTest, FilesPipesAndClosedOutputGetPlainBytesOrNothing) {
  const std::string dir = test::MakeTempDir("plain");
  const std::string file = dir + "/out";
  const std::string steps = "C:14,1,0 L:3,3 N:ab 'P:c\td' S:0 G:1,1 W:40,0 X:" + dir + "/pos";
  ASSERT_EQ(std::system((Probe(steps) + " > " + file).c_str()), 0);
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str(), "ab\r\nc\td");
  std::ifstream pos(dir + "/pos");
  std::string line;
  std::getline(pos, line);
  EXPECT_EQ(line, "0,0,80,25");

  ASSERT_EQ(std::system(("bash -c '" + Probe("N:x F:300000 N:y") + " | head -c 1 > /dev/null; exit ${PIPESTATUS[0]}'").c_str()), 0)
      << "a closed pipe must not end the program by SIGPIPE";
  ASSERT_EQ(std::system((Probe("N:x B N:y") + " > /dev/null").c_str()), 0);
  ASSERT_EQ(std::system((Probe("N:x") + " >&-").c_str()), 0);
}

// In-process: what the colour statement answers does not depend on a terminal.
TEST(TerminalTest, ColourAnswersThePreviousPair) {
  rt::ResetConsoleState();
  EXPECT_EQ(rt::ConsoleColor(14, 1, 0), 7);
  EXPECT_EQ(rt::ConsoleColor(0, 0, 3), 14 + 1 * 65536) << "flags 3 keep both";
  EXPECT_EQ(rt::ConsoleColor(0xFF0000, 0xFFFFFF, 0), 14 + 1 * 65536);
  EXPECT_EQ(rt::ConsoleColor(0, 0, 1), 0 + 15 * 65536) << "colours are masked to 4 bits";
  rt::ResetConsoleState();
}

}  // namespace
}  // namespace kx
