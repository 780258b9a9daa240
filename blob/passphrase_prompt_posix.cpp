// The terminal's prompt for a passphrase, as OpenBSD's readpassphrase(3) does
// it: the controlling terminal, never standard input; its echo off while the
// line is typed; its settings given back afterwards. A signal that arrives
// meanwhile (Ctrl+C, Ctrl+Z, the terminal closing) is held until the settings
// are back, then does what it would have done.
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "blob/passphrase.h"

namespace {

constexpr std::size_t kLineLimit = 1024;

constexpr std::array kCaught = {SIGALRM, SIGHUP,  SIGINT,  SIGPIPE, SIGQUIT,
                                SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU};

volatile sig_atomic_t caughtSignal = 0;

void onSignal(int signal) {
  caughtSignal = signal;
}

void writeText(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return;  // a prompt not shown does not stop the answer
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

bool askOnTerminal(const std::string& prompt, SecretBytes& answer, std::string& reason) {
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) {
    reason.clear();  // no terminal: the caller says how to give a passphrase
    return false;
  }
  termios former{};
  const bool isTerminal = tcgetattr(tty, &former) == 0;
  std::array<struct sigaction, kCaught.size()> formerActions{};
  caughtSignal = 0;
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);  // no SA_RESTART: the read returns at once
  for (std::size_t i = 0; i < kCaught.size(); ++i) {
    (void)sigaction(kCaught[i], &action, &formerActions[i]);
  }
  bool echoOff = false;
  if (isTerminal) {
    termios quiet = former;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    quiet.c_lflag |= ICANON;
    echoOff = tcsetattr(tty, TCSAFLUSH, &quiet) == 0;
  }
  writeText(tty, prompt);

  answer.clear();
  answer.reserve(kLineLimit);
  bool ended = false;
  bool tooLong = false;
  while (caughtSignal == 0) {
    std::uint8_t byte = 0;
    const ssize_t got = ::read(tty, &byte, 1);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0 || byte == '\n' || byte == '\r') {
      ended = got == 1;
      break;
    }
    if (answer.size() < kLineLimit) {
      answer.push_back(byte);
    } else {
      tooLong = true;
    }
  }
  writeText(tty, "\n");  // the line end that the echo did not show
  if (echoOff) {
    (void)tcsetattr(tty, TCSAFLUSH, &former);
  }
  for (std::size_t i = 0; i < kCaught.size(); ++i) {
    (void)sigaction(kCaught[i], &formerActions[i], nullptr);
  }
  (void)::close(tty);
  if (caughtSignal != 0) {
    answer = SecretBytes();
    (void)raise(caughtSignal);  // does now what it would have done
    // A signal that lets the process go on (Ctrl+Z, then fg) returns here.
    // cppcheck-suppress unreachableCode
    reason = "the passphrase was not given";
    return false;
  }
  if (!ended || tooLong) {
    answer = SecretBytes();
    reason = tooLong ? "a passphrase of more than " + std::to_string(kLineLimit) + " bytes"
                     : "the passphrase was not given";
    return false;
  }
  return true;
}
