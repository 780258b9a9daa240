/*
 * Sorts signal numbers by their POSIX default action and picks out those whose handlers must give
 * the terminal back; nothing here installs a handler.
 */
#include "console/terminal_signals.h"

#include <signal.h>

DefaultAction defaultActionOf(int signal) {
  switch (signal) {
    case SIGCHLD:
    case SIGURG:
    case SIGWINCH:
      return DefaultAction::Ignore;
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
      return DefaultAction::Stop;
    case SIGCONT:
      return DefaultAction::Continue;
    default:
      // The rest end the process, with or without a core dump; the real-time
      // signals too.
      return DefaultAction::End;
  }
}

std::vector<int> signalsThatEndTheProcess() {
  std::vector<int> signals;
  // Signal 0 is no signal, so the scan starts at 1; SIGKILL ends the process but can never be
  // caught, so it is left out.
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && defaultActionOf(signal) == DefaultAction::End) {
      signals.push_back(signal);
    }
  }
  return signals;
}

bool signalIsKeyPress(int signal) {
  return signal == SIGHUP || signal == SIGTERM;
}
