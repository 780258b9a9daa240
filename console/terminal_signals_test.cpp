/*
 * Checks each listed signal against signalsThatEndTheProcess and signalIsKeyPress. Every catchable
 * signal that ends the process must be in the list, while SIGKILL and the stop, continue and
 * ignored signals must not. Only SIGHUP and SIGTERM count as a key press during the wait.
 */
#include "console/terminal_signals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>

namespace {

TEST(TerminalSignals, EveryCatchableSignalThatEndsTheProcessRestoresTheTerminal) {
  const struct {
    int signal;
    bool ends;
    bool keyPress;  // during the wait
  } cases[] = {
      {SIGHUP, true, true},     {SIGTERM, true, true},   {SIGINT, true, false},
      {SIGQUIT, true, false},   {SIGUSR1, true, false},  {SIGUSR2, true, false},
      {SIGALRM, true, false},   {SIGXCPU, true, false},  {SIGXFSZ, true, false},
      {SIGPIPE, true, false},   {SIGABRT, true, false},  {SIGSEGV, true, false},
      {SIGVTALRM, true, false}, {SIGPROF, true, false},  {SIGSYS, true, false},
      {SIGRTMIN, true, false},  {SIGRTMAX, true, false}, {SIGKILL, false, false},
      {SIGSTOP, false, false},  {SIGTSTP, false, false}, {SIGTTIN, false, false},
      {SIGTTOU, false, false},  {SIGCONT, false, false}, {SIGCHLD, false, false},
      {SIGWINCH, false, false}, {SIGURG, false, false},
  };
  const std::vector<int> ending = signalsThatEndTheProcess();
  for (const auto& c : cases) {
    // Membership is tested with a linear find, so the order of the returned list does not matter.
    EXPECT_EQ(std::find(ending.begin(), ending.end(), c.signal) != ending.end(), c.ends)
        << c.signal;
    EXPECT_EQ(signalIsKeyPress(c.signal), c.keyPress) << c.signal;
  }
  // SIGTSTP and SIGCONT stay out of the list only through their own default actions.
  EXPECT_EQ(defaultActionOf(SIGTSTP), DefaultAction::Stop);
  EXPECT_EQ(defaultActionOf(SIGCONT), DefaultAction::Continue);
  EXPECT_EQ(defaultActionOf(SIGWINCH), DefaultAction::Ignore);
}

}  // namespace
