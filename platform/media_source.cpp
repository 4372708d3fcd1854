// SPDX-License-Identifier: GPL-2.0-or-later
// The kinds of source a device may play, in the order they are asked (see media_source.h).
#include "platform/media_source.h"

#include <chrono>

#include "platform/worker_exit.h"

namespace kx::platform {
namespace {

const SourceKind* const kSourceKinds[] = {
    &kMusicBoxSource,
    &kDirectorySource,
    &kStreamSource,
};

}  // namespace

bool MediaSource::Skip(int, const SourceOpening&) { return true; }

bool SourceOpening::Interrupted() const {
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  return control->quit->load() || ProcessExiting() || now > control->deadline_ns->load();
}

const SourceKind* FindSourceKind(const std::string& url) {
  for (const SourceKind* kind : kSourceKinds) {
    if (kind->claims(url)) return kind;
  }
  return nullptr;
}

}  // namespace kx::platform
