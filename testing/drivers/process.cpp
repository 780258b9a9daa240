/*
 * Forks children that run test code or a built program, optionally as kUnprivilegedId and under a
 * file size limit, and reads /proc to follow processes that are already running. runInChild and
 * runProgram both flush stdio before fork and take the status from statusOf, which turns death by
 * a signal into 128 + signal. runProgram drains the child's standard output through a pipe before
 * it waits, then reads standard error from a file in a temporary folder. activityOf and
 * childRunning both read /proc/PID/stat through statAfterName, and waitForTwoMoreSleeps polls
 * activityOf.
 */
#include "testing/drivers/process.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "testing/support/file_bytes.h"
#include "testing/support/temp_dir.h"
#include "testing/support/wait_until.h"

namespace {

// Blocks until waitpid reports the child: a child killed by SIGKILL (9) gives 137, and one that
// exits with 3 gives 3.
int statusOf(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  if (WIFSIGNALED(status)) {
    return 128 + WTERMSIG(status);
  }
  return WEXITSTATUS(status);
}

// Becomes kUnprivilegedId, without root's supplementary groups.
bool dropPrivileges() {
  // setgroups and setgid need root, so they run before setuid gives root up; && stops at the first
  // call that fails.
  return setgroups(0, nullptr) == 0 && setgid(kUnprivilegedId) == 0 && setuid(kUnprivilegedId) == 0;
}

}  // namespace

bool isRoot() {
  return geteuid() == 0;
}

int runInChild(bool unprivileged, const std::function<int()>& body) {
  (void)std::fflush(nullptr);
  // stdio was flushed just before, so the child does not write the parent's pending buffered
  // output a second time.
  const pid_t child = fork();
  if (child < 0) {
    throw std::runtime_error("fork failed");
  }
  if (child == 0) {
    // Exit status 125 marks a failed drop, so body never runs as root when unprivileged was asked.
    if (unprivileged && isRoot() && !dropPrivileges()) {
      _exit(125);
    }
    // _exit rather than exit, so the child runs none of the test process's atexit handlers or
    // static destructors.
    _exit(body());
  }
  return statusOf(child);
}

ProgramRun runProgram(const std::string& program, const std::filesystem::path& directory,
                      const ProgramOptions& options) {
  // Standard output goes into a pipe, which no file size limit applies to.
  const TempDir outputs;
  const auto errorFile = outputs / "stderr";
  // The unprivileged user may not be able to reach the build folder (a clone
  // under /root): it runs a copy from a folder of its own.
  std::string runnable = program;
  if (options.unprivileged && isRoot()) {
    runnable = (outputs / "program").string();
    std::filesystem::copy_file(program, runnable);
  }
  int output[2];
  if (pipe(output) != 0) {
    throw std::runtime_error("pipe failed");
  }
  (void)std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    throw std::runtime_error("fork failed");
  }
  if (child == 0) {
    // Only the program may hold the write end, so the parent sees end of file once it has exited.
    close(output[0]);
    const int in = open("/dev/null", O_RDONLY);
    const int err = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A failed redirection or chdir exits with 126 before exec, which sets it apart from an exec
    // failure (127).
    if (in < 0 || err < 0 || dup2(in, 0) < 0 || dup2(output[1], 1) < 0 || dup2(err, 2) < 0 ||
        chdir(directory.c_str()) != 0) {
      _exit(126);
    }
    if (options.fileSizeLimit) {
      // The soft and hard limits are equal and are set before privileges drop, so the program
      // cannot raise them. A write past the limit raises SIGXFSZ, which shows up as 128 + that
      // signal.
      const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        _exit(126);
      }
    }
    // The stderr file is opened and the directory entered before this, while the child is still
    // root.
    if (options.unprivileged && isRoot() && !dropPrivileges()) {
      _exit(126);
    }
    // putenv keeps the pointer rather than a copy; these strings live in the child's copy of
    // options until execv replaces the process.
    for (const std::string& variable : options.environment) {
      putenv(const_cast<char*>(variable.c_str()));
    }
    // Room for the program path, the arguments and the null pointer that ends the list: with two
    // arguments, {runnable, a, b, nullptr}.
    std::vector<char*> argv(options.arguments.size() + 2, nullptr);
    argv[0] = runnable.data();
    std::transform(options.arguments.begin(), options.arguments.end(), argv.begin() + 1,
                   [](const std::string& argument) { return const_cast<char*>(argument.c_str()); });
    // execv returns only when it fails.
    execv(runnable.c_str(), argv.data());
    _exit(127);
  }
  // Unless the parent closes its own write end, read would never return 0.
  close(output[1]);
  ProgramRun run;
  char chunk[4096];
  ssize_t got = 0;
  // Draining the pipe before waiting keeps a program with much output from blocking on a full
  // pipe. EINTR retries, and any other error ends the loop.
  while ((got = read(output[0], chunk, sizeof chunk)) != 0) {
    if (got > 0) {
      run.output.append(chunk, static_cast<std::size_t>(got));
    } else if (errno != EINTR) {
      break;
    }
  }
  close(output[0]);
  run.status = statusOf(child);
  // Standard error is read only after the child has ended, so the file is complete.
  const auto errors = readBytes(errorFile);
  run.errors.assign(errors.begin(), errors.end());
  return run;
}

std::string shellOutput(const std::string& command) {
  std::string output;
  // Tests drive tmux through the shell, with arguments they quote themselves.
  FILE* pipe = popen(command.c_str(), "r");  // NOLINT(cert-env33-c)
  // A failed popen gives the same empty result as a command that printed nothing.
  if (pipe == nullptr) {
    return output;
  }
  char chunk[4096];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
    output.append(chunk, got);
  }
  pclose(pipe);
  return output;
}

namespace {

// The fields of /proc/PID/stat after the process's name: "STATE PPID ...".
// The name, in parentheses, may hold spaces and parentheses itself. Empty
// when the process is gone.
std::string statAfterName(const std::filesystem::path& proc) {
  const std::string stat = readText(proc / "stat");
  // rfind takes the last ") ", so a name like "a) b" does not end the name early: "7 (a) b) S 1
  // ..." gives "S 1 ...".
  const std::size_t nameEnd = stat.rfind(") ");
  return nameEnd == std::string::npos ? "" : stat.substr(nameEnd + 2);
}

}  // namespace

ProcessActivity activityOf(pid_t pid) {
  const std::filesystem::path proc = "/proc/" + std::to_string(pid);
  ProcessActivity activity;
  const std::string fields = statAfterName(proc);
  // Gone: state stays 0 and sleeps stays -1.
  if (fields.empty()) {
    return activity;
  }
  activity.state = fields[0];
  const std::string status = readText(proc / "status");
  // The leading newline keeps the match off nonvoluntary_ctxt_switches, whose name ends the same
  // way.
  const std::string field = "\nvoluntary_ctxt_switches:";
  const std::size_t at = status.find(field);
  if (at != std::string::npos) {
    // stoll skips the tab that follows the colon.
    activity.sleeps = std::stoll(status.substr(at + field.size()));
  }
  return activity;
}

bool waitForTwoMoreSleeps(pid_t pid, long long sleeps, std::chrono::milliseconds limit) {
  // From a count of 10 this waits for 12; a gone process reports -1 and never gets there.
  return waitUntil([&] { return activityOf(pid).sleeps >= sleeps + 2; }, limit);
}

pid_t childRunning(pid_t parent, const std::filesystem::path& program) {
  std::error_code error;
  // With an error code, an unreadable /proc ends the loop without an exception, and the result is
  // 0.
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    const std::string fields = statAfterName(entry.path());
    if (fields.size() < 3) {
      continue;  // gone since the listing
    }
    // (A tracer forks short-lived children of its own before the program's.)
    std::error_code unreadable;
    // The state is one letter, so the parent id starts at offset 2: "S 1234 ..." gives 1234.
    // equivalent returns false when exe cannot be read.
    if (std::strtoll(fields.c_str() + 2, nullptr, 10) == parent &&
        std::filesystem::equivalent(entry.path() / "exe", program, unreadable)) {
      return static_cast<pid_t>(std::stoi(name));
    }
  }
  return 0;
}
