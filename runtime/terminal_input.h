// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal as the console's key source: standard input in key mode (non-canonical, no
// echo) from the first read until exit, restored on every fatal signal; and the close
// notification from SIGHUP and SIGTERM.
#pragma once
#include <cstdint>

#include "runtime/terminal_keys.h"

namespace kx::rt {

// Puts standard input into key mode on the first call; true while it is a terminal that
// can be read. Standard input that is not a terminal (or closed, or a background job's)
// never delivers a key.
bool TerminalKeysOpen();
// Reads what the terminal has sent (never waits) and hands every key record to emit.
void TerminalKeysRead(TerminalKeyParser::Emit emit, void* context);
// Returns the terminal to the mode it had before key mode; safe to call more than once.
void TerminalKeysRestore();

// SIGHUP and SIGTERM handlers. They only count the notification in a lock-free atomic; the
// program's thread turns each count into a post when it next polls, so the key ring is never
// written from a signal handler. Dispositions set to ignore (nohup) are left alone.
void InstallCloseSignals();
void RemoveCloseSignals();
// One pending notification as its control type (CTRL_CLOSE_EVENT for SIGHUP,
// CTRL_SHUTDOWN_EVENT for SIGTERM), or -1 when none is pending.
int32_t TakeCloseNotification();

}  // namespace kx::rt
