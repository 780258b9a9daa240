// Files that go if a signal ends the process: the writer's temporaries, and
// the backups it keeps while a pair is renamed, between their creation and
// their rename or removal. As git's tempfile.c does, the handler removes them
// and then lets the signal do what it would have done (the handler that was
// there before, or the default action). Signals that were ignored stay so.
// SIGKILL cannot be caught: what it leaves is removed by the next run, by its
// exact name pattern (temporary_name.h).
#pragma once

#include <string>

// Registers `path`, until forgetOnSignal. Paths longer than the system's
// limit, or beyond the few a run holds at once, are not registered.
void removeOnSignal(const std::string& path);

// The file at `path` was renamed or removed: it is no longer ours to remove.
void forgetOnSignal(const std::string& path);
