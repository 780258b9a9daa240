#include "console/control_handler_win32.h"

#include "console/windows_key_rules.h"

namespace {

// How long the control handler holds a close, logoff or shutdown event, so that
// the wait can end and the process exit on its own; the system ends the
// process itself some seconds after the handler returns.
constexpr DWORD kCloseGraceMilliseconds = 2000;

// Set by the control handler on the system's thread or by a poll, read and
// cleared by the waiting thread.
volatile LONG keyPressed = 0;

}  // namespace

void recordKeyPress() {
  InterlockedExchange(&keyPressed, 1);
}

bool takeKeyPress() {
  return InterlockedExchange(&keyPressed, 0) != 0;
}

BOOL WINAPI consoleControlHandler(DWORD event) {
  if (!controlEventIsKeyPress(event)) {
    return FALSE;  // the system's default handling ends the process
  }
  recordKeyPress();
  Sleep(kCloseGraceMilliseconds);
  return TRUE;
}
