// SPDX-License-Identifier: GPL-2.0-or-later
// The built-in music box: Christmas carols whose melodies are in the public domain, each with
// the bass notes and chords of its usual harmony, kept as note data in the program and
// synthesised as struck tines of a comb. Plays the carols in a loop with a short pause between
// them. Reads no file and needs no library: the radio's worker writes what it renders to the
// audio output.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kx::platform {

// One note of a carol as it sounds: from the carol's start, in seconds, and its pitch.
struct MusicBoxNote {
  double start_s;
  double length_s;  // the written length; the tine rings on past it
  int midi;         // MIDI note number as played (A4 = 69)
  double hz;
};

struct MusicBoxCarol {
  std::string title;
  int bar_units;         // sixteenths per bar
  int pickup_units;      // sixteenths before the first full bar
  // Sixteenths in each bar as written, in order (a check of the data): of the melody, and of
  // the accompaniment.
  std::vector<int> bar_sums;
  std::vector<int> accompaniment_bar_sums;
  std::vector<MusicBoxNote> notes;          // the melody
  std::vector<MusicBoxNote> accompaniment;  // bass notes and chords, under the melody
  double length_s;
};

// The carols in playing order.
const std::vector<MusicBoxCarol>& MusicBoxCarols();
// Silence after each carol before the next begins (the last notes ring into it).
inline constexpr double kMusicBoxPause = 2.5;
// The loudest any sample may be: -6 dBFS.
inline constexpr int kMusicBoxPeak = 16384;

// Renders the loop, carol after carol, from its beginning. One thread renders; carol(), title()
// and Skip() may be called from any thread. Pausing needs nothing: a box that is not rendered
// holds its place, and the next Render carries on from there.
class MusicBox {
 public:
  explicit MusicBox(unsigned rate);
  // Writes the next `frames` frames, the same sample in each of `channels` channels. The
  // samples do not depend on how the frames are divided among calls.
  void Render(int16_t* out, size_t frames, unsigned channels);
  // The carol the next frame belongs to (the pause after a carol counts to it).
  size_t carol() const { return carol_.load(std::memory_order_relaxed); }
  const std::string& title() const { return MusicBoxCarols()[carol()].title; }
  // Moves to the start of the carol `by` places on (negative: back), round the loop; what still
  // rings of the old one is damped. Takes effect at the next Render; requests add up.
  void Skip(int by) { skip_.fetch_add(by, std::memory_order_relaxed); }

 private:
  // Resonators: each is one decaying sine, y[n] = c * y[n-1] - d * y[n-2]. A tine is a few
  // of them; at most this many sound at once.
  static constexpr size_t kResonators = 512;
  // Tines ringing undamped at once; a note struck when all ring damps the one nearest its
  // ring-out.
  static constexpr size_t kTines = 64;

  struct Tine {
    bool ringing = false;
    int midi = 0;
    uint64_t ring_out_at = 0;  // the sample at which it has rung out and is damped
  };

  void StartCarol(size_t carol);
  void Strike(const MusicBoxNote& note, double gain);
  void Damp(size_t tine, double time_s);
  void RemoveResonator(size_t i);
  void Housekeeping();
  void Synthesise(double* mix, size_t frames);
  uint64_t NoteSample(const MusicBoxNote& note) const;

  unsigned rate_;
  std::atomic<size_t> carol_{0};
  std::atomic<int> skip_{0};
  uint64_t now_ = 0;  // samples rendered since the box began
  size_t next_melody_ = 0;
  size_t next_accompaniment_ = 0;
  uint64_t sample_in_carol_ = 0;
  uint64_t next_strike_ = 0;    // in the carol, where the next note is struck
  uint64_t carol_samples_ = 0;  // the carol and its pause

  Tine tines_[kTines];
  // The sounding resonators are packed at the front; the rest of each array is zero, so the
  // synthesis may run them four at a time.
  size_t resonators_ = 0;
  alignas(64) double c_[kResonators] = {};
  alignas(64) double d_[kResonators] = {};
  alignas(64) double y1_[kResonators] = {};
  alignas(64) double y2_[kResonators] = {};
  uint64_t end_[kResonators] = {};      // the sample from which it is below a quarter step
  uint16_t owner_[kResonators] = {};    // its tine, or kTines once damped
  double amplitude_[kResonators] = {};  // at sample since_[i]: its strike, or its damping
  double radius_[kResonators] = {};     // its decay per sample
  uint64_t since_[kResonators] = {};
};

}  // namespace kx::platform
