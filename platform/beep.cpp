#include "platform/beep.h"

#include <unistd.h>

namespace kx::platform {

void Beep() {
  // Terminal bell until the audio output is there.
  if (isatty(STDOUT_FILENO)) {
    ssize_t ignored = write(STDOUT_FILENO, "\a", 1);
    (void)ignored;
  }
}

}  // namespace kx::platform
