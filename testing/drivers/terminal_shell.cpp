/*
 * Runs an interactive dash in a tmux pane with only PATH, TERM and HOME set, HOME being the
 * control folder. command wraps a program so that it records its own process id and then execs it.
 * pid and lastStatus poll the files those records go to.
 */
#include "testing/drivers/terminal_shell.h"

#include <signal.h>

#include "testing/support/file_bytes.h"

TerminalShell::TerminalShell(const std::filesystem::path& directory)
    : session_(control_.path(), directory,
               "env -i PATH=/usr/bin:/bin TERM=screen HOME=" +
                   shellQuote(control_.path().string()) + " PS1='$ ' dash -i") {
  // Waits for the prompt, so that lines typed later are not sent before the shell reads input.
  session_.waitForScreen("$");
}

std::string TerminalShell::command(const std::string& program) const {
  // $0 is the program and $1 the pid file; exec keeps the id that $$ wrote.
  return "sh -c 'echo $$ > \"$1\"; exec \"$0\"' " + shellQuote(program) + " " +
         shellQuote((control_ / "pid").string());
}

pid_t TerminalShell::pid() {
  waitUntil([&] { return !readText(control_ / "pid").empty(); }, std::chrono::seconds(5));
  return std::stoi(readText(control_ / "pid"));
}

bool TerminalShell::waitForExit(std::chrono::milliseconds limit) {
  const pid_t program = pid();
  // Signal 0 only tests whether the process exists, so kill fails once it is gone.
  return waitUntil([&] { return kill(program, 0) != 0; }, limit);
}

int TerminalShell::lastStatus() {
  session_.typeLine("echo $? > " + shellQuote((control_ / "status").string()));
  waitUntil([&] { return !readText(control_ / "status").empty(); }, std::chrono::seconds(5));
  return std::stoi(readText(control_ / "status"));
}
