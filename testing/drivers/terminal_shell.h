// An interactive dash with job control in a terminal (a tmux pane of its
// own), for tests that type commands as a user would: start a program in the
// background, stop it with Ctrl+Z, bring it forward with fg. dash leaves the
// terminal as a program leaves it: it repairs nothing.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

#include "testing/drivers/tmux_session.h"
#include "testing/support/temp_dir.h"

class TerminalShell {
 public:
  explicit TerminalShell(const std::filesystem::path& directory);

  TmuxSession& terminal() { return session_; }

  // A command line that runs `program` and records its process id, for
  // typing, with `&` or without.
  std::string command(const std::string& program) const;
  // The process id that command recorded.
  pid_t pid();
  // Waits until the program has ended; false after `limit`.
  bool waitForExit(std::chrono::milliseconds limit);
  // The exit status of the last command, as the shell reports it ($?).
  int lastStatus();

 private:
  TempDir control_;  // the records and the tmux socket
  TmuxSession session_;
};
