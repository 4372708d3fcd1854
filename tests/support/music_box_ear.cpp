// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/music_box_ear.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "support/pitch.h"

namespace kx::test {
namespace {

using platform::MusicBoxNote;

template <typename... Values>
std::string Line(const char* format, Values... values) {
  // snprintf cuts a longer message to 159 characters.
  char text[160];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

}  // namespace

std::vector<std::string> MelodyOffPitch(const Heard& heard, const platform::MusicBoxCarol& carol, size_t count) {
  std::vector<std::string> faults;
  for (size_t i = 0; i < count && i < carol.notes.size(); ++i) {
    const MusicBoxNote& n = carol.notes[i];
    // From just after the strike, for up to 100 ms of the note.
    const auto from = static_cast<size_t>((n.start_s + 0.01) * heard.rate);
    const auto frames = static_cast<size_t>(std::min(0.1, n.length_s - 0.02) * heard.rate);
    if (from + frames > heard.frames) {
      faults.push_back(Line("note at %.2f s: not in the %zu frames heard", n.start_s, heard.frames));
      continue;
    }
    const double hz = DominantHz(heard.pcm + from * heard.channels, frames, heard.channels, heard.rate, 200, 3000);
    // The strongest pitch between 200 and 3000 Hz must lie under 50 cents away: 452 Hz against 440
    // Hz is about 47 cents and passes.
    if (std::abs(Cents(hz, n.hz)) >= 50) faults.push_back(Line("note at %.2f s: %.1f Hz for %.1f Hz", n.start_s, hz, n.hz));
  }
  return faults;
}

std::vector<std::string> AccompanimentMissing(const Heard& heard, const platform::MusicBoxCarol& carol, size_t count) {
  std::vector<std::string> faults;
  std::vector<double> strikes;  // every moment something is struck
  for (const MusicBoxNote& n : carol.notes) strikes.push_back(n.start_s);
  for (const MusicBoxNote& n : carol.accompaniment) strikes.push_back(n.start_s);
  // Sorted, so the scan below finds the first strike after each chord.
  std::sort(strikes.begin(), strikes.end());
  size_t checked = 0;
  double last = -1;
  for (const MusicBoxNote& a : carol.accompaniment) {
    if (checked == count) break;
    // Adjacent accompaniment notes with the same start form one chord, checked and counted once.
    if (a.start_s == last) continue;
    last = a.start_s;
    ++checked;
    const double from_s = a.start_s + 0.01;
    double to_s = from_s + 0.1;
    for (double s : strikes) {
      if (s > a.start_s) {
        to_s = std::min(to_s, s - 0.005);
        break;
      }
    }
    // The melody's lowest note still ringing, and its latest.
    double ceiling_hz = 1e9;
    const MusicBoxNote* melody = nullptr;
    // The early break relies on melody notes in start order; the lowest one struck in the 1.5 s
    // before listening sets the ceiling, and the latest is the loudness reference.
    for (const MusicBoxNote& m : carol.notes) {
      if (m.start_s > from_s) break;
      if (m.start_s > from_s - 1.5) ceiling_hz = std::min(ceiling_hz, m.hz);
      melody = &m;
    }
    const auto from = static_cast<size_t>(from_s * heard.rate);
    const auto frames = static_cast<size_t>((to_s - from_s) * heard.rate);
    // At least a 25th of a second is needed: 1920 frames at 48000 Hz.
    if (!melody || frames < heard.rate / 25 || from + frames > heard.frames) {
      faults.push_back(Line("chord at %.2f s: no stretch of %.3f s to listen to", a.start_s, to_s - from_s));
      continue;
    }
    const int16_t* at = heard.pcm + from * heard.channels;
    // The search stops 1.5 semitones below the ceiling, near 403.5 Hz for a 440 Hz ceiling,
    // keeping the melody's pitches out of range.
    const double hz = DominantHz(at, frames, heard.channels, heard.rate, 150, ceiling_hz * std::pow(2.0, -1.5 / 12));
    bool known = false;
    for (const MusicBoxNote& n : carol.accompaniment) {
      if (n.start_s <= a.start_s && n.start_s > a.start_s - 1.5 && std::abs(Cents(hz, n.hz)) < 50) known = true;
    }
    // Power ratio of the found pitch to the latest melody note; -26 dB is about a 400th.
    const double level_db = 10 * std::log10(PowerAt(at, frames, heard.channels, heard.rate, hz) /
                                            PowerAt(at, frames, heard.channels, heard.rate, melody->hz));
    if (!known || level_db < -26) {
      faults.push_back(Line("chord at %.2f s: the strongest pitch under the melody is %.1f Hz at %.1f dB", a.start_s, hz, level_db));
    }
  }
  return faults;
}

}  // namespace kx::test
