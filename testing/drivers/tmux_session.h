// A terminal for tests: a tmux server of its own, on a socket in a folder of
// its own, with one pane that runs a command. The server ends with this.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "testing/support/wait_until.h"

class TmuxSession {
 public:
  // Runs `command` (a shell command line) in `directory`; the socket goes in
  // `socketFolder`.
  TmuxSession(const std::filesystem::path& socketFolder, const std::filesystem::path& directory,
              const std::string& command);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  std::string screen() const;
  std::string title() const;
  // Keys as tmux names them ("F5", "C-c", "x").
  void sendKeys(const std::string& keys) const;
  // The text as typed, then Enter.
  void typeLine(const std::string& text) const;
  bool waitForScreen(const std::string& text,
                     std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  // The pane's terminal settings now, as stty -g prints them.
  std::string terminalSettings();
  // How many bytes of input wait in the pane's terminal for a program to read
  // them; -1 when the terminal cannot be asked.
  int queuedInput() const;

 private:
  std::string terminalDevice() const;
  std::string tmux(const std::string& arguments) const;

  std::string socket_;
};

// `text` quoted for the shell.
std::string shellQuote(const std::string& text);
