// SPDX-License-Identifier: GPL-2.0-or-later
// The console on the terminal: VT sequences for cursor position, the 16 console colours,
// clearing and scrolling (the view print area is the scroll region), pages 1..3 kept in memory
// and shown on the alternate screen. Standard output that is not a terminal gets plain bytes.
// The terminal is never asked anything (no cursor or size reports): a terminal that does not
// answer would stall the program, so the cursor lives in our own state.
#include "runtime/console.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <strings.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/beep.h"
#include "runtime/code_page_437.h"
#include "runtime/runtime.h"
#include "runtime/screen_statements.h"
#include "runtime/text_engine.h"
#include "runtime/wide_text.h"

namespace kx::rt {

namespace {

constexpr int32_t NO_CLS_MODE = static_cast<int32_t>(0xFFFF0000u);
constexpr int32_t PAGE_COUNT = 4;
constexpr int32_t DEFAULT_ATTRIBUTE = 0x07;
// A page larger than this many cells cannot be kept (a terminal reporting 65535 x 65535).
constexpr int64_t MAX_PAGE_CELLS = int64_t{16} << 20;


struct Cell {
  uint8_t code;
  uint8_t attr;
  uint8_t touched;  // page 0 only: changed while another page was shown
};

// One screen buffer. Page 0 is the terminal itself; its cells are a shadow that lets it be
// repainted after another page was shown.
struct Page {
  std::unique_ptr<Cell[]> cells;
  int32_t w = 0, h = 0;
  int32_t x = 0, y = 0;  // cursor in buffer coordinates
  bool cursor_visible = true;
  bool exists = false;
};

struct Geometry {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct ConsoleState {
  bool started = false;
  bool tty = false;           // standard output is a terminal, whatever it can do
  bool terminal = false;      // standard output is a terminal we draw on
  bool utf8 = true;           // the terminal takes UTF-8 (else only ASCII is sent)
  bool dead = false;          // standard output failed for good (closed, broken pipe)
  bool geometry_frozen = false;
  Geometry geometry;
  Page pages[PAGE_COUNT];
  int32_t work_page = 0;
  int32_t visible_page = 0;
  int32_t fg = 7, bg = 0;
  bool lf_pending = false;
  // What the terminal was last told; -1 unknown.
  int32_t shown_attr = -1;
  bool shown_cursor_visible = true;
  bool region_set = false;
  int32_t region_top = 0, region_bottom = 0;
  bool alternate_screen = false;
  bool touched_terminal = false;  // anything beyond plain text was sent
};

ConsoleState state;
bool exit_handler_registered = false;

// ---------------------------------------------------------------------------------------------
// Output

// write() that never raises SIGPIPE: the signal is blocked on this thread for the call and a
// SIGPIPE that the call itself caused is taken off the pending set again, so a closed pipe is
// an EPIPE result and nothing more. The process's disposition of SIGPIPE is left alone (the
// radio's sockets and anything else keep theirs).
ssize_t WriteQuiet(int fd, const void* data, size_t n) {
  sigset_t pipe_set, old_mask, pending;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_mask);
  sigemptyset(&pending);
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  const ssize_t result = write(fd, data, n);
  const int error = errno;
  // A pipe whose reader goes away in the middle of a write raises the signal even though the
  // write returns the part it got through.
  sigemptyset(&pending);
  sigpending(&pending);
  if (!was_pending && sigismember(&pending, SIGPIPE) == 1) {
    const timespec zero{};
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  errno = error;
  return result;
}

// Writes all bytes; the byte count of the last write, or -1. A closed or broken output is
// marked dead and never written again; a full non-blocking output waits at most one second.
int32_t WriteAll(const char* p, size_t n) {
  if (state.dead) return -1;
  ssize_t last = 0;
  while (n > 0) {
    const ssize_t r = WriteQuiet(STDOUT_FILENO, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd pfd{STDOUT_FILENO, POLLOUT, 0};
      if (poll(&pfd, 1, 1000) > 0) continue;
      return -1;
    }
    if (r <= 0) {
      if (r == 0 || errno == EPIPE || errno == EBADF || errno == EIO || errno == EINVAL) state.dead = true;
      return -1;
    }
    p += r;
    n -= static_cast<size_t>(r);
    last = r;
  }
  return static_cast<int32_t>(last);
}

void AppendNumber(std::string& out, int32_t v) {
  char buf[16];
  const int len = std::snprintf(buf, sizeof buf, "%d", v);
  out.append(buf, static_cast<size_t>(len));
}

void AppendCup(std::string& out, int32_t x, int32_t y) {
  out += "\x1b[";
  AppendNumber(out, y + 1);
  out += ';';
  AppendNumber(out, x + 1);
  out += 'H';
}

// Console attribute bits 1 blue, 2 green, 4 red, 8 intense; the terminal's colour numbers run
// red 1, green 2, blue 4. Attribute 7 (grey on black, the console's start) is the terminal's
// own default colours, so plain text keeps the colours the user has chosen.
void AppendAttr(std::string& out, int32_t attr) {
  if (state.shown_attr == attr) return;
  state.shown_attr = attr;
  if (attr == DEFAULT_ATTRIBUTE) {
    out += "\x1b[0m";
    return;
  }
  const auto ansi = [](int32_t n) { return ((n & 4) ? 1 : 0) | ((n & 2) ? 2 : 0) | ((n & 1) ? 4 : 0); };
  const int32_t f = attr & 15, b = (attr >> 4) & 15;
  out += "\x1b[";
  AppendNumber(out, ((f & 8) ? 90 : 30) + ansi(f));
  out += ';';
  AppendNumber(out, ((b & 8) ? 100 : 40) + ansi(b));
  out += 'm';
  state.touched_terminal = true;
}

void AppendCursorVisible(std::string& out, bool visible) {
  if (state.shown_cursor_visible == visible) return;
  state.shown_cursor_visible = visible;
  out += visible ? "\x1b[?25h" : "\x1b[?25l";
  state.touched_terminal = true;
}

// The byte as the terminal shows it: code page 437 in UTF-8. Without UTF-8 only printable
// ASCII goes out as it is, anything else as "?". No control byte ever reaches the terminal.
void AppendGlyph(std::string& out, uint8_t byte) {
  if (byte >= 0x20 && byte < 0x7F) {
    out += static_cast<char>(byte);
    return;
  }
  if (!state.utf8) {
    out += byte == 0 ? ' ' : '?';
    return;
  }
  const uint32_t cp = byte == 0 ? 0x20 : UnicodeOfCp437(byte);  // 0 shows a blank
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void Send(const std::string& out) {
  if (!out.empty()) WriteAll(out.data(), out.size());
}

// The plain byte path on a terminal that is not drawn on (no size, a grid of one row or
// column, TERM=dumb): the text goes out in order, but only carriage return, line feed, tab,
// backspace and the bell pass as they are; every other control byte, and every byte above
// ASCII, is shown as its glyph. Printed text never becomes a terminal command.
int32_t WritePlainText(const uint8_t* bytes, int32_t count) {
  std::string out;
  int32_t result = 0;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t b = bytes[i];
    if (b == '\r' || b == '\n' || b == '\t' || b == '\b' || b == '\a') out += static_cast<char>(b);
    else AppendGlyph(out, b);
    if (out.size() >= 4096 || i + 1 == count) {
      result = WriteAll(out.data(), out.size());
      if (result < 0) return result;
      out.clear();
    }
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// Terminal state given back at exit

void RestoreTerminal() {
  if (!state.started || !state.terminal || state.dead || !state.touched_terminal) return;
  std::string out;
  bool cursor_moved = false;
  if (state.alternate_screen) {
    out += "\x1b[?1049l";
    state.alternate_screen = false;
    cursor_moved = true;
  }
  if (state.region_set) {
    out += "\x1b[r";
    state.region_set = false;
    cursor_moved = true;
  }
  if (state.shown_attr != DEFAULT_ATTRIBUTE) {
    out += "\x1b[0m";
    state.shown_attr = DEFAULT_ATTRIBUTE;
  }
  if (!state.shown_cursor_visible) {
    out += "\x1b[?25h";
    state.shown_cursor_visible = true;
  }
  if (cursor_moved) AppendCup(out, state.pages[0].x, state.pages[0].y);
  // A line feed still deferred is made now, so that whatever the terminal shows next starts
  // on a line of its own rather than on the parked last column.
  if (state.lf_pending && state.visible_page == 0) {
    out += "\r\n";
    state.lf_pending = false;
  }
  Send(out);
}

void NoteTerminalChanged() {
  state.touched_terminal = true;
  if (!exit_handler_registered) {
    exit_handler_registered = true;
    RegisterExitHandler(RestoreTerminal);
  }
}

// ---------------------------------------------------------------------------------------------
// Geometry and pages

bool LocaleIsUtf8() {
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const char* name : names) {
    const char* v = std::getenv(name);
    if (v && *v) {
      if (strcasestr(v, "UTF-8") || strcasestr(v, "UTF8")) return true;
      // "C" and "POSIX" say nothing about the terminal; current terminals take UTF-8.
      return std::strcmp(v, "C") == 0 || std::strcmp(v, "POSIX") == 0;
    }
  }
  return true;
}

bool ReadTerminalSize(int32_t* columns, int32_t* rows) {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
  *columns = ws.ws_col;
  *rows = ws.ws_row;
  return true;
}

bool Present() {
  const Geometry& g = state.geometry;
  return state.terminal && !state.dead && g.left != g.right && g.top != g.bottom;
}

int32_t GeometryWidth() { return state.geometry.right - state.geometry.left + 1; }
int32_t GeometryHeight() { return state.geometry.bottom - state.geometry.top + 1; }

// Gives a page w x h cells, keeping what overlaps; false when the cells cannot be had.
bool SizePage(Page& p, int32_t w, int32_t h) {
  if (p.cells && p.w == w && p.h == h) return true;
  if (w <= 0 || h <= 0 || int64_t{w} * h > MAX_PAGE_CELLS) return false;
  std::unique_ptr<Cell[]> cells(new (std::nothrow) Cell[static_cast<size_t>(w) * static_cast<size_t>(h)]);
  if (!cells) return false;
  for (int64_t i = 0; i < int64_t{w} * h; ++i) cells[i] = {' ', DEFAULT_ATTRIBUTE, 0};
  if (p.cells) {
    for (int32_t y = 0; y < std::min(h, p.h); ++y)
      std::memcpy(&cells[static_cast<size_t>(y) * w], &p.cells[static_cast<size_t>(y) * p.w],
                  static_cast<size_t>(std::min(w, p.w)) * sizeof(Cell));
  }
  p.cells = std::move(cells);
  p.w = w;
  p.h = h;
  return true;
}

void ClampCursor(Page& p) {
  const Geometry& g = state.geometry;
  p.x = std::clamp(p.x, g.left, std::max(g.left, g.right));
  p.y = std::clamp(p.y, g.top, std::max(g.top, g.bottom));
}

// Every page that exists follows the rectangle's size; a page whose cells cannot be had
// keeps none and is drawn as blanks.
void FollowGeometry() {
  for (Page& p : state.pages) {
    if (p.exists && !SizePage(p, GeometryWidth(), GeometryHeight())) {
      p.cells.reset();
      p.w = p.h = 0;
    }
    ClampCursor(p);
  }
}

void ReadGeometry() {
  int32_t c = 0, r = 0;
  Geometry g;
  if (state.terminal && ReadTerminalSize(&c, &r)) g = {0, 0, c - 1, r - 1};
  const bool changed = g.right != state.geometry.right || g.bottom != state.geometry.bottom;
  state.geometry = g;
  if (changed) FollowGeometry();
}

// Every operation starts here: the first sets the console up, the others follow the
// terminal's size (a resize while running) until a text grid has been chosen.
void Start() {
  if (state.started) {
    if (!state.geometry_frozen) ReadGeometry();
    return;
  }
  state.started = true;
  const char* term = std::getenv("TERM");
  // A "dumb" terminal takes no control sequences: it gets the plain bytes like a file.
  state.tty = isatty(STDOUT_FILENO) == 1;
  state.terminal = state.tty && !(term && std::strcmp(term, "dumb") == 0);
  state.utf8 = LocaleIsUtf8();
  Page& p0 = state.pages[0];
  p0.exists = true;
  ReadGeometry();
  SizePage(p0, GeometryWidth(), GeometryHeight());
  // Where the terminal's cursor is is not asked; output that comes before any positioning
  // starts on the last row, where a shell's output would continue.
  p0.x = state.geometry.left;
  p0.y = state.geometry.bottom;
}

Page& WorkPage() { return state.pages[state.work_page]; }
bool WorkShown() { return state.work_page == state.visible_page && Present(); }

Cell* CellAt(Page& p, int32_t x, int32_t y) {
  const int32_t cx = x - state.geometry.left, cy = y - state.geometry.top;
  if (!p.cells || cx < 0 || cy < 0 || cx >= p.w || cy >= p.h) return nullptr;
  return &p.cells[static_cast<size_t>(cy) * p.w + cx];
}

void SetCell(Page& p, int32_t x, int32_t y, uint8_t code, uint8_t attr, bool shown) {
  if (Cell* c = CellAt(p, x, y)) *c = {code, attr, static_cast<uint8_t>(&p == &state.pages[0] && !shown)};
}

int32_t CurrentAttr() { return state.fg + state.bg * 16; }

// Blanks columns left..right of rows first..last in the given attribute.
void ClearRows(Page& p, bool shown, int32_t left, int32_t right, int32_t first, int32_t last, int32_t attr,
               std::string& out) {
  for (int32_t y = first; y <= last; ++y)
    for (int32_t x = left; x <= right; ++x) SetCell(p, x, y, ' ', static_cast<uint8_t>(attr), shown);
  if (!shown) return;
  AppendAttr(out, attr);
  for (int32_t y = first; y <= last; ++y) {
    AppendCup(out, left, y);
    out += "\x1b[";
    AppendNumber(out, right - left + 1);
    out += 'X';
  }
}

// Draws cells x0..x1 of row y of page p; with only_touched, just the runs changed while
// hidden.
void DrawRow(Page& p, int32_t y, int32_t x0, int32_t x1, bool only_touched, std::string& out) {
  int32_t x = x0;
  while (x <= x1) {
    Cell* c = CellAt(p, x, y);
    if (only_touched && (!c || !c->touched)) {
      ++x;
      continue;
    }
    AppendCup(out, x, y);
    for (; x <= x1; ++x) {
      Cell* d = CellAt(p, x, y);
      if (only_touched && (!d || !d->touched)) break;
      AppendAttr(out, d ? d->attr : DEFAULT_ATTRIBUTE);
      AppendGlyph(out, d ? d->code : ' ');
      if (d) d->touched = 0;
    }
  }
}

void ShowCursorOf(const Page& p, std::string& out) {
  AppendCup(out, p.x, p.y);
  AppendCursorVisible(out, p.cursor_visible);
}

// Puts page `index` on the terminal: pages 1..3 are drawn whole on the alternate screen; page 0
// is the normal screen, which the terminal kept, with the cells changed meanwhile redrawn.
void ShowPage(int32_t index) {
  if (!Present()) return;
  NoteTerminalChanged();
  std::string out;
  const Geometry& g = state.geometry;
  Page& p = state.pages[index];
  if (state.region_set) {
    out += "\x1b[r";
    state.region_set = false;
  }
  if (index == 0) {
    if (state.alternate_screen) out += "\x1b[?1049l";
    state.alternate_screen = false;
    for (int32_t y = g.top; y <= g.bottom; ++y) DrawRow(p, y, g.left, g.right, true, out);
  } else {
    if (!state.alternate_screen) out += "\x1b[?1049h";
    state.alternate_screen = true;
    for (int32_t y = g.top; y <= g.bottom; ++y) DrawRow(p, y, g.left, g.right, false, out);
  }
  ShowCursorOf(p, out);
  Send(out);
}

// The print's TextWindow state.
struct PrintState {
  Page* page;
  bool shown;
};

}  // namespace

// ---------------------------------------------------------------------------------------------

void ResetConsoleState() {
  RestoreTerminal();
  state = ConsoleState{};
}

bool ConsolePresent() {
  Start();
  return Present();
}

void ConsoleGetSize(int32_t* columns, int32_t* rows) {
  Start();
  const bool present = Present();
  if (columns) *columns = present ? GeometryWidth() : 80;
  if (rows) *rows = present ? GeometryHeight() : 25;
}

int32_t ConsoleWidth(int32_t columns, int32_t rows) {
  Start();
  if (!Present()) return 0;
  if (columns < 1 && rows < 1) return GeometryWidth() + GeometryHeight() * 65536;
  if (columns < 1) columns = GeometryWidth();
  if (rows < 1) rows = GeometryHeight();
  columns = std::min(columns, 0xFFFF);
  rows = std::min(rows, 0xFFFF);

  // Ask for the new size where the terminal can be resized (the xterm window operation; other
  // terminals ignore it) and give it a moment to happen. The largest window is what the
  // terminal then has: a terminal that keeps its size keeps the rectangle within it.
  int32_t have_c = 0, have_r = 0;
  if (!ReadTerminalSize(&have_c, &have_r)) return 0;
  if (have_c != columns || have_r != rows) {
    std::string out = "\x1b[8;";
    AppendNumber(out, rows);
    out += ';';
    AppendNumber(out, columns);
    out += 't';
    Send(out);
    for (int i = 0; i < 10; ++i) {
      const timespec step{0, 10 * 1000 * 1000};
      nanosleep(&step, nullptr);
      if (!ReadTerminalSize(&have_c, &have_r)) return 0;
      if (have_c == columns && have_r == rows) break;
    }
  }
  state.geometry = {0, 0, std::min(columns, have_c) - 1, std::min(rows, have_r) - 1};
  FollowGeometry();
  state.geometry_frozen = true;
  return GeometryWidth() + GeometryHeight() * 65536;
}

int32_t ConsoleCls(int32_t mode) {
  Start();
  if (!Present() || mode == 1) return 0;
  const Geometry& g = state.geometry;
  int32_t first = g.top, last = g.bottom;
  if (mode == 2 || mode == NO_CLS_MODE) {
    first = std::clamp(g.top + ViewPrintTop(), g.top, g.bottom);
    last = std::clamp(g.top + ViewPrintBottom(), first, g.bottom);
  }
  Page& p = WorkPage();
  const bool shown = WorkShown();
  std::string out;
  ClearRows(p, shown, g.left, g.right, first, last, CurrentAttr(), out);
  p.x = g.left;
  p.y = first;
  state.lf_pending = false;
  if (shown) {
    NoteTerminalChanged();
    AppendCup(out, p.x, p.y);
    Send(out);
  }
  return 0;
}

int32_t ConsoleColor(uint32_t fg, uint32_t bg, int32_t flags) {
  Start();
  const int32_t previous = state.fg + state.bg * 65536;
  if (!(flags & 1)) state.fg = static_cast<int32_t>(fg & 15);
  if (!(flags & 2)) state.bg = static_cast<int32_t>(bg & 15);
  return previous;  // the terminal hears of the colours with the next text
}

int32_t ConsoleLocate(int32_t row, int32_t column, int32_t cursor) {
  Start();
  const Geometry& g = state.geometry;
  Page& p = WorkPage();
  const bool was_visible = p.cursor_visible;
  if (column >= 1) p.x = g.left + column - 1;
  if (row >= 1) p.y = g.top + row - 1;
  ClampCursor(p);
  if (cursor >= 0) p.cursor_visible = cursor != 0;
  state.lf_pending = false;
  if (WorkShown()) {
    std::string out;
    AppendCup(out, p.x, p.y);
    if (!p.cursor_visible) NoteTerminalChanged();
    AppendCursorVisible(out, p.cursor_visible);
    Send(out);
  }
  const int32_t c = p.x - g.left + 1, r = p.y - g.top + 1;
  return (c & 0xFF) + (r & 0xFF) * 256 + (was_visible ? 0x10000 : 0);
}

int32_t ConsoleGetX() {
  Start();
  return Present() ? WorkPage().x - state.geometry.left + 1 : 0;
}

int32_t ConsoleGetY() {
  Start();
  return Present() ? WorkPage().y - state.geometry.top + 1 : 0;
}

void ConsoleGetXY(int32_t* column, int32_t* row) {
  if (column) *column = ConsoleGetX();
  if (row) *row = ConsoleGetY();
}

int32_t ConsolePageSet(int32_t work, int32_t visible) {
  Start();
  if (work >= PAGE_COUNT || visible >= PAGE_COUNT) return -1;
  const int32_t previous = state.work_page + state.visible_page * 256;
  // Every page is made before anything changes, so a failure leaves the pages as they were.
  const auto make = [](int32_t index) {
    Page& p = state.pages[index];
    if (p.exists && p.cells) return true;
    if (!SizePage(p, GeometryWidth(), GeometryHeight())) return false;
    if (!p.exists) {
      p.exists = true;
      p.x = state.geometry.left;
      p.y = state.geometry.top;
    }
    return true;
  };
  if ((work >= 0 && !make(work)) || (visible >= 0 && !make(visible)) || !make(0)) return -1;
  if (work >= 0) {
    if (work != state.visible_page) state.pages[work].cursor_visible = false;
    state.work_page = work;
  }
  if (visible >= 0 && visible != state.visible_page) {
    if (state.work_page != visible) {
      state.pages[state.work_page].cursor_visible = false;
      state.pages[visible].cursor_visible = false;
    }
    state.visible_page = visible;
    ShowPage(visible);
  }
  return previous;
}

void ConsoleViewUpdate(int32_t) {
  Start();
  if (!state.geometry_frozen) ReadGeometry();
}

void ConsoleScrollText(TextWindow* window, int32_t left, int32_t top, int32_t right, int32_t bottom,
                       int32_t n) {
  auto* ps = static_cast<PrintState*>(window->state);
  Page& p = *ps->page;
  const int32_t height = bottom - top + 1;
  const int32_t attr = CurrentAttr();
  std::string out;
  if (n > 0 && n < height) {
    for (int32_t y = top; y <= bottom - n; ++y)
      for (int32_t x = left; x <= right; ++x) {
        const Cell* from = CellAt(p, x, y + n);
        SetCell(p, x, y, from ? from->code : ' ', from ? from->attr : DEFAULT_ATTRIBUTE, ps->shown);
      }
    if (ps->shown) {
      // The rows to scroll are the terminal's scroll region (the whole screen needs none, so
      // that lines scrolled off it reach the terminal's history); an index on the region's
      // bottom row moves it up one line.
      int32_t tc = 0, tr = 0;
      const bool whole_screen = top == 0 && ReadTerminalSize(&tc, &tr) && bottom == tr - 1;
      if (whole_screen) {
        if (state.region_set) out += "\x1b[r";
        state.region_set = false;
      } else if (!state.region_set || state.region_top != top || state.region_bottom != bottom) {
        out += "\x1b[";
        AppendNumber(out, top + 1);
        out += ';';
        AppendNumber(out, bottom + 1);
        out += 'r';
        state.region_set = true;
        state.region_top = top;
        state.region_bottom = bottom;
        NoteTerminalChanged();
      }
      AppendCup(out, left, bottom);
      for (int32_t i = 0; i < n; ++i) out += "\x1b" "D";
    }
  }
  if (n > 0) ClearRows(p, ps->shown, left, right, std::max(top, bottom - n + 1), bottom, attr, out);
  if (ps->shown) Send(out);
  window->y = bottom;
}

int32_t ConsoleWriteText(TextWindow* window, const uint8_t* bytes, int32_t n) {
  auto* ps = static_cast<PrintState*>(window->state);
  Page& p = *ps->page;
  const int32_t attr = CurrentAttr();
  for (int32_t i = 0; i < n; ++i) SetCell(p, window->x + i, window->y, bytes[i], static_cast<uint8_t>(attr), ps->shown);
  if (!ps->shown) return 0;
  std::string out;
  AppendCup(out, window->x, window->y);
  AppendAttr(out, attr);
  for (int32_t i = 0; i < n; ++i) AppendGlyph(out, bytes[i]);
  Send(out);
  return state.dead ? -1 : 0;
}

int32_t ConsolePrint(const void* bytes, int32_t count, int32_t mask) {
  if (count < 0 || (count > 0 && !bytes)) return 0;
  if (count == 0 && !(mask & 0x8)) return 0;
  Start();
  if (!Present()) {
    if (count == 0) return 0;
    if (state.tty) return WritePlainText(static_cast<const uint8_t*>(bytes), count);
    return WriteAll(static_cast<const char*>(bytes), static_cast<size_t>(count));
  }

  const Geometry& g = state.geometry;
  Page& p = WorkPage();
  PrintState ps{&p, WorkShown()};
  TextWindow w{};
  w.state = &ps;
  w.scroll = ConsoleScrollText;
  w.write = ConsoleWriteText;
  w.left = g.left;
  w.right = g.right;
  // The view print rows, kept inside the rectangle should the terminal have shrunk.
  w.top = std::clamp(g.top + ViewPrintTop(), g.top, g.bottom);
  w.bottom = std::clamp(g.top + ViewPrintBottom(), w.top, g.bottom);
  ClampCursor(p);
  w.x = p.x;
  w.y = p.y;
  if (ps.shown) NoteTerminalChanged();

  if (state.lf_pending) {
    state.lf_pending = false;
    w.x = w.left;
    if (++w.y > w.bottom) ConsoleScrollText(&w, w.left, w.top, w.right, w.bottom, w.y - w.bottom);
  }
  TextEngine(&w, static_cast<const uint8_t*>(bytes), count, TEXT_LF_IMPLIES_CR | TEXT_KEEP_FINAL_POSITION);
  if (w.x == w.left && w.y == w.bottom + 1) {
    // Ended at the end of the bottom row: the next print makes the line feed.
    state.lf_pending = true;
    w.x = w.right;
    w.y = w.bottom;
  } else if (w.y > w.bottom) {
    ConsoleScrollText(&w, w.left, w.top, w.right, w.bottom, w.y - w.bottom);
  }
  p.x = w.x;
  p.y = w.y;
  ClampCursor(p);
  if (ps.shown) {
    std::string out;
    AppendCup(out, p.x, p.y);
    Send(out);
  }
  ConsoleViewUpdate(w.bottom);
  return 0;
}

int32_t ConsolePrintWide(const char16_t* text, int32_t count, int32_t mask) {
  return PrintNarrowed(text, count, mask, ConsolePrint);
}

void ConsoleBeep() { platform::Beep(); }

void ConsoleReset(bool at_exit) {
  Start();
  if (at_exit) {
    RestoreTerminal();
    return;
  }
  state.fg = 7;
  state.bg = 0;
  Page& p = WorkPage();
  p.cursor_visible = true;
  if (WorkShown()) {
    std::string out;
    AppendCursorVisible(out, true);
    Send(out);
  }
  ConsoleWidth(80, 25);
  ConsoleCls(0);
}

}  // namespace kx::rt
