// The built program in an interactive shell with job control (dash, which
// repairs nothing of the terminal): started in the background and brought
// forward, stopped and continued, and with the keys that flow control would
// swallow. The wait takes one key, and the terminal is left as it was found.
#include <gtest/gtest.h>

#include <chrono>

#include "testing/drivers/process.h"
#include "testing/drivers/terminal_shell.h"
#include "testing/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

struct JobCase {
  const char* what;
  // Types the command that starts the program, and whatever brings it to the
  // wait in the foreground.
  // cppcheck-suppress unusedStructMember
  void (*toTheWait)(TerminalShell& shell, const std::string& command);
};

void PrintTo(const JobCase& c, std::ostream* out) {
  *out << c.what;
}

// Waits until the program has gone once more round its wait since it had
// slept `since` times.
void expectRoundsOfTheWait(pid_t pid, long long since) {
  EXPECT_TRUE(waitForTwoMoreSleeps(pid, since, 10s)) << "the program is not going round its wait";
}

class ProgramUnderJobControl : public ::testing::TestWithParam<JobCase> {};

TEST_P(ProgramUnderJobControl, OneKeyEndsTheWaitAndTheTerminalIsAsItWas) {
  TempDir dir;
  TerminalShell shell(dir.path());
  TmuxSession& terminal = shell.terminal();
  const std::string before = terminal.terminalSettings();

  GetParam().toTheWait(shell, shell.command(TARNWICK_PROGRAM));
  ASSERT_TRUE(terminal.waitForScreen("Press any key")) << terminal.screen();
  // Taken for the wait: no line editing, so one key without Enter ends it.
  ASSERT_TRUE(waitUntil([&] { return terminal.terminalSettings() != before; }, 5s))
      << "the terminal was not taken for the wait";
  terminal.sendKeys("x");

  ASSERT_TRUE(shell.waitForExit(5s)) << "a key did not end the wait:\n" << terminal.screen();
  EXPECT_EQ(terminal.terminalSettings(), before);
  EXPECT_EQ(shell.lastStatus(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ProgramUnderJobControl,
    ::testing::Values(JobCase{"in the foreground",
                              [](TerminalShell& shell, const std::string& command) {
                                shell.terminal().typeLine(command);
                              }},
                      JobCase{"started in the background, then brought forward",
                              [](TerminalShell& shell, const std::string& command) {
                                shell.terminal().typeLine(command + " &");
                                // Brought forward once it waits in the background.
                                ASSERT_TRUE(shell.terminal().waitForScreen("Press any key"));
                                expectRoundsOfTheWait(shell.pid(), activityOf(shell.pid()).sleeps);
                                shell.terminal().typeLine("fg");
                              }},
                      JobCase{
                          "stopped with Ctrl+Z, continued in the background, then brought forward",
                          [](TerminalShell& shell, const std::string& command) {
                            TmuxSession& terminal = shell.terminal();
                            const std::string before = terminal.terminalSettings();
                            terminal.typeLine(command);
                            ASSERT_TRUE(terminal.waitForScreen("Press any key"));
                            terminal.sendKeys("C-z");
                            ASSERT_TRUE(terminal.waitForScreen("Stopped"));
                            EXPECT_EQ(terminal.terminalSettings(), before)
                                << "given back while stopped";
                            const long long sleepsWhileStopped = activityOf(shell.pid()).sleeps;
                            terminal.typeLine("bg");
                            expectRoundsOfTheWait(shell.pid(), sleepsWhileStopped);
                            EXPECT_EQ(terminal.terminalSettings(), before)
                                << "left alone in the background";
                            terminal.typeLine("fg");
                          }}),
    [](const ::testing::TestParamInfo<JobCase>& param) { return std::to_string(param.index); });

// Flow control is off during the wait: Ctrl+S and Ctrl+Q reach the program as
// keys (the terminal would swallow them, and Ctrl+S freeze it), and so do
// Ctrl+V and Ctrl+O. Afterwards the shell works as before.
TEST(ProgramInAShell, ControlKeysThatTheTerminalWouldKeepEndTheWait) {
  for (const char* key : {"C-s", "C-q", "C-v", "C-o"}) {
    TempDir dir;
    TerminalShell shell(dir.path());
    TmuxSession& terminal = shell.terminal();
    const std::string before = terminal.terminalSettings();
    terminal.typeLine(shell.command(TARNWICK_PROGRAM));
    ASSERT_TRUE(terminal.waitForScreen("Press any key")) << key;

    terminal.sendKeys(key);

    ASSERT_TRUE(shell.waitForExit(5s)) << key << " did not end the wait";
    EXPECT_EQ(terminal.terminalSettings(), before) << key;
    terminal.typeLine("echo ok-$((40 + 2))");
    EXPECT_TRUE(terminal.waitForScreen("ok-42", 5s)) << key << ": the shell does not answer\n"
                                                     << terminal.screen();
  }
}

}  // namespace
