// SPDX-License-Identifier: GPL-2.0-or-later
// What a device plays: a source of sound, opened from the device's URL on its worker. The kinds
// of source sit in one table (media_source.cpp), tried in order; the first that claims a URL
// opens it. A new kind is a file of its own and a row in that table.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/module_api.h"

namespace kx::platform {

class MediaSource {
 public:
  enum class Next { kFrames, kEnd, kError };

  virtual ~MediaSource() = default;
  // The output's format, given before the first Decode and whenever the output reopens.
  virtual void SetOutput(unsigned rate, unsigned channels) = 0;
  // Goes to `ms` from the start where the source can.
  virtual void Seek(int64_t ms) = 0;
  // Interleaved frames in the output's format; *pcm stays valid until the next call.
  virtual Next Decode(const int16_t** pcm, size_t* frames) = 0;
  // The music box is what a failed source gives way to; it never gives way itself.
  virtual bool IsMusicBox() const { return false; }

  // For the desktop's media controls: the station that plays (its name, else its URL; "" for
  // the music box), the title its stream announces ("" when none, made safe to show), and what
  // plays on it (the carol's name; else the announced title, else the station's).
  virtual std::string Station() const { return {}; }
  virtual std::string StreamTitle() const { return {}; }
  virtual std::string Title() const {
    std::string title = StreamTitle();
    return title.empty() ? Station() : title;
  }
  // "next" and "previous": another station of a list or another carol, `step` places on.
  // False when the source has nothing left to play.
  virtual bool Skip(int step, const struct SourceOpening& opening);
  // "pause": a network source lets go of its server; Resume connects again (false when that
  // fails). The music box holds its place without either.
  virtual void Release() {}
  virtual bool Resume(const struct SourceOpening&) { return true; }
};

// What an opening source is given: the device's quit flag and deadline, which every network
// wait of the modules polls.
struct SourceOpening {
  MediaStreamControl* control;
  // A quit, the process's exit or the deadline: give up now.
  bool Interrupted() const;
};

struct SourceKind {
  // The URL, as the "open" command gave it, is of this kind.
  bool (*claims)(const std::string& url);
  // Null when the source cannot be played. Runs on the device's worker; may block on the
  // network, within the opening's deadline.
  std::unique_ptr<MediaSource> (*open)(const std::string& url, const SourceOpening& opening);
};

// The kind that claims `url`, or null: such a URL is refused.
const SourceKind* FindSourceKind(const std::string& url);

// The built-in music box: never fails to open.
std::unique_ptr<MediaSource> OpenMusicBox();
// A station's stream (or its playlist's first entry that opens); null when none opens.
std::unique_ptr<MediaSource> OpenStreamSource(const std::string& url, const SourceOpening& opening);

// The kinds, each in its own file.
extern const SourceKind kMusicBoxSource;  // "musicbox:"
extern const SourceKind kStreamSource;    // stations through the stream module
extern const SourceKind kDirectorySource;  // "directory:TAG", a station of the directory's list

}  // namespace kx::platform
