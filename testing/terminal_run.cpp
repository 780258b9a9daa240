#include "testing/terminal_run.h"

#include <signal.h>

#include "testing/file_bytes.h"

namespace {

std::string commandLine(const std::string& control, const std::string& program,
                        const std::vector<std::string>& arguments) {
  std::string command = "sh " + shellQuote(TARNWICK_TESTING_DIR "/terminal_run.sh") + " " +
                        shellQuote(control) + " " + shellQuote(program);
  for (const std::string& argument : arguments) {
    command += " " + shellQuote(argument);
  }
  return command;
}

}  // namespace

TerminalRun::TerminalRun(const std::string& program, const std::filesystem::path& directory,
                         const std::vector<std::string>& arguments)
    : session_(control_.path(), directory,
               commandLine(control_.path().string(), program, arguments)) {}

// The shell writes "after" once the program has ended.
bool TerminalRun::waitForExit(std::chrono::milliseconds limit) {
  return waitUntil([&] { return hasContent("after"); }, limit);
}

bool TerminalRun::holdDuringGeneration() {
  if (!waitForScreen("Please wait") || kill(pid(), SIGSTOP) != 0) {
    return false;
  }
  if (screen().find("Press any key") != std::string::npos) {
    letGo();
    return false;
  }
  return true;
}

void TerminalRun::letGo() {
  (void)kill(pid(), SIGCONT);  // a program that has ended needs nothing
}

pid_t TerminalRun::pid() {
  waitUntil([&] { return hasContent("pid"); }, std::chrono::seconds(5));
  return std::stoi(readText(control_ / "pid"));
}

int TerminalRun::status() {
  return std::stoi(readText(control_ / "status"));
}

std::string TerminalRun::settingsBefore() {
  return readText(control_ / "before");
}

std::string TerminalRun::settingsAfter() {
  return readText(control_ / "after");
}

bool TerminalRun::hasContent(const std::string& name) const {
  std::error_code missing;
  const auto size = std::filesystem::file_size(control_ / name, missing);
  return !missing && size > 0;
}
