// The built program killed at each file-system call of its write phase
// (strace injects SIGKILL before the call is made): every key pair in the
// folder is its former pair or its new pair, but for the one step between the
// two renames of a pair; what a killed run leaves, the next run removes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "testing/checkers/blob_check.h"
#include "testing/drivers/process.h"
#include "testing/expected/expected_run.h"
#include "testing/support/file_bytes.h"
#include "testing/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kStrace = "/usr/bin/strace";
// The calls by which the program reaches files and folders. (Its report is
// written with write(2), its files with pwrite(2).)
constexpr const char* kFileCalls =
    "openat,open,newfstatat,lstat,stat,fstat,pread64,pwrite64,fsync,ftruncate,fchmod,close,"
    "rename,renameat,renameat2,unlink,unlinkat,flock,getdents64";

struct Call {
  std::string name;     // the system call
  unsigned occurrence;  // its how-manieth in the whole run
  std::string line;     // as strace shows it
};

// The system call of a line of strace's, "[PID ]NAME(ARGUMENTS) = RESULT";
// empty for other lines.
std::string callName(const std::string& line) {
  std::size_t start = line.find_first_not_of("0123456789");
  if (start != 0 && start != std::string::npos) {
    start = line.find_first_not_of(' ', start);
  }
  if (start == std::string::npos) {
    return {};
  }
  const std::size_t end = line.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_", start);
  return end != std::string::npos && end > start && line[end] == '('
             ? line.substr(start, end - start)
             : std::string();
}

// The file-system calls of a run, from the folder lock's open on.
std::vector<Call> writePhase(const std::string& trace) {
  std::vector<Call> calls;
  std::map<std::string, unsigned> seen;
  bool started = false;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    const std::string name = callName(line);
    if (name.empty()) {
      continue;
    }
    const unsigned occurrence = ++seen[name];
    started = started || (name == "openat" && line.find("\".\", ") != std::string::npos &&
                          line.find("O_DIRECTORY") != std::string::npos);
    if (started) {
      calls.push_back({name, occurrence, line});
    }
  }
  return calls;
}

const Bytes kFormerPublic = {'f', 'o', 'r', 'm', 'e', 'r', ' ', 'p', 'u', 'b'};
const Bytes kFormerPrivate = {'f', 'o', 'r', 'm', 'e', 'r', ' ', 'p', 'r', 'i', 'v'};

void putFormerFiles(const TempDir& dir) {
  for (std::size_t i = 0; i < keyFileNames().size(); ++i) {
    writeBytes(dir / keyFileNames()[i], i % 2 == 0 ? kFormerPublic : kFormerPrivate);
  }
}

enum class PairState { Former, New, NewPublicFormerPrivate, Broken };

const char* nameOf(PairState state) {
  switch (state) {
    case PairState::Former:
      return "former pair";
    case PairState::New:
      return "new pair";
    case PairState::NewPublicFormerPrivate:
      return "new public key beside the former private key";
    case PairState::Broken:
      return "broken";
  }
  return "?";
}

PairState stateOf(const TempDir& dir, std::size_t pair) {
  const fs::path publicFile = dir / keyFileNames()[pair * 2];
  const fs::path privateFile = dir / keyFileNames()[pair * 2 + 1];
  if (!fs::is_regular_file(publicFile) || !fs::is_regular_file(privateFile)) {
    return PairState::Broken;
  }
  const Bytes publicBlob = readBytes(publicFile);
  const Bytes privateBlob = readBytes(privateFile);
  if (publicBlob == kFormerPublic && privateBlob == kFormerPrivate) {
    return PairState::Former;
  }
  std::string error;
  const bool publicIsNew = pair == 0 ? parseRsaBlob(publicBlob, error).has_value()
                                     : parseEccBlob(publicBlob, error).has_value();
  if (publicIsNew && privateBlob == kFormerPrivate) {
    return PairState::NewPublicFormerPrivate;
  }
  const std::string check =
      pair == 0 ? checkRsaBlobs(publicBlob, privateBlob) : checkEccBlobs(publicBlob, privateBlob);
  return check.empty() ? PairState::New : PairState::Broken;
}

// The key files whose temporaries are left in the folder.
std::set<std::string> leftovers(const TempDir& dir) {
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    const std::size_t infix = name.find(".tarnwick-");
    if (infix != std::string::npos) {
      files.insert(name.substr(0, infix));
    }
  }
  return files;
}

ProgramRun traced(const TempDir& dir, const std::vector<std::string>& straceOptions) {
  ProgramOptions options;
  // LeakSanitizer cannot work under ptrace; the sanitized build's other
  // checks do.
  options.environment = {"ASAN_OPTIONS=detect_leaks=0"};
  options.arguments = {"-f", "-qq"};
  options.arguments.insert(options.arguments.end(), straceOptions.begin(), straceOptions.end());
  options.arguments.push_back(TARNWICK_PROGRAM);
  return runProgram(kStrace, dir.path(), options);
}

TEST(ProgramKilled, AtEachFileCallOfTheWritePhaseLeavesWholePairs) {
  if (access(kStrace, X_OK) != 0) {
    GTEST_SKIP() << kStrace << " is not installed (scripts/deps installs it)";
  }
  // A run traced once, for the calls of its write phase.
  const TempDir traceDir;
  const fs::path traceFile = traceDir / "trace";
  std::vector<Call> calls;
  {
    TempDir dir;
    putFormerFiles(dir);
    const ProgramRun run =
        traced(dir, {"-o", traceFile.string(), "-e", std::string("trace=") + kFileCalls});
    ASSERT_EQ(run.status, 0) << run.errors;
    const Bytes trace = readBytes(traceFile);
    calls = writePhase(std::string(trace.begin(), trace.end()));
  }
  ASSERT_GT(calls.size(), 20u);
  // The index of each pair's renames: killed before its first rename, a pair
  // is former; from the first to the second, the new public key stands beside
  // the former private key; after the second, it is new.
  const auto renameOf = [&](const char* file) {
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].name.starts_with("rename") &&
          calls[i].line.find(std::string("\"") + file + "\")") != std::string::npos) {
        return i;
      }
    }
    ADD_FAILURE() << "no rename to " << file;
    return std::size_t{0};
  };
  const std::size_t renames[2][2] = {
      {renameOf("RSAPublicKey.dat"), renameOf("RSAPrivateKey.dat")},
      {renameOf("ECDSAPublicKey.dat"), renameOf("ECDSAPrivateKey.dat")}};

  std::map<std::string, int> tally;
  int leftBehind = 0;
  std::set<std::set<std::string>> leftoverKindsTried;
  for (std::size_t k = 0; k < calls.size(); ++k) {
    const Call& call = calls[k];
    TempDir dir;
    putFormerFiles(dir);
    const std::string inject =
        "inject=" + call.name + ":signal=SIGKILL:when=" + std::to_string(call.occurrence);
    const ProgramRun run =
        traced(dir, {"-o", "/dev/null", "-e", "trace=" + call.name, "-e", inject});
    const std::string what = "killed before call " + std::to_string(k + 1) + ": " + call.line;
    EXPECT_EQ(run.status, 128 + SIGKILL) << what;

    for (std::size_t pair = 0; pair < 2; ++pair) {
      const PairState state = stateOf(dir, pair);
      ++tally[std::string(pair == 0 ? "RSA: " : "ECDSA: ") + nameOf(state)];
      const PairState expected = k <= renames[pair][0]   ? PairState::Former
                                 : k <= renames[pair][1] ? PairState::NewPublicFormerPrivate
                                                         : PairState::New;
      EXPECT_EQ(nameOf(state), std::string(nameOf(expected))) << what << ", pair " << pair;
    }
    const std::set<std::string> left = leftovers(dir);
    leftBehind += left.empty() ? 0 : 1;
    // The next run, once for each kind of leftover: the temporaries of which
    // files.
    if (!left.empty() && leftoverKindsTried.insert(left).second) {
      const ProgramRun next = runProgram(TARNWICK_PROGRAM, dir.path());
      EXPECT_EQ(next.status, 0) << what;
      EXPECT_EQ(leftovers(dir), std::set<std::string>{}) << what << ": the next run removes them";
      EXPECT_EQ(stateOf(dir, 0), PairState::New) << what;
      EXPECT_EQ(stateOf(dir, 1), PairState::New) << what;
    }
  }
  std::cout << "write phase: " << calls.size() << " file-system calls; killed before each:\n";
  for (const auto& [state, count] : tally) {
    std::cout << "  " << state << ": " << count << "\n";
  }
  std::cout << "  temporaries left behind: " << leftBehind << " (" << leftoverKindsTried.size()
            << " kinds, each removed by the next run)\n";
}

}  // namespace
