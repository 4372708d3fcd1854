// SPDX-License-Identifier: GPL-2.0-or-later
// The program's main routine: the command line, the scene's steps in order, and the radio
// started behind the prompt.
#include "app/main_routine.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "app/command_line.h"
#include "app/pictures.h"
#include "app/scene.h"
#include "app/station_listing.h"
#include "gfx/program_icon.h"
#include "gfx/screen.h"
#include "gfx/window_scale.h"
#include "platform/media_control.h"
#include "platform/media_player_bus.h"
#include "runtime/keys.h"
#include "runtime/print.h"
#include "runtime/runtime.h"
#include "runtime/strings.h"

namespace kx::app {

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
