/*
 * Drives a tmux server of its own through the shell. Every request goes through tmux(), which
 * names the session's socket, loads no configuration file and drops tmux's error output. The
 * constructor starts a detached pane, and the destructor kills the server. Screen, title and
 * terminal device come from tmux queries, while queuedInput asks the pane's terminal itself.
 */
#include "testing/drivers/tmux_session.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "testing/drivers/process.h"

std::string shellQuote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    // Each single quote closes the quoting, adds an escaped quote and reopens it: it's becomes
    // 'it'\''s'.
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

TmuxSession::TmuxSession(const std::filesystem::path& socketFolder,
                         const std::filesystem::path& directory, const std::string& command)
    : socket_((socketFolder / "tmux.socket").string()) {
  // A detached session 100 columns wide and 30 rows high.
  tmux("new-session -d -x 100 -y 30 -c " + shellQuote(directory.string()) + " " +
       shellQuote(command));
}

// The server goes with its socket; the socket's folder is the caller's.
TmuxSession::~TmuxSession() {
  tmux("kill-server");
}

std::string TmuxSession::screen() const {
  return tmux("capture-pane -p");
}

std::string TmuxSession::title() const {
  return tmux("display-message -p '#{pane_title}'");
}

void TmuxSession::sendKeys(const std::string& keys) const {
  // The keys are not quoted, so the caller's text splits into tmux key names at its spaces.
  tmux("send-keys " + keys);
}

void TmuxSession::typeLine(const std::string& text) const {
  // -l sends the text literally, so a word like Enter inside it is not read as a key name.
  tmux("send-keys -l " + shellQuote(text));
  tmux("send-keys Enter");
}

bool TmuxSession::waitForScreen(const std::string& text, std::chrono::milliseconds limit) const {
  return waitUntil([&] { return screen().find(text) != std::string::npos; }, limit);
}

std::string TmuxSession::terminalSettings() {
  return shellOutput("stty -g < " + shellQuote(terminalDevice()));
}

int TmuxSession::queuedInput() const {
  // O_NOCTTY keeps the pane from becoming this process's controlling terminal, and O_NONBLOCK
  // keeps open from waiting.
  const int terminal = open(terminalDevice().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (terminal < 0) {
    return -1;
  }
  int queued = 0;
  // FIONREAD counts the bytes that are waiting to be read.
  const int result = ioctl(terminal, FIONREAD, &queued);
  close(terminal);
  return result == 0 ? queued : -1;
}

std::string TmuxSession::terminalDevice() const {
  std::string tty = tmux("display-message -p '#{pane_tty}'");
  // tmux ends its output with a newline, which would otherwise be part of the path.
  while (!tty.empty() && tty.back() == '\n') {
    tty.pop_back();
  }
  return tty;
}

std::string TmuxSession::tmux(const std::string& arguments) const {
  return shellOutput("tmux -f /dev/null -S " + shellQuote(socket_) + " " + arguments +
                     " 2>/dev/null");
}
