// SPDX-License-Identifier: GPL-2.0-or-later
// The program's main routine.
#include "app/scene.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "app/command_line.h"
#include "app/pictures.h"
#include "app/snowflakes.h"
#include "app/station_listing.h"
#include "gfx/draw.h"
#include "gfx/screen.h"
#include "gfx/program_icon.h"
#include "gfx/window_scale.h"
#include "platform/media_control.h"
#include "platform/media_player_bus.h"
#include "runtime/keys.h"
#include "runtime/print.h"
#include "runtime/random.h"
#include "runtime/runtime.h"
#include "runtime/strings.h"

namespace kx::app {

int32_t paint_index;
int32_t paint_x;
int32_t paint_y;
int32_t slot_counter;

namespace {

struct PromptLine {
  int32_t row, column;
  const char* text;
  int32_t length;
};
constexpr PromptLine kPrompt[] = {
    {12, 3, "Bitte", 5},
    {13, 3, "  Warten ...", 12},
    {15, 2, "Ton einschalten", 15},
};

}  // namespace

void StartRuntime(int argc, char** argv) {
  rt::RunStartupList();
  rt::RuntimeInit(argc, argv, 0);
}

void SetSceneMode() { gfx::ScreenRes(302, 460, 24, 0, 0, 0); }

// One filled one-pixel box per picture word: element 0 lands on (1, 1), and the calls
// with x = 302 or y = 460 fall outside the screen and draw nothing.
void PaintBackground() {
  for (paint_y = 1; paint_y <= 460; ++paint_y) {
    for (paint_x = 1; paint_x <= 302; ++paint_x) {
      const float x = static_cast<float>(paint_x), y = static_cast<float>(paint_y);
      gfx::DrawLine(nullptr, x, y, x, y, BackgroundPicture[paint_index], gfx::LINE_FILLED_BOX, 0xFFFF, 0);
      ++paint_index;
    }
  }
}

void SeedFlakes() {
  rt::Randomize(rt::Timer(), 0);
  for (slot_counter = 1; slot_counter <= 10; ++slot_counter) {
    flake_y[slot_counter] = slot_counter * 43 + 1;
    flake_x[slot_counter] = static_cast<int32_t>(std::floor(rt::Rnd(1.0f) * 300.0)) + 1;
  }
}

void PrintPrompt() {
  for (const PromptLine& line : kPrompt) {
    rt::Locate(line.row, line.column, -1, 0, 0);
    rt::PrintString(0, rt::TempString(line.text, line.length), rt::PRINT_NEWLINE);
  }
}

std::string OpenCommand(const std::string& url) { return "open " + url + " type MPEGVIDEO alias AS1"; }

void WaitForFirstFrame() {
  const gfx::ScreenContext* s = gfx::screen_context;
  // Only a driver with a presenting thread of its own shows the frame without a flip.
  if (!s || !gfx::ScreenShowSoon()) return;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
  for (;;) {
    gfx::ScreenLock();
    const bool shown = std::all_of(s->dirty_lines, s->dirty_lines + s->h, [](uint8_t d) { return d == 0; });
    gfx::ScreenUnlock();
    if (shown || std::chrono::steady_clock::now() > give_up) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

namespace {

// A key, the close button or SIGTERM/SIGHUP waiting: the radio's connect gives up at once.
bool QuitPending() { return rt::KeyHit() != 0; }

// Where the user named the station, for the one line that says it will not be heard. The
// build's own station stays silent.
const char* g_station_origin = "";

void SayStationLost(const char* url, const char* reason) {
  std::fprintf(stderr, "weihnachten: station %s (%s): %s; the music box plays instead\n", url, g_station_origin,
               reason);
}

const char* StationOrigin(const Station& station) {
  const std::string_view from = station.from;
  if (from == "option") return "--radio";
  if (from == "environment") return "WEIHNACHTEN_RADIO";
  if (from == "config") return "weihnachten.conf";
  return nullptr;
}

}  // namespace

void PromptAndStartRadio(const Station& station) {
  rt::SetColor(0xFF0000, 0xFFFFFF, 0);
  PrintPrompt();
  // The media commands' results are not examined: a station that cannot be played gives way
  // to the music box, and without sound the scene runs silent.
  rt::RtString reply{};
  if (!station.off) {
    WaitForFirstFrame();
    platform::MediaSetMusicBoxFallback(true);
    platform::MediaSetWaitPoll(QuitPending);
    if (const char* origin = StationOrigin(station)) {
      g_station_origin = origin;
      platform::MediaSetStationReport(SayStationLost);
    }
    const std::string url = station.url.empty() ? platform::MEDIA_MUSIC_BOX_URL : station.url;
    platform::MediaSendString(OpenCommand(url).c_str(), reply.data, 0);
    platform::MediaSendString("Play AS1 from 0", reply.data, 0);
    // In the desktop's media controls; their Quit ends the program as SIGTERM does.
    platform::StartMediaPlayerBus("AS1", [] { kill(getpid(), SIGTERM); });
  }
  rt::SetColor(0xFFFFFF, 0xFFFFFF, 0);
  PrintPrompt();
}

void RunSnowLoop() {
  for (;;) {
    for (slot_counter = 1; slot_counter <= 10; ++slot_counter) StepFlake(slot_counter);
    // The empty literal goes in as a plain buffer of one byte, its terminator.
    if (rt::StringCompare(rt::Inkey(), rt::DESCRIPTOR_SIZE, "", 1) != 0) return;
  }
}

void RenderScene(int passes) {
  StartRuntime(0, nullptr);
  SetSceneMode();
  FillPictures();
  paint_index = 0;
  PaintBackground();
  SeedFlakes();
  for (int pass = 0; pass < passes; ++pass)
    for (slot_counter = 1; slot_counter <= 10; ++slot_counter) StepFlake(slot_counter);
}

void MainRoutine(int argc, char** argv) {
  CommandLine line;
  switch (ParseCommandLine(argc, argv, line, stdout, stderr)) {
    case CommandLineResult::kRun: break;
    case CommandLineResult::kExit: std::exit(std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1);
    case CommandLineResult::kUsage: std::exit(2);
  }
  if (line.stations) std::exit(PrintDirectoryStations(ChooseStation(line.radio, stderr), stdout, stderr));
  StartRuntime(argc, argv);
  if (line.scale) gfx::SetWindowScale(*line.scale);
  gfx::SetProgramIcon(kWindowIconImages, kWindowIconSizes, kWindowIconCount);
  SetSceneMode();
  FillPictures();
  PaintBackground();
  SeedFlakes();
  PromptAndStartRadio(ChooseStation(line.radio, stderr));
  RunSnowLoop();
  rt::RuntimeEnd(0);
}

}  // namespace kx::app
