// A program run in a terminal (a tmux pane of its own), by a shell that
// records the terminal's settings before and after it, its process id and its
// exit status (testing/drivers/terminal_run.sh).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "testing/drivers/tmux_session.h"
#include "testing/support/temp_dir.h"

class TerminalRun {
 public:
  // Free: the program runs straight through. HeldInGeneration: it runs under
  // strace, which stops it (SIGSTOP) just after its first request for random
  // bytes after "Please wait", which is in generation, on every machine and
  // at every speed.
  enum class Start { Free, HeldInGeneration };

  // Starts `program` with `directory` as its working directory.
  TerminalRun(const std::string& program, const std::filesystem::path& directory,
              const std::vector<std::string>& arguments = {}, Start start = Start::Free);

  std::string screen() const { return session_.screen(); }
  std::string title() const { return session_.title(); }
  void sendKeys(const std::string& keys) const { session_.sendKeys(keys); }
  int queuedInput() const { return session_.queuedInput(); }
  bool waitForScreen(const std::string& text,
                     std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    return session_.waitForScreen(text, limit);
  }
  // Waits until the program has ended; false after `limit`.
  bool waitForExit(std::chrono::milliseconds limit);

  // Whether a run can be held: strace is installed (scripts/deps installs it).
  static bool canHold();
  // Started held: waits until the program has stopped in generation; false
  // when it has not within 10 s.
  bool waitUntilHeld();
  // Lets a held program go on (SIGCONT).
  void letGo();

  // The program's process id (under strace, the traced child's).
  pid_t pid();
  // The program's exit status as the shell saw it: 128 + signal when killed.
  int status();
  // The terminal's settings (stty -g) before the program started and after
  // it ended.
  std::string settingsBefore();
  std::string settingsAfter();

 private:
  bool hasContent(const std::string& name) const;

  TempDir control_;  // the shell's records, strace's log and the tmux socket
  std::string program_;
  bool held_;
  TmuxSession session_;
};
