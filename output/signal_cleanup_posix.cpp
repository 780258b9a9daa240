#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "output/signal_cleanup.h"

namespace {

// A pair's two temporaries and two backups, with room to spare.
constexpr std::size_t kSlots = 8;

struct Slot {
  volatile sig_atomic_t used = 0;
  char path[PATH_MAX] = {};
};
std::array<Slot, kSlots> slots;

// The signals that end a process by default and are sent to it from outside
// (a crash's signals are left to whatever handles them: the next run removes
// what a crash leaves).
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE,   SIGALRM, SIGTERM,
                                  SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};
struct sigaction former[NSIG];

void onSignal(int signal) {
  const int savedErrno = errno;
  for (Slot& slot : slots) {
    if (slot.used != 0) {
      (void)unlink(slot.path);  // async-signal-safe; nothing more can be done
    }
  }
  // What was there before takes the signal: it is blocked while this runs,
  // and delivered again as this returns.
  (void)sigaction(signal, &former[signal], nullptr);
  (void)raise(signal);
  // A handler that lets the process go on returns here.
  // cppcheck-suppress unreachableCode
  errno = savedErrno;
}

void installOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const int signal : kEndingSignals) {
      struct sigaction current {};
      if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) {
        continue;  // ignored stays ignored
      }
      struct sigaction action {};
      action.sa_handler = onSignal;
      sigfillset(&action.sa_mask);
      if (sigaction(signal, &action, &former[signal]) != 0) {
        former[signal] = current;
      }
    }
  });
}

// The slots change with every signal held off, so that a handler never sees
// half a path.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    (void)sigprocmask(SIG_BLOCK, &all, &former_);
  }
  ~SignalsHeld() { (void)sigprocmask(SIG_SETMASK, &former_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t former_{};
};

}  // namespace

void removeOnSignal(const std::string& path) {
  if (path.size() >= PATH_MAX) {
    return;
  }
  installOnce();
  const SignalsHeld held;
  auto* const unused =
      std::find_if(slots.begin(), slots.end(), [](const Slot& s) { return s.used == 0; });
  if (unused != slots.end()) {
    std::memcpy(unused->path, path.c_str(), path.size() + 1);
    unused->used = 1;
  }
}

void forgetOnSignal(const std::string& path) {
  const SignalsHeld held;
  auto* const found = std::find_if(slots.begin(), slots.end(),
                                   [&](const Slot& s) { return s.used != 0 && path == s.path; });
  if (found != slots.end()) {
    found->used = 0;
  }
}
