// The console control handler that the key wait registers on Windows, and the
// key-press record that it shares with the wait. Close, logoff and shutdown
// count as a key press and are reported handled, after a short hold that lets
// the wait end and the process exit on its own; every other event is left to
// the system's default handling.
#pragma once

#include <windows.h>

BOOL WINAPI consoleControlHandler(DWORD event);

// Records a key press: from the handler, on the system's thread, or from the
// wait's poll.
void recordKeyPress();

// True when a key press was recorded since the last call; clears the record.
bool takeKeyPress();
