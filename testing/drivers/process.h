// Running code and programs in child processes, for tests that need another
// user, a resource limit, or the built program itself.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The user that tests run as when they need permission checks to apply:
// root passes every check.
inline constexpr uid_t kUnprivilegedId = 65534;  // nobody, nogroup

// Runs `body` in a forked child and returns its exit status, or 128 + the
// signal that ended it. With `unprivileged`, a root test process drops to
// kUnprivilegedId first.
int runInChild(bool unprivileged, const std::function<int()>& body);

// True when this process is root, so that runInChild can drop to another user.
bool isRoot();

struct ProgramRun {
  int status = -1;  // exit status, or 128 + signal
  std::string output;
  std::string errors;
};

struct ProgramOptions {
  bool unprivileged = false;                   // as kUnprivilegedId, when root
  std::optional<std::uint64_t> fileSizeLimit;  // RLIMIT_FSIZE in bytes
  std::vector<std::string> environment;        // NAME=VALUE, added
  std::vector<std::string> arguments;          // after the program's name
};

// Runs `program` in `directory` with standard input from /dev/null and
// standard output and error to files, and returns its exit status and output.
ProgramRun runProgram(const std::string& program, const std::filesystem::path& directory,
                      const ProgramOptions& options = {});

// Runs a shell command and returns what it printed (standard output).
std::string shellOutput(const std::string& command);

// What /proc says of a running process, for tests that wait for it to reach
// a point rather than for time to pass.
struct ProcessActivity {
  // The state letter of /proc/PID/stat: 'R' running, 'S' asleep, 'T' stopped
  // by a signal, 't' stopped by a tracer; 0 when the process is gone.
  char state = 0;
  // How often it has given up the processor of its own accord
  // (voluntary_ctxt_switches): a program that polls with a sleep between
  // rounds adds one each round.
  long long sleeps = -1;
};
ProcessActivity activityOf(pid_t pid);

// Waits until the process has slept twice more than `sleeps`, a count that
// activityOf gave: one whole round of a poll-and-sleep loop at least. False
// when it has not within `limit` (or is gone).
bool waitForTwoMoreSleeps(pid_t pid, long long sleeps, std::chrono::milliseconds limit);

// The child of `parent` that runs `program`, found in /proc; 0 when there is
// none (yet).
pid_t childRunning(pid_t parent, const std::filesystem::path& program);
