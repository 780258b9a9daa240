// The built program under faults: a full disk, a directory it may not write,
// hostile names, a failing provider, and signals in each phase.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <iterator>
#include <sstream>
#include <thread>

#include "testing/checkers/blob_check.h"
#include "testing/drivers/process.h"
#include "testing/drivers/terminal_run.h"
#include "testing/expected/expected_run.h"
#include "testing/support/file_bytes.h"
#include "testing/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::vector<std::uint8_t> kFormer = {'f', 'o', 'r', 'm', 'e', 'r'};

const std::string kNoSpace = std::strerror(ENOSPC);
const std::string kTooLarge = std::strerror(EFBIG);

std::string keptFor(const std::string& file) {
  return std::string("kept as it was, to match ") + file;
}

void putFormerFiles(const TempDir& dir) {
  for (const std::string& name : keyFileNames()) {
    writeBytes(dir / name, kFormer);
  }
}

// The files of each pair are the former ones, or a new sound pair.
void expectPairs(const TempDir& dir, bool rsaNew, bool ecdsaNew, const std::string& what) {
  const auto content = [&](std::size_t i) { return readBytes(dir / keyFileNames()[i]); };
  if (rsaNew) {
    EXPECT_EQ(checkRsaBlobs(content(0), content(1)), "") << what;
  } else {
    EXPECT_EQ(content(0), kFormer) << what;
    EXPECT_EQ(content(1), kFormer) << what;
  }
  if (ecdsaNew) {
    EXPECT_EQ(checkEccBlobs(content(2), content(3)), "") << what;
  } else {
    EXPECT_EQ(content(2), kFormer) << what;
    EXPECT_EQ(content(3), kFormer) << what;
  }
  EXPECT_EQ(namesIn(dir.path()).size(), 4u) << what << ": no temporary left";
}

// A full device, with the former files held open by another program (so that
// replacing them frees nothing): each of the four writes in turn is the first
// to fail. The pair whose file does not fit keeps its former files byte for
// byte. A small tmpfs, mounted in a mount namespace of the test's own.
TEST(ProgramUnderFaults, FullDeviceKeepsThePairThatDoesNotFit) {
  if (!isRoot()) {
    GTEST_SKIP() << "mounting a small file system needs root; FileSizeLimit covers the rest";
  }
  const long page = sysconf(_SC_PAGESIZE);
  for (int fits = 0; fits < 4; ++fits) {
    TempDir dir;
    const int result = runInChild(false, [&] {
      if (unshare(CLONE_NEWNS) != 0 ||
          mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return 3;
      }
      // The four former files take a page each; `fits` more pages are left.
      const std::string size = "size=" + std::to_string((4 + fits) * page);
      if (mount("tmpfs", dir.path().c_str(), "tmpfs", 0, size.c_str()) != 0) {
        return 3;
      }
      putFormerFiles(dir);
      std::vector<int> held(keyFileNames().size());
      std::transform(keyFileNames().begin(), keyFileNames().end(), held.begin(),
                     [&](const std::string& name) {
                       return open((dir / name).c_str(), O_RDONLY | O_CLOEXEC);
                     });
      const ProgramRun run = runProgram(TARNWICK_PROGRAM, dir.path());
      // What the test below checks, from inside the namespace.
      const bool rsaNew = fits >= 2;
      const std::string what = std::to_string(fits) + " pages left";
      const std::string kept[4] = {keptFor(keyFileNames()[0]), keptFor(keyFileNames()[1]),
                                   keptFor(keyFileNames()[2]), keptFor(keyFileNames()[3])};
      const char* const full = kNoSpace.c_str();
      const Reasons reasons[4] = {
          {full, kept[0].c_str(), full, kept[2].c_str()},
          {kept[1].c_str(), full, kept[3].c_str(), full},
          {nullptr, nullptr, full, kept[2].c_str()},
          {nullptr, nullptr, kept[3].c_str(), full},
      };
      EXPECT_EQ(run.status, 1) << what;
      EXPECT_EQ(maskElapsedTime(run.output), successReport(reasons[fits])) << what;
      expectPairs(dir, rsaNew, false, what);
      for (const int fd : held) {
        close(fd);
      }
      (void)umount(dir.path().c_str());
      return ::testing::Test::HasFailure() ? 1 : 0;
    });
    if (result == 3) {
      GTEST_SKIP() << "cannot mount a tmpfs here; FileSizeLimit covers the rest";
    }
    EXPECT_EQ(result, 0) << fits << " pages left";
  }
}

// The same under a file size limit, where no file system can be mounted: a
// file too large for it keeps its pair.
TEST(ProgramUnderFaults, FileSizeLimit) {
  const struct {
    std::uint64_t limit;
    bool rsaNew;
    bool ecdsaNew;
    Reasons reasons;
  } cases[] = {
      {100,
       false,
       false,
       {kTooLarge.c_str(), "kept as it was, to match RSAPublicKey.dat",
        "kept as it was, to match ECDSAPrivateKey.dat", kTooLarge.c_str()}},
      {500,
       false,
       true,
       {"kept as it was, to match RSAPrivateKey.dat", kTooLarge.c_str(), nullptr, nullptr}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    putFormerFiles(dir);
    ProgramOptions options;
    options.fileSizeLimit = c.limit;
    const ProgramRun run = runProgram(TARNWICK_PROGRAM, dir.path(), options);
    const std::string what = "limit " + std::to_string(c.limit);
    EXPECT_EQ(run.status, 1) << what;
    EXPECT_EQ(maskElapsedTime(run.output), successReport(c.reasons)) << what;
    expectPairs(dir, c.rsaNew, c.ecdsaNew, what);
  }
}

// A folder the user may not write, holding their writable public files and
// read-only private files: no temporary can be made, each file could only be
// written in place, and the private ones cannot be. Nothing is replaced.
TEST(ProgramUnderFaults, FolderItMayNotWrite) {
  TempDir dir;
  putFormerFiles(dir);
  for (std::size_t i = 0; i < keyFileNames().size(); ++i) {
    const fs::path file = dir / keyFileNames()[i];
    if (isRoot()) {
      ASSERT_EQ(chown(file.c_str(), kUnprivilegedId, kUnprivilegedId), 0);
    }
    ASSERT_EQ(chmod(file.c_str(), i % 2 == 0 ? 0644 : 0400), 0);
  }
  ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);

  ProgramOptions options;
  options.unprivileged = true;
  const ProgramRun run = runProgram(TARNWICK_PROGRAM, dir.path(), options);

  EXPECT_EQ(run.status, 1);
  const std::string denied = std::strerror(EACCES);
  EXPECT_EQ(maskElapsedTime(run.output),
            successReport({keptFor("RSAPrivateKey.dat").c_str(), denied.c_str(),
                           keptFor("ECDSAPrivateKey.dat").c_str(), denied.c_str()}));
  expectPairs(dir, false, false, "in a folder it may not write");
}

// In a folder that takes no new file, the files are written in place, over
// their former bytes, under a file size limit: a pair whose file does not fit
// keeps both its files byte for byte, whatever their former size (a former
// file larger than the limit included), and the report says why.
TEST(ProgramUnderFaults, InPlaceUnderAFileSizeLimit) {
  const std::string tooLarge = kTooLarge;
  const struct {
    std::uint64_t limit;
    bool rsaNew;
    bool ecdsaNew;
    Reasons reasons;
  } cases[] = {
      {0,
       false,
       false,
       {tooLarge.c_str(), "kept as it was, to match RSAPublicKey.dat", tooLarge.c_str(),
        "kept as it was, to match ECDSAPublicKey.dat"}},
      {500,
       false,
       true,
       {"kept as it was, to match RSAPrivateKey.dat", tooLarge.c_str(), nullptr, nullptr}},
      {2000, true, true, {}},
  };
  for (const std::size_t formerSize : {100u, 795u, 2u << 20}) {
    for (const auto& c : cases) {
      TempDir dir;
      std::vector<Bytes> former;
      for (std::size_t i = 0; i < keyFileNames().size(); ++i) {
        Bytes bytes(formerSize);
        for (std::size_t b = 0; b < bytes.size(); ++b) {
          bytes[b] = static_cast<std::uint8_t>(b * 7 + i);
        }
        const fs::path file = dir / keyFileNames()[i];
        writeBytes(file, bytes);
        former.push_back(bytes);
        if (isRoot()) {
          ASSERT_EQ(chown(file.c_str(), kUnprivilegedId, kUnprivilegedId), 0);
        }
      }
      ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
      ProgramOptions options;
      options.unprivileged = true;
      options.fileSizeLimit = c.limit;

      const ProgramRun run = runProgram(TARNWICK_PROGRAM, dir.path(), options);

      const std::string what =
          "limit " + std::to_string(c.limit) + ", former files of " + std::to_string(formerSize);
      EXPECT_EQ(run.status, c.rsaNew && c.ecdsaNew ? 0 : 1) << what;
      EXPECT_EQ(maskElapsedTime(run.output), successReport(c.reasons)) << what;
      const bool isNew[4] = {c.rsaNew, c.rsaNew, c.ecdsaNew, c.ecdsaNew};
      for (std::size_t i = 0; i < keyFileNames().size(); ++i) {
        const Bytes now = readBytes(dir / keyFileNames()[i]);
        if (isNew[i]) {
          EXPECT_EQ(now.size(), keyFiles()[i].size) << what << ": " << keyFileNames()[i];
        } else {
          EXPECT_TRUE(now == former[i]) << what << ": " << keyFileNames()[i] << " changed";
        }
      }
      if (c.rsaNew) {
        EXPECT_EQ(
            checkRsaBlobs(readBytes(dir / keyFileNames()[0]), readBytes(dir / keyFileNames()[1])),
            "")
            << what;
      }
      ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    }
  }
}

// Folders where a pair's second rename fails after the first succeeded, and
// a folder that may be written but not read: every report line is true to
// the bytes, and no pair is split.
TEST(ProgramUnderFaults, ReplacementInEveryFolder) {
  const std::string notPermitted = std::strerror(EPERM);
  const std::string keptForPrivate = keptFor("RSAPrivateKey.dat");
  const struct {
    const char* what;
    bool needsRoot;
    // Sets the folder up; false when this machine cannot.
    bool (*setUp)(const TempDir&);
    void (*tearDown)(const TempDir&);
    bool unprivileged;
    bool rsaNew;
    Reasons reasons;
  } cases[] = {
      {"an immutable private key file",
       true,
       [](const TempDir& dir) {
         putFormerFiles(dir);
         return shellOutput("chattr +i '" + (dir / "RSAPrivateKey.dat").string() +
                            "' 2>&1 && echo done") == "done\n";
       },
       [](const TempDir& dir) {
         (void)shellOutput("chattr -i '" + (dir / "RSAPrivateKey.dat").string() + "'");
       },
       false,
       false,
       {keptForPrivate.c_str(), notPermitted.c_str(), nullptr, nullptr}},
      {"a sticky folder where another user owns the private key file",
       true,
       [](const TempDir& dir) {
         putFormerFiles(dir);
         for (const std::string& name : keyFileNames()) {
           if (name != "RSAPrivateKey.dat" &&
               chown((dir / name).c_str(), kUnprivilegedId, kUnprivilegedId) != 0) {
             return false;
           }
         }
         return chmod(dir.path().c_str(), 01777) == 0;
       },
       [](const TempDir&) {},
       true,
       false,
       {keptForPrivate.c_str(), notPermitted.c_str(), nullptr, nullptr}},
      {"a folder its user may write but not read",
       false,
       [](const TempDir& dir) {
         putFormerFiles(dir);
         for (const std::string& name : keyFileNames()) {
           if (isRoot() && chown((dir / name).c_str(), kUnprivilegedId, kUnprivilegedId) != 0) {
             return false;
           }
         }
         return (!isRoot() || chown(dir.path().c_str(), kUnprivilegedId, kUnprivilegedId) == 0) &&
                chmod(dir.path().c_str(), 0300) == 0;
       },
       [](const TempDir& dir) { (void)chmod(dir.path().c_str(), 0755); },
       true,
       true,
       {}},
  };
  for (const auto& c : cases) {
    if (c.needsRoot && !isRoot()) {
      std::cout << c.what << ": skipped, needs root\n";
      continue;
    }
    TempDir dir;
    if (!c.setUp(dir)) {
      c.tearDown(dir);
      std::cout << c.what << ": skipped, cannot be set up on this file system\n";
      continue;
    }
    ProgramOptions options;
    options.unprivileged = c.unprivileged;
    const ProgramRun run = runProgram(TARNWICK_PROGRAM, dir.path(), options);
    c.tearDown(dir);
    (void)chmod(dir.path().c_str(), 0755);

    EXPECT_EQ(run.status, c.rsaNew ? 0 : 1) << c.what;
    EXPECT_EQ(maskElapsedTime(run.output), successReport(c.reasons)) << c.what;
    expectPairs(dir, c.rsaNew, true, c.what);
  }
}

// Every file staged is flushed to the device, and the folder after each
// rename (strace records the calls); where the folder cannot be read, the
// file system is flushed through the file renamed.
TEST(ProgramUnderFaults, FilesAndFolderReachTheDevice) {
  if (access("/usr/bin/strace", X_OK) != 0) {
    GTEST_SKIP() << "strace is not installed";
  }
  for (const bool readable : {true, false}) {
    TempDir dir;
    TempDir records;
    if (!readable) {
      ASSERT_TRUE(!isRoot() || chown(dir.path().c_str(), kUnprivilegedId, kUnprivilegedId) == 0);
      ASSERT_EQ(chmod(dir.path().c_str(), 0300), 0);
    }
    const fs::path trace = records / "trace";
    const std::string user = readable || !isRoot() ? "" : "-u nobody ";
    (void)shellOutput("cd '" + dir.path().string() +
                      "' && ASAN_OPTIONS=detect_leaks=0 strace -f -qq -y " + user +
                      "-e trace=fsync,syncfs -o '" + trace.string() +
                      "' " TARNWICK_PROGRAM " < /dev/null > /dev/null");
    (void)chmod(dir.path().c_str(), 0755);
    const Bytes bytes = readBytes(trace);
    std::istringstream lines(std::string(bytes.begin(), bytes.end()));
    int staged = 0;
    int folder = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.find(" = 0") == std::string::npos) {
        continue;
      }
      if (line.find("fsync(") != std::string::npos &&
          line.find(".tarnwick-") != std::string::npos) {
        ++staged;
      } else if (line.find(readable ? "fsync(" : "syncfs(") != std::string::npos &&
                 line.find(dir.path().string() + (readable ? ">" : "/")) != std::string::npos) {
        ++folder;
      }
    }
    const std::string what = readable ? "readable folder" : "write-only folder";
    EXPECT_EQ(staged, 4) << what << ": one flush for each staged file\n"
                         << std::string(bytes.begin(), bytes.end());
    EXPECT_EQ(folder, 4) << what << ": one flush of the folder after each rename\n"
                         << std::string(bytes.begin(), bytes.end());
  }
}

// A signal that ends the run between a temporary's creation and its rename
// takes the temporary with it: the folder holds its former files alone.
TEST(ProgramUnderFaults, SignalBeforeTheRenameLeavesNoTemporary) {
  if (access("/usr/bin/strace", X_OK) != 0) {
    GTEST_SKIP() << "strace is not installed";
  }
  for (const char* signal : {"TERM", "HUP", "INT"}) {
    TempDir dir;
    putFormerFiles(dir);
    // The signal arrives at the first flush: the public temporary is made,
    // nothing is renamed yet.
    const std::string status =
        shellOutput("cd '" + dir.path().string() +
                    "' && ASAN_OPTIONS=detect_leaks=0 strace -qq -o /dev/null -e trace=fsync "
                    "-e inject=fsync:signal=" +
                    signal + ":when=1 " TARNWICK_PROGRAM " < /dev/null > /dev/null; echo $?");
    EXPECT_NE(status, "0\n") << signal;
    expectPairs(dir, false, false, std::string("SIG") + signal + " before the first rename");
  }
}

// Ten runs at once in one folder, each slowed down at every flush to the
// device (strace delays each fsync), so that their write phases overlap: the
// folder's lock keeps one run's replacements from interleaving with
// another's, and every pair at the end matches.
TEST(ProgramUnderFaults, TenRunsAtOnceInOneFolder) {
  constexpr int kRuns = 10;
  const bool slowed = access("/usr/bin/strace", X_OK) == 0;
  TempDir dir;
  TempDir records;
  // Each run slowed down by 20 ms at each fsync. (LeakSanitizer cannot work
  // under ptrace.)
  const std::string slowDown =
      slowed ? "ASAN_OPTIONS=detect_leaks=0 /usr/bin/strace -f -qq -o /dev/null -e trace=fsync "
               "-e inject=fsync:delay_enter=20000 "
             : "";
  std::string script = "cd '" + dir.path().string() + "' || exit 1\n";
  for (int i = 0; i < kRuns; ++i) {
    const std::string record = (records / std::to_string(i)).string();
    script += "(" + slowDown;
    script += TARNWICK_PROGRAM " < /dev/null > '" + record + ".out'; ";
    script += "echo $? > '" + record + ".status') &\n";
  }
  script += "wait\n";
  (void)shellOutput(script);

  for (int i = 0; i < kRuns; ++i) {
    const Bytes status = readBytes(records / (std::to_string(i) + ".status"));
    const Bytes output = readBytes(records / (std::to_string(i) + ".out"));
    EXPECT_EQ(std::string(status.begin(), status.end()), "0\n")
        << "run " << i << ":\n"
        << std::string(output.begin(), output.end());
  }
  expectPairs(dir, true, true, "after ten runs at once");
  if (!slowed) {
    std::cout << "strace is not installed: the runs were not slowed down\n";
  }
}

// A live link is replaced by a file of its own; nothing is ever written
// through a link, and a directory is never replaced.
TEST(ProgramUnderFaults, DirectoriesAndSymbolicLinksAtKeyNames) {
  TempDir dir;
  TempDir outside;
  fs::create_directory(dir / "RSAPrivateKey.dat");
  writeBytes(outside / "victim", kFormer);
  fs::create_symlink(outside / "victim", dir / "ECDSAPrivateKey.dat");
  fs::create_symlink(outside / "planted", dir / "RSAPublicKey.dat");  // dangling

  const ProgramRun run = runProgram(TARNWICK_PROGRAM, dir.path());

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(maskElapsedTime(run.output),
            successReport({"a symbolic link is in its place", "Is a directory", nullptr, nullptr}));
  EXPECT_TRUE(fs::is_directory(dir / "RSAPrivateKey.dat"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "ECDSAPrivateKey.dat")));
  EXPECT_EQ(readBytes(dir / "ECDSAPrivateKey.dat").size(), keyFiles()[3].size);
  EXPECT_EQ(readBytes(outside / "victim"), kFormer);
  EXPECT_TRUE(fs::is_symlink(dir / "RSAPublicKey.dat"));
  EXPECT_EQ(namesIn(outside.path()), std::vector<std::string>{"victim"});
}

// A provider failure keeps the pair of the job it stopped, even where the
// pair's public blob was already exported.
TEST(ProgramUnderFaults, ProviderFailingInEachJob) {
  const std::string kClose = "BCryptCloseAlgorithmProvider 0\n";
  const std::string kDestroy = "BCryptDestroyKey 0\n";
  const std::string kRsaReleases = kClose + kDestroy;
  const struct {
    unsigned failAt;
    const char* status;
    int blobsExported;
    std::string releases;
  } cases[] = {
      {20, "C0000017", 0, kClose},
      {60, "C00000E5", 1, kRsaReleases},
      {70, "C0000017", 1, kRsaReleases},
      {90, "C000000D", 2, kRsaReleases + kClose},
      {130, "103", 3, kRsaReleases + kClose + kDestroy},
      {140, "C0000001", 3, kRsaReleases + kClose + kDestroy},
  };
  for (const auto& c : cases) {
    TempDir dir;
    putFormerFiles(dir);
    ProgramOptions options;
    options.environment = {"TARNWICK_FAIL_AT=" + std::to_string(c.failAt),
                           std::string("TARNWICK_FAIL_STATUS=") + c.status};
    const ProgramRun run = runProgram(TARNWICK_FAULTY_PROGRAM, dir.path(), options);

    const std::string what = "failure at " + std::to_string(c.failAt);
    EXPECT_EQ(run.status, 1) << what;
    EXPECT_EQ(run.output, failureReport(c.blobsExported, c.failAt, c.status)) << what;
    EXPECT_EQ(run.errors, c.releases) << what;
    expectPairs(dir, c.failAt > 70, false, what);
  }
}

struct SignalCase {
  const char* what;
  int signal;  // 0: Ctrl+C typed
  bool duringGeneration;
  int status;  // as the shell reports it
};

void PrintTo(const SignalCase& c, std::ostream* out) {
  *out << c.what;
}

class ProgramUnderSignals : public ::testing::TestWithParam<SignalCase> {};

// After every signal the terminal's settings are what they were before. The
// program runs under sh (dash), which repairs nothing of the terminal.
TEST_P(ProgramUnderSignals, EndsAsItShouldAndRestoresTheTerminal) {
  const SignalCase& c = GetParam();
  if (c.duringGeneration && !TerminalRun::canHold()) {
    GTEST_SKIP() << "strace is not installed (scripts/deps installs it)";
  }
  TempDir dir;
  TerminalRun terminal(
      TARNWICK_PROGRAM, dir.path(), {},
      c.duringGeneration ? TerminalRun::Start::HeldInGeneration : TerminalRun::Start::Free);
  const pid_t pid = terminal.pid();
  std::string screenAtSignal;
  if (c.duringGeneration) {
    ASSERT_TRUE(terminal.waitUntilHeld()) << terminal.screen();
    screenAtSignal = terminal.screen();
    ASSERT_EQ(kill(pid, c.signal), 0);
    terminal.letGo();
  } else {
    ASSERT_TRUE(terminal.waitForScreen("Press any key"));
    screenAtSignal = terminal.screen();
    if (c.signal == 0) {
      terminal.sendKeys("C-c");
    } else {
      ASSERT_EQ(kill(pid, c.signal), 0);
    }
  }

  ASSERT_TRUE(terminal.waitForExit(5s)) << terminal.screen();
  EXPECT_EQ(terminal.status(), c.status);
  EXPECT_EQ(terminal.screen(), screenAtSignal) << "nothing written after the signal";
  EXPECT_EQ(terminal.settingsAfter(), terminal.settingsBefore());
}

INSTANTIATE_TEST_SUITE_P(
    Phases, ProgramUnderSignals,
    ::testing::Values(SignalCase{"SIGINT during generation", SIGINT, true, 128 + SIGINT},
                      SignalCase{"SIGTERM during generation", SIGTERM, true, 128 + SIGTERM},
                      SignalCase{"SIGHUP during generation", SIGHUP, true, 128 + SIGHUP},
                      SignalCase{"SIGHUP during the wait", SIGHUP, false, 0},
                      SignalCase{"SIGTERM during the wait", SIGTERM, false, 0},
                      SignalCase{"Ctrl+C during the wait", 0, false, 128 + SIGINT},
                      SignalCase{"SIGUSR1 during generation", SIGUSR1, true, 128 + SIGUSR1},
                      SignalCase{"SIGUSR2 during generation", SIGUSR2, true, 128 + SIGUSR2},
                      SignalCase{"SIGALRM during generation", SIGALRM, true, 128 + SIGALRM},
                      SignalCase{"SIGXCPU during generation", SIGXCPU, true, 128 + SIGXCPU},
                      SignalCase{"SIGUSR1 during the wait", SIGUSR1, false, 128 + SIGUSR1},
                      SignalCase{"SIGUSR2 during the wait", SIGUSR2, false, 128 + SIGUSR2},
                      SignalCase{"SIGALRM during the wait", SIGALRM, false, 128 + SIGALRM},
                      SignalCase{"SIGXCPU during the wait", SIGXCPU, false, 128 + SIGXCPU}),
    [](const ::testing::TestParamInfo<SignalCase>& param) {
      std::string name;
      for (const char* p = param.param.what; *p != 0; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p)) != 0) {
          name += *p;
        }
      }
      return name;
    });

}  // namespace
