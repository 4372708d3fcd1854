// SPDX-License-Identifier: GPL-2.0-or-later
// Runs the console statements named on its command line against the terminal, one argument
// per statement, then ends through the runtime (exit handlers included):
//   L:row,col[,cursor]  locate          P:text  print           N:text  print with new line
//   F:n                 print n digits  C:fg,bg,flags  colour   S:mode  clear screen
//   V:top,bottom        view print      W:cols,rows  text grid   G:work,visible  pages
//   Z:0                 screen mode 0   R:w,h   graphics mode w x h   X:file  append "column,row,pages" to file
//   K                   wait for a key  M:file  create file (a step reached)
//   B                   write to standard output after closing it (must not end the program)
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "gfx/screen.h"
#include "runtime/console.h"
#include "runtime/keys.h"
#include "runtime/print.h"
#include "runtime/runtime.h"
#include "runtime/screen_statements.h"
#include "runtime/strings.h"

namespace rt = kx::rt;

namespace {

int Num(const char*& p) {
  int v = static_cast<int>(std::strtol(p, const_cast<char**>(&p), 0));
  if (*p == ',') ++p;
  return v;
}

void Run(const char* arg) {
  const char op = arg[0];
  const char* p = arg[1] == ':' ? arg + 2 : arg + 1;
  switch (op) {
    case 'L': {
      int row = Num(p), col = Num(p), cursor = *p ? Num(p) : -1;
      rt::Locate(row, col, cursor, 0, 0);
      break;
    }
    case 'P': rt::PrintZString(0, p, 0); break;
    case 'N': rt::PrintZString(0, p, rt::PRINT_NEWLINE); break;
    case 'F': {
      std::string s;
      for (int i = 0, n = Num(p); i < n; ++i) s += static_cast<char>('0' + i % 10);
      rt::PrintZString(0, s.c_str(), 0);
      break;
    }
    case 'C': {
      int fg = Num(p), bg = Num(p), flags = Num(p);
      rt::SetColor(static_cast<uint32_t>(fg), static_cast<uint32_t>(bg), flags);
      break;
    }
    case 'S': rt::ClearScreen(Num(p)); break;
    case 'V': {
      int top = Num(p), bottom = Num(p);
      rt::ViewPrint(top, bottom, 1);
      break;
    }
    case 'W': {
      int cols = Num(p), rows = Num(p);
      rt::SetTextGrid(cols, rows);
      break;
    }
    case 'G': {
      int work = Num(p), visible = Num(p);
      rt::SetPages(work, visible);
      break;
    }
    case 'Z': kx::gfx::ScreenMode(Num(p), 0, 0, 0, 0); break;
    case 'R': {
      int w = Num(p), h = Num(p);
      kx::gfx::ScreenRes(w, h, 32, 0, 0, 0);
      break;
    }
    case 'X': {
      int32_t c = 0, r = 0, w = 0, h = 0;
      rt::ConsoleGetXY(&c, &r);
      rt::ConsoleGetSize(&w, &h);
      if (FILE* f = std::fopen(p, "a")) {
        std::fprintf(f, "%d,%d,%d,%d\n", c, r, w, h);
        std::fclose(f);
      }
      break;
    }
    case 'K':
      for (;;) {
        rt::RtString* key = rt::Inkey();
        const bool none = rt::StringCompare(key, -1, "", 0) == 0;
        if (!none) break;
        rt::SleepMs(5);
      }
      break;
    case 'M':
      if (FILE* f = std::fopen(p, "w")) std::fclose(f);
      break;
    case 'B':
      close(STDOUT_FILENO);
      rt::PrintZString(0, "after close", rt::PRINT_NEWLINE);
      break;
    default: std::fprintf(stderr, "console_probe: unknown step %s\n", arg); std::exit(2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Whatever the caller ignores: a broken pipe must be survived by the console itself.
  std::signal(SIGPIPE, SIG_DFL);
  rt::RunStartupList();
  rt::RuntimeInit(argc, argv, 0);
  for (int i = 1; i < argc; ++i) Run(argv[i]);
  rt::RuntimeEnd(0);
}
