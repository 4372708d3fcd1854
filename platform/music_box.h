// SPDX-License-Identifier: GPL-2.0-or-later
// The built-in music box: Christmas carols whose melodies are in the public domain, kept as
// note data in the program and synthesised with a few decaying partials, as a music box or a
// celesta sounds. Plays the carols in a loop with a short pause between them. Reads no file
// and needs no library: the radio's worker writes what it renders to the audio output.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kx::platform {

// One note of a carol as it sounds: from the carol's start, in seconds, and its pitch.
struct MusicBoxNote {
  double start_s;
  double length_s;  // the written length; the partials ring on past it
  int midi;         // MIDI note number as played (A4 = 69)
  double hz;
};

struct MusicBoxCarol {
  std::string title;
  int bar_units;         // sixteenths per bar
  int pickup_units;      // sixteenths before the first full bar
  std::vector<int> bar_sums;  // sixteenths in each bar as written, in order (a check of the data)
  std::vector<MusicBoxNote> notes;
  double length_s;
};

// The carols in playing order.
const std::vector<MusicBoxCarol>& MusicBoxCarols();
// Silence after each carol before the next begins.
inline constexpr double kMusicBoxPause = 2.5;
// The loudest any sample may be: -6 dBFS.
inline constexpr int kMusicBoxPeak = 16384;

// Renders the loop, carol after carol, from its beginning. Not thread-safe: one per player.
class MusicBox {
 public:
  explicit MusicBox(unsigned rate);
  // Writes the next `frames` frames, the same sample in each of `channels` channels.
  void Render(int16_t* out, size_t frames, unsigned channels);
  // The carol the next frame belongs to (the pause after a carol counts to it).
  size_t carol() const { return carol_; }
  // Goes on to the start of the carol `step` places on (1 the next, -1 the one before, 0 the
  // current one again); the notes still ringing fade as they would.
  void SkipCarol(int step);

 private:
  struct Partial {
    double re, im;      // the oscillator's state, amplitude included
    double rot_re, rot_im;  // one sample's turn, times the decay
  };
  struct Voice {
    bool active = false;
    Partial partials[4];
    int count = 0;
    uint32_t age = 0;     // samples since the strike
    uint32_t attack = 0;  // samples of the fade-in
    uint32_t life = 0;    // samples until it has faded out
    uint32_t fade = 0;    // samples of the fade-out at the end of its life
  };

  void Strike(double hz);
  uint64_t NoteSample(const MusicBoxNote& note) const;
  double NextSample();

  unsigned rate_;
  size_t carol_ = 0;
  size_t next_note_ = 0;
  uint64_t sample_in_carol_ = 0;
  uint64_t next_note_sample_ = 0;  // where the next note is struck
  uint64_t carol_samples_ = 0;  // the carol and its pause
  Voice voices_[24];
};

}  // namespace kx::platform
