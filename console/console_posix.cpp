// Console services on a POSIX terminal.
//
// Output goes to standard output's descriptor, unbuffered. Window requests go
// to the controlling terminal, never into standard output.
//
// When standard input is a terminal, the process takes it for the key wait
// whenever it is in the foreground: at the first console use, on every
// continue, and at each poll of the wait (a start in the background, later
// brought forward). It then switches the terminal to non-canonical input
// without echo and without flow control, so that a key typed while the keys
// are being generated is taken by the first poll, and Ctrl+S and Ctrl+Q count
// as keys. Whenever it stops, and on every way out (a normal exit, and every
// signal that ends a process by default), the settings it found come back
// first. It never changes the terminal from the background.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "console/terminal_requests.h"
#include "console/terminal_signals.h"

namespace {

constexpr int kInput = STDIN_FILENO;
constexpr int kOutput = STDOUT_FILENO;
constexpr long kPollIntervalNanoseconds = 50'000'000;

// Shared with the signal handlers: written before they are installed, or
// only of type sig_atomic_t, or (`formerSettings`) touched only with every
// handled signal blocked.
bool consoleSetUp = false;
bool inputIsTerminal = false;
volatile sig_atomic_t waitStarted = 0;
volatile sig_atomic_t keyPressed = 0;
// The terminal's settings as the process found them when it last took the
// terminal; held while `holdsTerminal` is set.
termios formerSettings{};
volatile sig_atomic_t holdsTerminal = 0;

enum class Foreground { Yes, No, NoTerminal };

Foreground foreground() {
  const pid_t group = tcgetpgrp(kInput);
  if (group < 0) {
    return Foreground::NoTerminal;  // hung up, or no longer a terminal
  }
  return group == getpgrp() ? Foreground::Yes : Foreground::No;
}

// Takes the terminal for the key wait: non-canonical, no echo, no flow
// control, no literal-next or discard keys; the signal keys (Ctrl+C, Ctrl+\,
// Ctrl+Z) still work. Only in the foreground. Async-signal-safe.
void takeTerminal() {
  if (holdsTerminal != 0 || foreground() != Foreground::Yes ||
      tcgetattr(kInput, &formerSettings) != 0) {
    return;
  }
  termios settings = formerSettings;
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  if (tcsetattr(kInput, TCSANOW, &settings) == 0) {
    holdsTerminal = 1;
  }
}

// Gives the terminal back as it was found. From the background it cannot be
// changed (that would stop the process); the process gave it back when it
// stopped. Async-signal-safe.
void giveBackTerminal() {
  if (holdsTerminal != 0 && foreground() == Foreground::Yes) {
    (void)tcsetattr(kInput, TCSANOW, &formerSettings);  // nothing more can be done
  }
  holdsTerminal = 0;
}

// The main flow's changes to the terminal, with every signal held off until
// they are made.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &former_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &former_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t former_{};
};

void giveBackAtExit() {
  const SignalsHeld held;
  giveBackTerminal();
}

// Every handler runs with every signal blocked, so that none interrupts
// another's change of the terminal.
void setHandler(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigfillset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

// Neither ignored (that stays so) nor handled by someone else (a sanitizer's
// runtime, say).
bool hasDefaultAction(int signal) {
  struct sigaction current {};
  return sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
         current.sa_handler == SIG_DFL;
}

// Gives the terminal back, then ends the process by the same signal, with its
// default action: the signal is blocked while this runs and is delivered
// again as the handler returns.
void giveBackAndEnd(int signal) {
  giveBackTerminal();
  setHandler(signal, SIG_DFL);
  if (raise(signal) != 0) {
    _exit(128 + signal);  // as the shell would report the signal
  }
}

// Until the wait begins, each signal that ends the process gives the terminal
// back first; from the first poll on, those that stand for the terminal
// closing or the session ending count as a key press.
void onEndingSignal(int signal) {
  if (waitStarted != 0 && signalIsKeyPress(signal)) {
    keyPressed = 1;
    return;
  }
  giveBackAndEnd(signal);
}

// Ctrl+Z: the terminal goes back as it was found while the process is
// stopped; the continue takes it again if in the foreground.
void onStop(int signal) {
  const int savedErrno = errno;
  giveBackTerminal();
  setHandler(signal, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, signal);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  (void)raise(signal);  // if it fails, the process simply goes on
  // Continued.
  setHandler(signal, onStop);
  takeTerminal();
  errno = savedErrno;
}

// Continued, in the foreground (fg) or the background (bg).
void onContinue(int) {
  const int savedErrno = errno;
  takeTerminal();
  errno = savedErrno;
}

// The first console use: output is set up, and where standard input is a
// terminal, the handlers that take it and give it back.
void setUpConsole() {
  if (consoleSetUp) {
    return;
  }
  consoleSetUp = true;
  // A reader that went away must not end the run: its writes fail instead.
  (void)signal(SIGPIPE, SIG_IGN);  // the former disposition is not needed
  if (isatty(kInput) == 0) {
    return;
  }
  inputIsTerminal = true;
  // Settings that could not be given back at exit are better not changed.
  if (std::atexit(giveBackAtExit) != 0) {
    return;
  }
  for (const int signal : signalsThatEndTheProcess()) {
    if (hasDefaultAction(signal)) {
      setHandler(signal, onEndingSignal);
    }
  }
  if (hasDefaultAction(SIGTSTP)) {
    setHandler(SIGTSTP, onStop);
  }
  if (hasDefaultAction(SIGCONT)) {
    setHandler(SIGCONT, onContinue);
  }
  const SignalsHeld held;
  takeTerminal();
}

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;  // the rest of this write is dropped
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Sends a window request to the controlling terminal, if there is one that
// understands it.
void requestFromTerminal(const std::string& request) {
  if (!terminalTakesWindowRequests(std::getenv("TERM"))) {
    return;
  }
  const int terminal = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) {
    return;
  }
  writeAll(terminal, request);
  close(terminal);
}

enum class PollResult { Nothing, KeyPressed, InputClosed };

// Reads and drops every byte queued. Any byte is a key press: a terminal sends
// nothing for a modifier key alone.
PollResult drainInput() {
  PollResult result = PollResult::Nothing;
  for (;;) {
    pollfd input{kInput, POLLIN, 0};
    const int ready = poll(&input, 1, 0);
    if (ready < 0) {
      return errno == EINTR ? result : PollResult::InputClosed;
    }
    if (ready == 0) {
      return result;
    }
    if ((input.revents & POLLIN) == 0) {
      return PollResult::InputClosed;  // hung up, error or not open
    }
    char bytes[256];
    const ssize_t got = read(kInput, bytes, sizeof bytes);
    if (got > 0) {
      result = PollResult::KeyPressed;
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      return PollResult::InputClosed;
    }
  }
}

}  // namespace

void setTitle(std::string_view text) {
  requestFromTerminal(titleRequest(text));
}

void placeWindowOnTop(int x, int y) {
  // A terminal can be asked to move its window; there is no request that keeps
  // it above other windows.
  requestFromTerminal(moveWindowRequest(x, y));
}

void writeText(std::string_view text) {
  setUpConsole();
  writeAll(kOutput, text);
}

void waitForKeyPress() {
  setUpConsole();
  if (!inputIsTerminal) {
    return;  // no key can ever come
  }
  waitStarted = 1;
  for (;;) {
    Foreground now = Foreground::No;
    {
      const SignalsHeld held;
      takeTerminal();  // brought forward since the last poll
      now = foreground();
    }
    // Only in the foreground is there input to read; reading from the
    // background would stop the process. Input that can never deliver a key
    // (the terminal hung up) ends the wait too; the hang-up signal says the
    // same.
    const PollResult polled = now == Foreground::Yes          ? drainInput()
                              : now == Foreground::NoTerminal ? PollResult::InputClosed
                                                              : PollResult::Nothing;
    if (polled != PollResult::Nothing || keyPressed != 0) {
      keyPressed = 0;
      return;
    }
    const timespec interval{0, kPollIntervalNanoseconds};
    nanosleep(&interval, nullptr);
  }
}
