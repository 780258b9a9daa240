#include "testing/drivers/terminal_run.h"

#include <signal.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <stdexcept>

#include "testing/drivers/process.h"
#include "testing/support/file_bytes.h"

namespace {

// How many requests for random bytes the program makes before it writes
// "Please wait": the C library's own (glibc's malloc asks for one), which a
// sanitizer's allocator does not make. Counted once per program, from a run
// under strace without a terminal.
int randomRequestsBeforeGeneration(const std::string& program) {
  static std::map<std::string, int> counted;
  if (const auto found = counted.find(program); found != counted.end()) {
    return found->second;
  }
  const TempDir run;
  (void)shellOutput(
      "cd " + shellQuote(run.path().string()) +
      " && ASAN_OPTIONS=detect_leaks=0 /usr/bin/strace -qq -o trace -e trace=getrandom,write " +
      shellQuote(program) + " < /dev/null > /dev/null 2>&1");
  std::istringstream trace(readText(run / "trace"));
  int requests = 0;
  for (std::string line; std::getline(trace, line);) {
    if (line.find("\"Please wait\"") != std::string::npos) {
      return counted[program] = requests;
    }
    requests += line.rfind("getrandom(", 0) == 0 ? 1 : 0;
  }
  throw std::runtime_error("no \"Please wait\" in the traced run of " + program);
}

std::string commandLine(const std::string& control, const std::string& program,
                        const std::vector<std::string>& arguments, TerminalRun::Start start) {
  std::string command = "sh " + shellQuote(TARNWICK_TESTING_DIR "/drivers/terminal_run.sh") + " " +
                        shellQuote(control);
  if (start == TerminalRun::Start::HeldInGeneration) {
    // (LeakSanitizer cannot work under ptrace.)
    command += " env ASAN_OPTIONS=detect_leaks=0 /usr/bin/strace -o " +
               shellQuote(control + "/strace") +
               " -e trace=getrandom -e inject=getrandom:signal=SIGSTOP:when=" +
               std::to_string(randomRequestsBeforeGeneration(program) + 1);
  }
  command += " " + shellQuote(program);
  for (const std::string& argument : arguments) {
    command += " " + shellQuote(argument);
  }
  return command;
}

}  // namespace

TerminalRun::TerminalRun(const std::string& program, const std::filesystem::path& directory,
                         const std::vector<std::string>& arguments, Start start)
    : program_(program),
      held_(start == Start::HeldInGeneration),
      session_(control_.path(), directory,
               commandLine(control_.path().string(), program, arguments, start)) {}

// The shell writes "after" once the program has ended.
bool TerminalRun::waitForExit(std::chrono::milliseconds limit) {
  return waitUntil([&] { return hasContent("after"); }, limit);
}

bool TerminalRun::canHold() {
  return access("/usr/bin/strace", X_OK) == 0;
}

// strace notes the stop in its log once the program has stopped.
bool TerminalRun::waitUntilHeld() {
  return held_ &&
         waitUntil(
             [&] {
               return readText(control_ / "strace").find("stopped by SIGSTOP") != std::string::npos;
             },
             std::chrono::seconds(10));
}

void TerminalRun::letGo() {
  (void)kill(pid(), SIGCONT);  // a program that has ended needs nothing
}

pid_t TerminalRun::pid() {
  waitUntil([&] { return hasContent("pid"); }, std::chrono::seconds(5));
  const pid_t shell = std::stoi(readText(control_ / "pid"));
  if (!held_) {
    return shell;
  }
  pid_t traced = 0;
  // Never 0: a signal sent to process 0 would go to the test's own group.
  if (!waitUntil([&] { return (traced = childRunning(shell, program_)) != 0; },
                 std::chrono::seconds(5))) {
    throw std::runtime_error("strace started no " + program_);
  }
  return traced;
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
