// SPDX-License-Identifier: GPL-2.0-or-later
// The MPRIS player on the session bus (see media_player_bus.h). One detached thread connects,
// takes a name, serves the two interfaces and sends PropertiesChanged when what plays changes;
// it asks the media-control layer four times a second.
#include "platform/media_player_bus.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/media_control.h"
#include "platform/session_bus.h"
#include "platform/station_list.h"
#include "platform/worker_exit.h"

namespace kx::platform {
namespace {

// The object path under which both interfaces are registered and on which PropertiesChanged is
// sent.
constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
// How often the thread looks at what plays, in microseconds.
constexpr uint64_t kPollUs = 250 * 1000;

// Everything the callbacks need; only the bus thread touches it.
struct Player {
  // Set by Serve only after the library has loaded, and before any table is registered, so every
  // callback finds it filled in.
  const SdBus* sd = nullptr;
  std::string alias;
  // May be null; a Quit call then only replies.
  void (*quit)() = nullptr;
  // Refreshed on each poll and after each command, so getters answer from the last snapshot and
  // not from a live query.
  MediaNowPlaying now;
  double volume = 1.0;
};

// Playing takes precedence over paused; a snapshot with neither flag reports Stopped.
const char* StatusOf(const MediaNowPlaying& now) {
  return now.playing ? "Playing" : now.paused ? "Paused" : "Stopped";
}

// Sends the verb and the alias as one string, e.g. "next" with alias "radio" gives "next radio",
// then rereads the snapshot so a PlaybackStatus read right after the call already sees the result.
void Command(Player& p, const char* verb) {
  MediaSendString((std::string(verb) + " " + p.alias).c_str());
  p.now = MediaWhatPlays(p.alias.c_str());
}

// Writes one dictionary entry whose value is a variant of the one-letter type, e.g. 'o' gives the
// variant signature "o"; each step runs only while the previous ones succeeded, and the first
// negative result is returned.
int AppendEntry(const SdBus* sd, sd_bus_message* m, const char* key, char type, const char* value) {
  const char signature[2] = {type, '\0'};
  int r = sd->message_open_container(m, 'e', "sv");
  if (r >= 0) r = sd->message_append_basic(m, 's', key);
  if (r >= 0) r = sd->message_open_container(m, 'v', signature);
  if (r >= 0) r = sd->message_append_basic(m, type, value);
  if (r >= 0) r = sd->message_close_container(m);
  if (r >= 0) r = sd->message_close_container(m);
  return r;
}

// Builds the a{sv} map: the track id is always present, the title only when it is non-empty after
// cleaning, and the artist is always present.
int GetMetadata(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                sd_bus_error*) {
  auto& p = *static_cast<Player*>(userdata);
  const SdBus* sd = p.sd;
  // The names come from outside (the directory, the stream): made safe for the bus here.
  const std::string title = SafeText(p.now.title, 512);
  // With no station set, the artist reads "Spieluhr".
  const std::string artist = p.now.station.empty() ? "Spieluhr" : SafeText(p.now.station, 512);
  // The id follows the snapshot's serial, e.g. serial 7 gives "/org/weihnachten/track/7", so it
  // changes whenever the loop announces new metadata.
  const std::string track = "/org/weihnachten/track/" + std::to_string(p.now.serial);
  int r = sd->message_open_container(reply, 'a', "{sv}");
  if (r >= 0) r = AppendEntry(sd, reply, "mpris:trackid", 'o', track.c_str());
  if (r >= 0 && !title.empty()) r = AppendEntry(sd, reply, "xesam:title", 's', title.c_str());
  if (r >= 0) {
    // xesam:artist is a list of names.
    r = sd->message_open_container(reply, 'e', "sv");
    if (r >= 0) r = sd->message_append_basic(reply, 's', "xesam:artist");
    if (r >= 0) r = sd->message_open_container(reply, 'v', "as");
    if (r >= 0) r = sd->message_append(reply, "as", 1, artist.c_str());
    if (r >= 0) r = sd->message_close_container(reply);
    if (r >= 0) r = sd->message_close_container(reply);
  }
  if (r >= 0) r = sd->message_close_container(reply);
  return r;
}

// One getter for three properties, told apart by name; any other name gets an empty string.
int GetString(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* userdata,
              sd_bus_error*) {
  auto& p = *static_cast<Player*>(userdata);
  const std::string name = property;
  // PlaybackStatus is read from the cached snapshot, not from the media-control layer.
  const char* value = name == "Identity" ? "Weihnachten"
                      : name == "DesktopEntry" ? "weihnachten"
                      : name == "PlaybackStatus" ? StatusOf(p.now)
                                                 : "";
  return p.sd->message_append_basic(reply, 's', value);
}

// True only for the six names listed; CanRaise, HasTrackList and CanSeek fall through to false.
int GetBool(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* userdata,
            sd_bus_error*) {
  auto& p = *static_cast<Player*>(userdata);
  const std::string name = property;
  // An int, because sd-bus's 'b' basic type is read from an int.
  const int value = name == "CanQuit" || name == "CanControl" || name == "CanPlay" || name == "CanPause" ||
                    name == "CanGoNext" || name == "CanGoPrevious";
  return p.sd->message_append_basic(reply, 'b', &value);
}

int GetEmptyList(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                 sd_bus_error*) {
  // An "as" array with a count of zero, so no strings follow.
  return static_cast<Player*>(userdata)->sd->message_append(reply, "as", 0);
}

int GetDouble(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* userdata,
              sd_bus_error*) {
  auto& p = *static_cast<Player*>(userdata);
  // Volume is read live; Rate, MinimumRate and MaximumRate all answer 1.0.
  const double value = std::string(property) == "Volume" ? MediaVolume() : 1.0;
  return p.sd->message_append_basic(reply, 'd', &value);
}

int GetPosition(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
  const int64_t zero = 0;  // a live stream has no position
  return static_cast<Player*>(userdata)->sd->message_append_basic(reply, 'x', &zero);
}

// A failed read returns the library's negative code. Otherwise the value is passed on as read, and
// the change is announced later by the loop's volume comparison, not here.
int SetVolume(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void* userdata, sd_bus_error*) {
  auto& p = *static_cast<Player*>(userdata);
  double v = 1.0;
  const int r = p.sd->message_read(value, "d", &v);
  if (r < 0) return r;
  MediaSetVolume(v);
  return 0;
}

// Every call ends with an empty method return, whichever branch ran.
int Method(sd_bus_message* m, void* userdata, const char* verb) {
  auto& p = *static_cast<Player*>(userdata);
  if (std::string(verb) == "quit") {
    if (p.quit) p.quit();
  } else if (std::string(verb) == "playpause") {
    // Chosen from the cached snapshot, so the toggle follows the state that was last polled.
    Command(p, p.now.playing ? "pause" : "play");
  } else if (verb[0]) {
    Command(p, verb);
  }
  return p.sd->reply_method_return(m, "");
}

int Quit(sd_bus_message* m, void* u, sd_bus_error*) { return Method(m, u, "quit"); }
// Raise only replies; CanRaise reports false.
int Raise(sd_bus_message* m, void* u, sd_bus_error*) { return Method(m, u, ""); }
int Play(sd_bus_message* m, void* u, sd_bus_error*) { return Method(m, u, "play"); }
int Pause(sd_bus_message* m, void* u, sd_bus_error*) { return Method(m, u, "pause"); }
int PlayPause(sd_bus_message* m, void* u, sd_bus_error*) { return Method(m, u, "playpause"); }
// Stop sends the same command as Pause, so the player is left paused rather than stopped.
int Stop(sd_bus_message* m, void* u, sd_bus_error*) { return Method(m, u, "pause"); }
int Next(sd_bus_message* m, void* u, sd_bus_error*) { return Method(m, u, "next"); }
int Previous(sd_bus_message* m, void* u, sd_bus_error*) { return Method(m, u, "previous"); }
// Seeking, positions and opening URIs: a live stream has none of these.
int Ignore(sd_bus_message* m, void* u, sd_bus_error*) { return Method(m, u, ""); }

// Properties flagged this way are the ones the poll loop announces with PropertiesChanged.
constexpr uint64_t kEmits = SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE;

// The header's start entry names the library's format marker, a symbol that only the loaded
// library has: the tables start with this stand-in, and Serve points them at the real one.
const unsigned kFormatStandIn = 0;
// The start entry gives the entry size and declares parameter names; its format reference points
// at kFormatStandIn until Serve replaces it.
#define KX_VTABLE_START                                                                                     \
  {                                                                                                         \
    .type = _SD_BUS_VTABLE_START, .flags = 0, .x = {.start = {.element_size = sizeof(sd_bus_vtable),         \
                                                              .features = _SD_BUS_VTABLE_PARAM_NAMES,         \
                                                              .vtable_format_reference = &kFormatStandIn}} \
  }

// Each property uses offset 0, since the getters read the Player passed as userdata and never an
// offset into it.
sd_bus_vtable kRootVtable[] = {
    KX_VTABLE_START,
    SD_BUS_PROPERTY("Identity", "s", GetString, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("DesktopEntry", "s", GetString, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanQuit", "b", GetBool, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanRaise", "b", GetBool, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("HasTrackList", "b", GetBool, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("SupportedUriSchemes", "as", GetEmptyList, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("SupportedMimeTypes", "as", GetEmptyList, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("Quit", "", "", Quit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Raise", "", "", Raise, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

sd_bus_vtable kPlayerVtable[] = {
    KX_VTABLE_START,
    SD_BUS_PROPERTY("PlaybackStatus", "s", GetString, 0, kEmits),
    SD_BUS_PROPERTY("Metadata", "a{sv}", GetMetadata, 0, kEmits),
    SD_BUS_WRITABLE_PROPERTY("Volume", "d", GetDouble, SetVolume, 0, kEmits),
    SD_BUS_PROPERTY("Rate", "d", GetDouble, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("MinimumRate", "d", GetDouble, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("MaximumRate", "d", GetDouble, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Position", "x", GetPosition, 0, 0),
    SD_BUS_PROPERTY("CanGoNext", "b", GetBool, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanGoPrevious", "b", GetBool, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanPlay", "b", GetBool, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanPause", "b", GetBool, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanSeek", "b", GetBool, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanControl", "b", GetBool, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("Play", "", "", Play, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Pause", "", "", Pause, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("PlayPause", "", "", PlayPause, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Stop", "", "", Stop, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Next", "", "", Next, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Previous", "", "", Previous, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Seek", "x", "", Ignore, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SetPosition", "ox", "", Ignore, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("OpenUri", "s", "", Ignore, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("Seeked", "x", 0),
    SD_BUS_VTABLE_END,
};

// Runs on the detached thread until the bus fails. It opens the bus, patches and registers the
// tables, takes a name, then loops: handle pending messages, poll the snapshot and volume,
// announce changes and wait.
void Serve(Player* p) {
  WorkerActivity activity;
  const SdBus* sd = LoadSdBus();
  sd_bus* bus = nullptr;
  // Without the library or a session bus, the thread returns without registering anything.
  if (!sd || sd->open_user(&bus) < 0) return;
  p->sd = sd;
  // The constant is in milliseconds and the library takes microseconds, hence the factor of 1000.
  sd->set_method_call_timeout(bus, static_cast<uint64_t>(SESSION_BUS_CALL_MS) * 1000);
  // Must come before add_object_vtable, which reads the start entry when the table is registered.
  kRootVtable[0].x.start.vtable_format_reference = sd->vtable_format;
  kPlayerVtable[0].x.start.vtable_format_reference = sd->vtable_format;
  // The vtables first, so that whoever sees the name finds the object.
  if (sd->add_object_vtable(bus, nullptr, kPath, kRootInterface, kRootVtable, p) < 0 ||
      sd->add_object_vtable(bus, nullptr, kPath, kPlayerInterface, kPlayerVtable, p) < 0) {
    sd->flush_close_unref(bus);
    return;
  }
  // A second copy of the program takes a name of its own, as the interface asks.
  const std::string instance = std::string(MEDIA_PLAYER_BUS_NAME) + ".instance" + std::to_string(getpid());
  // Flags 0 neither replace an owner nor queue for the name. The instance name is tried only when
  // the common name is taken, e.g. pid 4242 gives the common name followed by ".instance4242".
  if (sd->request_name(bus, MEDIA_PLAYER_BUS_NAME, 0) < 0 && sd->request_name(bus, instance.c_str(), 0) < 0) {
    sd->flush_close_unref(bus);
    return;
  }
  // Starting at 0 means any nonzero serial causes an announcement on the first pass.
  uint64_t shown_serial = 0;
  double shown_volume = MediaVolume();
  for (;;) {
    activity.CheckPoint();
    int r;
    while ((r = sd->process(bus, nullptr)) > 0) activity.CheckPoint();
    if (r < 0) break;  // the bus went away
    p->now = MediaWhatPlays(p->alias.c_str());
    if (p->now.serial != shown_serial) {
      shown_serial = p->now.serial;
      // Null-terminated, as the strv call expects; the const_cast only fits the library's char**
      // parameter.
      char* names[] = {const_cast<char*>("PlaybackStatus"), const_cast<char*>("Metadata"), nullptr};
      sd->emit_properties_changed_strv(bus, kPath, kPlayerInterface, names);
    }
    // An exact comparison is enough, since both values come from the same function.
    if (MediaVolume() != shown_volume) {
      shown_volume = MediaVolume();
      char* names[] = {const_cast<char*>("Volume"), nullptr};
      sd->emit_properties_changed_strv(bus, kPath, kPlayerInterface, names);
    }
    activity.Leave();
    // Returns as soon as traffic arrives, or after kPollUs (250 ms) at most, so a method call is
    // not held back by the poll interval.
    sd->wait(bus, kPollUs);
    activity.Enter();
  }
  // Reached only once process has reported an error.
  sd->flush_close_unref(bus);
}

}  // namespace

// Only the first call has any effect; later calls are ignored, even if they pass another alias or
// quit function.
void StartMediaPlayerBus(const char* alias, void (*quit)()) {
  static std::once_flag once;
  std::call_once(once, [alias, quit] {
    InstallWorkerExitHandler();
    // Kept for the life of the process: a thread left waiting on the bus may still use it.
    static Player* const p = new Player;
    // The alias is copied here, so the caller's string only needs to last through this call; a
    // null alias becomes empty.
    p->alias = alias ? alias : "";
    p->quit = quit;
    // Creating the thread throws std::system_error on failure; catching it lets the program run on
    // without the bus.
    try {
      std::thread(Serve, p).detach();
    } catch (const std::system_error&) {
      // No thread: not in the media controls, as without a bus.
    }
  });
}

}  // namespace kx::platform
